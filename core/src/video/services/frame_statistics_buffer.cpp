/*
 * Packs a frame's figures and its three lists into one ring entry on the writing side, and unpacks
 * the entries into the statistics sink on the reading side. add_frame_statistics writes the parts
 * past the write position and publishes them with one advance at the end. fill_player_statistics
 * peeks at an entry, hands its contents to the sink and only then skips it. write_frame_statistics
 * and read_frame_statistics share one field order, so they must change together.
 */
#include "frame_statistics_buffer.h"

#include <cstring>

#include "common/byte_cursor.h"
#include "logger/logger.h"
#include "video_host.h"

namespace {

// Copies count little-endian values of T out of the unaligned bytes.
template <typename T>
void copy_values(const uint8_t* bytes, size_t count, std::vector<T>& out)
{
    out.resize(count);
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count > 0)
        std::memcpy(out.data(), bytes, count * sizeof(T));
}

}  // namespace

// out must have room for kWireSize bytes: 1 + 8 + 4 + 8 and then 13 counters of 4 make 73, and the
// last five fields add 15 to give 88. A new field has to change kWireSize too.
void write_frame_statistics(uint8_t* out, const video_frame_statistics& frame)
{
    ByteWriter writer(out, video_frame_statistics::kWireSize);
    writer.u8(frame.decoded);
    writer.u64le(frame.decode_time_us);
    writer.u32le(frame.frame_bytes);
    writer.u64le(frame.t0);
    for (const auto& [field, word] : kVideoCounterFields)
        writer.u32le(frame.*field);
    writer.u32le(float_to_bits(frame.megabits_received));
    writer.u16le(frame.server_delay);
    writer.u8(frame.qp);
    writer.u32le(frame.frames_high_redundancy_in_use);
    writer.u32le(frame.frames_high_redundancy_used);
}

video_frame_statistics read_frame_statistics(const uint8_t* in)
{
    ByteReader reader(in, video_frame_statistics::kWireSize);
    video_frame_statistics frame;
    frame.decoded = reader.u8();
    frame.decode_time_us = reader.u64le();
    frame.frame_bytes = reader.u32le();
    frame.t0 = reader.u64le();
    for (const auto& [field, word] : kVideoCounterFields)
        frame.*field = reader.u32le();
    frame.megabits_received = bits_to_float(reader.u32le());
    frame.server_delay = reader.u16le();
    frame.qp = reader.u8();
    frame.frames_high_redundancy_in_use = reader.u32le();
    frame.frames_high_redundancy_used = reader.u32le();
    return frame;
}

frame_statistics_buffer::frame_statistics_buffer()
    : ring_(ring_buffer_create(kRingBytes)), record_(video_frame_statistics::kWireSize)
{
}

void frame_statistics_buffer::add_frame_statistics(const video_frame_statistics& frame,
                                                   const video_frame_view& record)
{
    const video_frame_record_header& header = record.header;
    const uint64_t size =
        uint64_t{header.samples_bytes} + header.fractions_bytes + header.data_fractions_bytes + kFixedBytes;
    // The extra 4 bytes are the size field, which size does not count. The first test also keeps
    // the casts to 32 bits exact.
    if (size + 4 >= kRingBytes || ring_buffer_is_full(ring_.get(), static_cast<uint32_t>(size + 4))) {
        KR_LOG(KR_LOG_WARNING, "Throw frame statistics, buffer is full!");
        return;
    }
    uint8_t prefix[kPrefixBytes];
    ByteWriter writer(prefix, sizeof prefix);
    writer.u32le(static_cast<uint32_t>(size));
    writer.u32le(header.samples_bytes);
    writer.u32le(header.fractions_bytes);
    uint8_t packed[video_frame_statistics::kWireSize];
    write_frame_statistics(packed, frame);

    struct part {
        const void* data;
        uint32_t bytes;
        const char* failure;
    };
    const part parts[] = {
        {prefix, kPrefixBytes, "Failed to write 'size' to circle buffer!"},
        {packed, sizeof packed, "Failed to write 'frame_statistics' to circle buffer!"},
        {record.samples, header.samples_bytes, "Failed to write 'network_latencies' to circle buffer!"},
        {record.fractions, header.fractions_bytes, "Failed to write 'packets_lost_percents' to circle buffer!"},
        {record.data_fractions, header.data_fractions_bytes,
         "Failed to write 'video_packets_lost_percents' to circle buffer!"},
    };
    uint32_t offset = 0;
    for (const part& p : parts) {
        if (p.bytes == 0)
            continue;
        // An early return leaves the write position where it was, so the parts already written
        // never become an entry and the next frame writes over them.
        if (ring_buffer_write_at(ring_.get(), offset, p.data, p.bytes) != p.bytes) {
            KR_LOG(KR_LOG_ERROR, "%s", p.failure);
            return;
        }
        offset += p.bytes;
    }
    ring_buffer_advance_write(ring_.get(), offset);
}

bool frame_statistics_buffer::fill_player_statistics(video_statistics_sink& statistics, uint64_t now_us)
{
    bool new_data = false;
    while (!ring_buffer_is_empty(ring_.get())) {
        uint8_t prefix[kPrefixBytes];
        if (ring_buffer_peek(ring_.get(), 0, prefix, kPrefixBytes) != kPrefixBytes ||
            ring_buffer_peek(ring_.get(), kPrefixBytes, record_.data(), video_frame_statistics::kWireSize) !=
                video_frame_statistics::kWireSize) {
            KR_LOG(KR_LOG_ERROR, "Failed to read 'frame_statistics' from circle buffer!");
            return new_data;
        }
        ByteReader reader(prefix, sizeof prefix);
        const uint32_t size = reader.u32le();
        const uint32_t samples_bytes = reader.u32le();
        const uint32_t fractions_bytes = reader.u32le();
        const uint64_t lists = uint64_t{samples_bytes} + fractions_bytes;
        // The first test keeps size - kFixedBytes from wrapping below zero, which the second test
        // relies on.
        if (size < kFixedBytes || lists > size - kFixedBytes ||
            uint64_t{size} + 4 > ring_buffer_used(ring_.get())) {
            KR_LOG(KR_LOG_ERROR, "Failed to read 'size' from circle buffer!");
            // The size is the only way to find the next entry, so with a bad one the whole content
            // is dropped.
            ring_buffer_skip(ring_.get(), ring_buffer_used(ring_.get()));
            return new_data;
        }
        // Q is not stored but follows from the rest: size 120 with S = 8 and P = 8 leaves 120 - 96
        // - 16 = 8 bytes, two fractions.
        const uint32_t data_fractions_bytes = static_cast<uint32_t>(size - kFixedBytes - lists);
        // Decoded into its own copy now, because take below reuses record_ for the lists.
        const video_frame_statistics frame = read_frame_statistics(record_.data());

        if (frame.t0 != 0) {
            // Clamped to 0, as the unsigned difference would wrap to a huge latency when t0 is
            // ahead of now_us.
            statistics.updateFrameDecodeTime(now_us > frame.t0 ? now_us - frame.t0 : 0);
            statistics.updateFrameQp(frame.server_delay);
            new_data = true;
        }
        statistics.updateFrameStatistics(frame);
        statistics.updateVideoPacketCounters(frame.frame_bytes, frame.data_packets, frame.lost_data, frame.rebuilt,
                                             frame.resent_received, frame.packets, frame.never_received);

        // The lists, copied out to aligned storage.
        uint32_t offset = kPrefixBytes + video_frame_statistics::kWireSize;
        std::vector<uint8_t>& scratch = record_;
        // Copies the next list out of the ring and moves offset past it, even when it is empty.
        // The buffer never shrinks below kWireSize, since the next entry's record is peeked into
        // it; the returned pointer holds only until the next call.
        auto take = [&](uint32_t bytes) -> const uint8_t* {
            scratch.resize(std::max<size_t>(bytes, video_frame_statistics::kWireSize));
            if (bytes > 0)
                ring_buffer_peek(ring_.get(), offset, scratch.data(), bytes);
            offset += bytes;
            return scratch.data();
        };
        // Only whole samples count: 20 bytes give 2 samples, yet take moves offset by all 20, so
        // the next list is read from its own start.
        if (samples_bytes >= 8) {
            copy_values(take(samples_bytes), samples_bytes / 8, samples_);
            statistics.updateVideoNetworkLatency(samples_.data(), samples_.size() * 8);
        } else {
            take(samples_bytes);
        }
        if (fractions_bytes >= 4) {
            copy_values(take(fractions_bytes), fractions_bytes / 4, fractions_);
            statistics.updateVideoAndRedundancyPacketsLostPercents(fractions_.data(), fractions_.size() * 4);
        } else {
            take(fractions_bytes);
        }
        if (data_fractions_bytes >= 4) {
            copy_values(take(data_fractions_bytes), data_fractions_bytes / 4, data_fractions_);
            statistics.updateVideoPacketsLostPercents(data_fractions_.data(), data_fractions_.size() * 4);
        }
        ring_buffer_skip(ring_.get(), size + 4);
    }
    return new_data;
}
