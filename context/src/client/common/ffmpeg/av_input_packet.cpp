#include "client/common/ffmpeg/av_input_packet.h"

#include <climits>
#include <cstring>

av_input_packet::av_input_packet() : packet_(av_packet_alloc()) {}

AVPacket* av_input_packet::assign(const uint8_t* data, size_t size)
{
    if (!packet_ || !data || size == 0 || size > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return nullptr;
    const size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    AVBufferRef*& storage = packet_->buf;
    // Not writable: the library still holds a reference to the previous unit.
    if (!storage || !av_buffer_is_writable(storage) || storage->size < needed) {
        av_buffer_unref(&storage);
        // Room for half as much again, so a stream whose units grow slowly does not reallocate
        // at every unit.
        const size_t capacity = needed < size_t(INT_MAX) / 3 * 2 ? needed + needed / 2 : needed;
        storage = av_buffer_alloc(capacity);
        if (!storage)
            return nullptr;
    }
    std::memcpy(storage->data, data, size);
    std::memset(storage->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = storage->data;
    packet_->size = static_cast<int>(size);
    return packet_.get();
}
