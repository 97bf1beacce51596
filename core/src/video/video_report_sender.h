#pragma once
// Builds and sends the client's video transport reports: the stream configuration until the
// stream starts, then the frame reports. Owns the report sequence counter and the report-time
// list for the round-trip measurement. Used only by the thread that owns the video socket
// (the "Video service" thread; before it starts, by the caller of the service's connect).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "report_time_list.h"

// Where the reports go: one datagram to the server's video address. A failed send is not
// reported; the report is lost.
class AbstractDatagramSink {
public:
    virtual ~AbstractDatagramSink() = default;
    virtual void send_datagram(const uint8_t* data, size_t size) = 0;
};

class video_report_sender {
public:
    // now_microseconds: the client's microsecond clock (the one frames echo back as t0).
    video_report_sender(AbstractDatagramSink& sink, std::function<uint64_t()> now_microseconds);

    void set_stream_id(uint32_t stream_id) { stream_id_ = stream_id; }
    // The counter starts at 0 whenever the socket is opened.
    void reset_sequence() { sequence_ = 0; }
    uint16_t next_sequence() const { return sequence_; }

    // quality: KR_VIDEO_SERVER_QUALITY; dscp: KR_NETWORK_VIDEO_DSCP.
    void send_stream_config(int quality, bool use_checksum, int dscp);
    void send_failed_to_collect_frame_packet(uint32_t frame_id);
    void send_failed_to_decode_frame_packet(uint32_t frame_id);
    void send_frame_ack_packet(uint32_t frame_id, float lost_fraction, bool complete);
    // indexes: the missing data packets, ascending. More than fit one datagram are cut to
    // kV4MaxResendIndexes (the rest is asked for again by a later report).
    void send_resend_request_packet(uint32_t frame_id, float lost_fraction, const std::vector<uint16_t>& indexes);

    // Round trip for a ready frame (see report_time_list::take_latency).
    std::optional<uint64_t> take_latency(uint64_t arrival, uint64_t t1, uint64_t t2)
    {
        return report_times_.take_latency(arrival, t1, t2);
    }
    const report_time_list& report_times() const { return report_times_; }

private:
    void send_frame_failure(uint8_t type, uint32_t frame_id);
    // Sends the datagram written into buffer_, advancing the counter; a frame report's send
    // time joins the report-time list.
    void send(size_t size, std::optional<uint64_t> send_time);

    AbstractDatagramSink& sink_;
    std::function<uint64_t()> now_microseconds_;
    uint32_t stream_id_ = 0;
    uint16_t sequence_ = 0;
    report_time_list report_times_;
    std::vector<uint8_t> buffer_;
};
