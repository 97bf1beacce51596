/*
 * Each report is encoded into one shared buffer with the current sequence number and stream id,
 * then passed to send, which hands it to the sink and advances the number. Frame reports also
 * record their send time for the later round-trip measurement. The buffer is overwritten by every
 * report, so the sink gets its bytes only for the duration of the call.
 */
#include "video_report_sender.h"

#include <utility>

#include "logger/logger.h"
#include "v4_packets.h"

// Sized for the largest datagram, so even a resend request with the maximum number of indexes
// fits.
video_report_sender::video_report_sender(AbstractDatagramSink& sink, std::function<uint64_t()> now_microseconds)
    : sink_(sink), now_microseconds_(std::move(now_microseconds)), buffer_(kV4MaxDatagram)
{
}

void video_report_sender::send_stream_config(int quality, bool use_checksum, int dscp)
{
    const uint16_t flags = v4_stream_config_flags(quality, use_checksum, dscp);
    // This report carries no send time, so nothing joins the report-time list.
    send(v4_write_stream_config(buffer_.data(), buffer_.size(), sequence_, stream_id_, flags), std::nullopt);
}

void video_report_sender::send_failed_to_collect_frame_packet(uint32_t frame_id)
{
    send_frame_failure(V4_FAILED_TO_COLLECT, frame_id);
    KR_LOG(KR_LOG_DEBUG, "Send failed to collect frame packet, frame id - %u", frame_id);
}

void video_report_sender::send_failed_to_decode_frame_packet(uint32_t frame_id)
{
    send_frame_failure(V4_FAILED_TO_DECODE, frame_id);
    KR_LOG(KR_LOG_DEBUG, "Send failed to decode frame packet, frame id - %u", frame_id);
}

void video_report_sender::send_frame_failure(uint8_t type, uint32_t frame_id)
{
    // Read once, so that the time in the datagram and the one in the report-time list are
    // identical.
    const uint64_t now = now_microseconds_();
    send(v4_write_frame_failure(buffer_.data(), buffer_.size(), static_cast<v4_packet_type>(type), sequence_,
                                stream_id_, frame_id, now),
         now);
}

void video_report_sender::send_frame_ack_packet(uint32_t frame_id, float lost_fraction, bool complete)
{
    const uint64_t now = now_microseconds_();
    send(v4_write_frame_ack(buffer_.data(), buffer_.size(), sequence_, stream_id_, frame_id, now, lost_fraction,
                            complete),
         now);
}

void video_report_sender::send_resend_request_packet(uint32_t frame_id, float lost_fraction,
                                                     const std::vector<uint16_t>& indexes)
{
    size_t count = indexes.size();
    if (count > kV4MaxResendIndexes) {
        KR_LOG(KR_LOG_WARNING, "VS: resend request for frame %u lists %zu packets, sending the first %zu", frame_id,
               count, kV4MaxResendIndexes);
        // Keeps the front of the list; without the cut the writer would return 0 and nothing would
        // be sent.
        count = kV4MaxResendIndexes;
    }
    const uint64_t now = now_microseconds_();
    send(v4_write_resend_request(buffer_.data(), buffer_.size(), sequence_, stream_id_, frame_id, now, lost_fraction,
                                 indexes.data(), count),
         now);
}

void video_report_sender::send(size_t size, std::optional<uint64_t> send_time)
{
    // The writer has already used the old value, so the first report after a reset carries 0. The
    // number advances even when nothing was written, and wraps from 65535 to 0.
    ++sequence_;
    if (size > 0)
        sink_.send_datagram(buffer_.data(), size);
    if (send_time)
        report_times_.add(*send_time);
}
