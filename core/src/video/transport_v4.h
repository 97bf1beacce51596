#pragma once
// The receiving half of the video transport: validates each datagram, tracks the sequence
// numbers, hands packets to the frame slots and turns what they decide into frame reports
// (acknowledge, failed to collect, resend request, ready). Keeps the cumulative transport
// statistics that travel with every video frame record.
// "Video service" thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_processor.h"
#include "stream_state.h"
#include "v4_packets.h"

// Cumulative since the video socket was last opened.
struct video_transport_statistics {
    static constexpr size_t kWords = 18;

    uint32_t packets = 0;                   // 0: T of acknowledged frames
    uint32_t never_received = 0;            // 1
    uint32_t reordered = 0;                 // 2: type 1 packets earlier than the newest number
    uint32_t data_packets = 0;              // 3
    uint32_t lost_data = 0;                 // 4
    uint32_t rebuilt = 0;                   // 5
    uint32_t late_after_rebuild = 0;        // 6
    uint32_t resent_received = 0;           // 7: of complete frames
    uint32_t acknowledged = 0;              // 8
    uint32_t acknowledged_incomplete = 0;   // 9
    uint32_t given_out_incomplete = 0;      // 10
    uint32_t frames_never_received = 0;     // 11: frames with any packet never received
    uint32_t frames_lost_data = 0;          // 12
    uint32_t frames_rebuilt_only = 0;       // 13: rebuilt packets and no resent packet
    uint32_t frames_resent = 0;             // 14
    // 15: kept in double precision: a float stops growing once its step exceeds one
    // datagram's share (after about 87 minutes at 50 Mbit/s). The record carries a float.
    double megabits_received = 0;
    uint32_t frames_high_redundancy_in_use = 0;  // 16
    uint32_t frames_high_redundancy_used = 0;    // 17

    void count_datagram(size_t bytes) { megabits_received += static_cast<double>(bytes) * 8e-6; }

    // The eighteen 32-bit words of the video frame record; word 15 holds a float.
    std::array<uint32_t, kWords> words() const;
};

// What the video network service sends or hands over for one frame event.
struct frame_report {
    frame_event_kind kind = FRAME_EVENT_NONE;
    uint32_t frame_id = 0;
    bool complete = false;
    float lost_fraction = 0;       // 1: never received / T; 3: known lost / T
    float data_lost_fraction = 0;  // 1: lost data / D
    std::vector<uint16_t> missing_indexes;  // 3
    uint64_t first_packet_us = 0;  // 4
    uint64_t t0 = 0, t1 = 0, t2 = 0;
    uint16_t server_delay = 0;
    uint8_t toggle_bit = 0;
    uint8_t qp = 0;
};

class transport_v4 {
public:
    transport_v4(const AbstractVideoClock& clock, frame_processor_settings settings,
                 frame_handler::group_decoder decode = crs_decode);

    // Reads KR_VIDEO_DECODE_INCOMPLETE_FRAMES and KR_VIDEO_ADDITIONAL_DATA.
    static frame_processor_settings settings_from_environment();

    // One datagram; its reports are in reports() afterwards. The status of the packet.
    v4_status handle_packet(const uint8_t* datagram, size_t length, uint32_t stream_id);
    // The time-out pass of an empty poll; reports of kinds 2 and 4 only.
    void process_timeouts();
    // The socket was (re)opened.
    void reset();

    // Valid until the next call.
    size_t report_count() const { return report_count_; }
    const frame_report& report(size_t i) const { return reports_[i]; }

    const video_transport_statistics& statistics() const { return statistics_; }
    const stream_state& stream() const { return stream_; }
    frame_processor& frames() { return frames_; }

private:
    void convert_events();
    frame_report& next_report();
    void count_acknowledge(const frame_event& event);

    stream_state stream_;
    frame_processor frames_;
    video_transport_statistics statistics_;
    std::vector<frame_report> reports_;  // reused: report_count_ of them are current
    size_t report_count_ = 0;
};
