/*
 * Turns a byte stream into whole frames and passes each one to the callback. Collect loops over
 * three states told apart by the members: bytes left to skip, no frame sized yet, or a body being
 * filled. When the source runs dry the progress stays in those members, so the next Collect
 * resumes in the middle of a header, a body or a skip.
 */
#include "transport/protobuf_message_collector.h"

#include <algorithm>

#include "logger/logger.h"
#include "transport/connection_manager.h"
#include "transport/frame_codec.h"

namespace {

// A plain frame shorter than this cannot hold its message type.
constexpr uint32_t kTypeSize = frame_codec::kWordSize;
constexpr int kDiscardChunk = 4096;

}  // namespace

ProtobufMessageCollector::ProtobufMessageCollector(int connection_id, std::shared_ptr<ConnectionManager> manager,
                                                   Callback callback)
    : connection_id_(connection_id), manager_(std::move(manager)), callback_(std::move(callback))
{
    // The lambda holds a raw pointer; manager_ keeps the shared ownership that makes it valid.
    ConnectionManager* link_manager = manager_.get();
    read_ = [link_manager, connection_id](uint8_t* destination, int maximum) {
        return link_manager->Read(connection_id, destination, maximum);
    };
}

ProtobufMessageCollector::ProtobufMessageCollector(int connection_id, ReadFunction read, Callback callback)
    : connection_id_(connection_id), read_(std::move(read)), callback_(std::move(callback))
{
}

void ProtobufMessageCollector::Reset()
{
    message_.Clear();
    header_count_ = 0;
    discard_remaining_ = 0;
}

unsigned ProtobufMessageCollector::Collect()
{
    for (;;) {
        if (discard_remaining_ > 0) {
            if (!discard_waiting_bytes()) {
                return 0;
            }
            continue;
        }
        if (message_.GetSize() == 0) {
            if (!read_header()) {
                return 0;
            }
            continue;
        }
        // Asks for no more than this frame still lacks, so the next frame's header stays in the
        // source.
        const unsigned got = read_(message_.GetCurrent(), static_cast<int>(message_.GetRemaining()));
        if (got == 0) {
            return 0;
        }
        message_.Advance(got);
        if (message_.IsComplete()) {
            deliver();
        }
    }
}

bool ProtobufMessageCollector::discard_waiting_bytes()
{
    uint8_t sink[kDiscardChunk];
    const int wanted = static_cast<int>(std::min<uint32_t>(discard_remaining_, kDiscardChunk));
    // Clamped so that a source reporting more than was asked for cannot wrap the unsigned
    // remainder. Skipping 10000 bytes takes reads of 4096, 4096 and 1808.
    const unsigned got = std::min<unsigned>(read_(sink, wanted), static_cast<unsigned>(wanted));
    discard_remaining_ -= got;
    return got > 0;
}

bool ProtobufMessageCollector::read_header()
{
    const unsigned got = read_(header_.data() + header_count_, static_cast<int>(header_.size() - header_count_));
    header_count_ += std::min<unsigned>(got, header_.size() - header_count_);
    if (header_count_ < header_.size()) {
        return false;
    }
    const uint32_t length = frame_codec::read_length(header_.data());
    header_count_ = 0;
    // A length equal to the limit is still collected. The length does not count the four header
    // bytes already read, so it is exactly what remains to skip.
    if (length > kMaxFrameLength) {
        // Skipped as it streams in, so that no allocation follows the peer's length field.
        KR_LOG(KR_LOG_WARNING, "Frame of %u bytes on connection %d exceeds the %u-byte limit; discarding it", length,
               connection_id_, kMaxFrameLength);
        discard_remaining_ = length;
    } else if (!adapter_ && length < kTypeSize) {
        // A plain length of 1 to 3 is skipped; 0 leaves nothing to skip, and the loop goes on to
        // the next header without a callback.
        discard_remaining_ = length;
    } else if (length > 0) {
        message_.Resize(length);
    }
    return true;
}

void ProtobufMessageCollector::deliver()
{
    if (adapter_) {
        adapter_->Decrypt(message_);
    }
    try {
        callback_(message_);
    } catch (...) {
        // The next frame must start from an empty message even when the callback failed.
        message_.Clear();
        throw;
    }
    message_.Clear();
}
