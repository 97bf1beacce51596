#pragma once
// Runs the three frame slots of the video stream and decides across them: which slot a packet's
// frame takes (a fourth frame evicts the oldest), when frames become ready, when old or late
// frames are given out incomplete, and when a frame times out. Each call leaves the events it
// raised in events(), for the transport to turn into reports.
// "Video service" thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "frame_gap_window.h"
#include "frame_handler.h"
#include "kr_nalu_parser.h"
#include "v4_packets.h"

class AbstractVideoClock;
class stream_state;

enum frame_event_kind : uint8_t {
    FRAME_EVENT_NONE = 0,
    FRAME_EVENT_ACKNOWLEDGE = 1,
    FRAME_EVENT_FAILED_TO_COLLECT = 2,
    FRAME_EVENT_RESEND_REQUEST = 3,
    FRAME_EVENT_READY = 4,
};

struct frame_event {
    frame_event_kind kind = FRAME_EVENT_ACKNOWLEDGE;
    uint32_t frame_id = 0;
    bool complete = false;  // acknowledge: ready and not given out incomplete; ready: ready

    // Acknowledge.
    uint16_t total = 0;
    uint16_t never_received = 0;  // data and redundancy packets that never arrived
    uint16_t data = 0;
    uint16_t lost_data = 0;       // rebuilt packets, or the missing data packets when none was rebuilt
    uint16_t rebuilt = 0;
    uint16_t late_after_rebuild = 0;
    uint16_t resent_received = 0;  // only for a complete frame
    bool high_redundancy_in_use = false;
    bool high_redundancy_used = false;

    // Resend request (total as above). The indexes point into the slot and stay valid until
    // the next call of the frame processor.
    uint16_t known_lost = 0;
    const uint16_t* missing_indexes = nullptr;
    size_t missing_count = 0;

    // Ready.
    uint64_t first_packet_us = 0;
    uint64_t t0 = 0, t1 = 0, t2 = 0;
    uint16_t server_delay = 0;
    uint8_t toggle_bit = 0;
    uint8_t qp = 0;
};

struct frame_processor_settings {
    bool release_incomplete = false;  // KR_VIDEO_DECODE_INCOMPLETE_FRAMES is 1
    bool request_resends = true;      // KR_VIDEO_ADDITIONAL_DATA is 1
};

class frame_processor {
public:
    static constexpr size_t kSlots = 3;

    frame_processor(const AbstractVideoClock& clock, frame_processor_settings settings,
                    frame_handler::group_decoder decode = crs_decode);

    // One type 1 packet (header sequence number given) or type 7 packet; the packet's status.
    v4_status process_packet(const v4_video_packet_view& packet, uint16_t sequence, stream_state& stream);
    v4_status process_resent_packet(const v4_resend_packet_view& packet, stream_state& stream);
    // The time-out pass of an empty poll (nothing before the first slot has been reused).
    void process_timeout();

    const std::vector<frame_event>& events() const { return events_; }

    // The deliverable bytes of a frame still held in a slot; 0 when no slot holds it.
    size_t frame_length(uint32_t frame_id);
    size_t copy_frame(uint32_t frame_id, uint8_t* destination, size_t capacity);
    // Whether a ready frame held in a slot holds an IDR slice.
    bool contains_idr(uint32_t frame_id);

    void reset();

    const frame_gap_window& gap_window() const { return gap_window_; }

private:
    frame_handler* slot_of(uint32_t frame_id);
    // The slot for the frame, taken over from another frame when needed; -1 when the frame is
    // older than every frame in the slots.
    int find_slot(uint32_t frame_id);
    void take_over(frame_handler& slot, uint64_t now_ns);
    template <typename AddToSlot>
    v4_status process(uint32_t frame_id, stream_state& stream, uint64_t now_ns, AddToSlot&& add);
    void release_older(size_t ready_slot, uint32_t frame_id);
    uint64_t timeout_limit_ns() const { return 2 * gap_window_.maximum(); }

    void raise_acknowledge(const frame_handler& slot);
    void raise_failed_to_collect(const frame_handler& slot);
    void raise_resend_request(frame_handler& slot);
    void raise_ready(const frame_handler& slot);

    const AbstractVideoClock& clock_;
    const frame_processor_settings settings_;
    const frame_handler::group_decoder decode_;
    std::vector<std::unique_ptr<frame_handler>> slots_;
    size_t ring_position_ = 0;
    std::vector<frame_event> events_;
    nalu_parser parser_;
    frame_gap_window gap_window_;
    bool frame_seen_ = false;
};
