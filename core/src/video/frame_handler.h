#pragma once
// One video frame slot: stores the frame's data and redundancy packets at their places,
// rebuilds missing data packets from redundancy group by group, verifies the frame checksum,
// keeps the frame's loss bookkeeping against the stream's lost set, and can cut an incomplete
// frame down to its complete NAL units. It decides nothing about other frames and sends
// nothing; the frame processor owns three slots and turns their answers into events.
//
// A slot is reused frame after frame; its buffers are allocated once, when it is created.
// "Video service" thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "crs_codec.h"
#include "v4_packets.h"

class nalu_parser;
class stream_state;

class frame_handler {
public:
    static constexpr size_t kFrameBytes = 1000000;  // data, and redundancy, of one frame
    static constexpr size_t kSideBufferBytes = 1500;
    static constexpr int kMaxGroupBlocks = kCrsMaxBlocks;  // data + redundancy of one FEC group

    // The decoder of one FEC group; crs_decode, or a stand-in in tests.
    using group_decoder = int (*)(int k, int m, crs_block* blocks, size_t block_bytes);

    explicit frame_handler(group_decoder decode = crs_decode);
    frame_handler(const frame_handler&) = delete;
    frame_handler& operator=(const frame_handler&) = delete;

    // Times: now_us on the client's microsecond clock (frames echo it), now_ns monotonic.
    v4_status add_packet(const v4_video_packet_view& packet, uint16_t sequence, uint64_t now_us, uint64_t now_ns);
    v4_status add_resent_packet(const v4_resend_packet_view& packet);

    bool is_ready() const { return started() && all_data_present_; }
    // True once: the frame is ready and has not been handed out yet; it is now.
    bool mark_ready();
    // True once per frame when "failed to collect" is due; sets *resend_needed when more of
    // the frame's packets are known lost than before.
    bool update_losses(const stream_state& stream, bool* resend_needed);
    // True once per frame when the fate of every packet is known; the frame's lost numbers
    // then leave the stream's lost set.
    bool check_finished(stream_state& stream);
    bool is_pending() const { return started() && !finished_; }

    // Time-outs; limit_ns is twice the largest recent per-frame gap.
    bool need_failed_to_collect_report_by_timeout(uint64_t limit_ns, uint64_t now_ns);
    bool need_incomplete_frame_ready_report(nalu_parser& parser, uint64_t limit_ns, uint64_t now_ns);
    // A newer frame became ready: an older frame with complete NAL units is handed out.
    bool release_if_older(nalu_parser& parser, uint32_t newer_frame_id);

    // Data indexes found lost since the last call, ascending; they count as reported now.
    // The view is valid until the next call on this slot.
    const uint16_t* take_new_missing_indexes(size_t* count);

    // The bytes for the decoder: the whole frame when ready, else its complete NAL units.
    size_t frame_length(nalu_parser& parser);
    // Copies them when capacity allows; the bytes copied, or 0.
    size_t copy_frame(nalu_parser& parser, uint8_t* destination, size_t capacity);
    // For a ready frame: whether it holds an IDR slice.
    bool contains_idr(nalu_parser& parser) const;

    void reset();

    // Event fields.
    bool started() const { return total_ != 0; }
    uint32_t frame_id() const { return frame_id_; }
    uint16_t total() const { return total_; }
    uint16_t redundancy() const { return redundancy_; }
    uint16_t data_count() const { return total_ - redundancy_; }
    uint16_t packet_size() const { return packet_size_; }
    uint16_t missing_data() const { return missing_data_; }
    uint16_t missing_redundancy() const { return missing_redundancy_; }
    uint16_t received_data() const { return received_data_; }
    uint16_t late_after_rebuild() const { return late_after_rebuild_; }
    uint16_t resent_received() const { return resent_received_; }
    uint16_t known_lost() const { return known_lost_; }
    size_t rebuilt_count() const { return rebuilt_.size(); }
    bool released() const { return released_; }
    bool released_incomplete() const { return released_incomplete_; }
    bool failed_reported() const { return failed_reported_; }
    bool high_redundancy_in_use() const { return high_redundancy_in_use_; }
    bool high_redundancy_used() const { return high_redundancy_used_; }
    bool checksum_matches() const { return checksum_matches_; }
    uint64_t first_packet_time_us() const { return first_packet_us_; }
    uint64_t largest_gap_ns() const { return largest_gap_ns_; }
    uint64_t t0() const { return t0_; }
    uint64_t t1() const { return t1_; }
    uint64_t t2() const { return t2_; }
    uint16_t server_delay() const { return server_delay_; }
    uint8_t toggle_bit() const { return toggle_bit_; }
    uint8_t qp() const { return qp_; }

private:
    enum : uint8_t { MISSING = 0, RECEIVED = 1, REBUILT = 2 };

    struct fec_group {
        uint16_t first_data = 0;
        uint16_t data = 0;
        uint16_t first_redundancy = 0;
        uint16_t redundancy = 0;
    };

    // A piece of the deliverable bytes of an incomplete frame.
    struct piece {
        size_t offset;
        size_t length;
    };

    v4_status check_ranges(const v4_video_header& video) const;
    bool fits_buffers(uint16_t packet_size) const;
    v4_status start_frame(const v4_video_packet_view& packet, uint16_t sequence, uint64_t now_us);
    v4_status validate_packet(const v4_video_packet_view& packet);
    v4_status check_length(uint16_t index, size_t length) const;
    void learn_packet_size(size_t length);
    void update_timing(bool first_packet, uint64_t now_ns);
    v4_status store_packet(const v4_video_packet_view& packet);
    void copy_data(uint16_t index, const uint8_t* data, size_t length);
    void complete_if_possible();
    void set_all_data_present();
    static bool decodable(const fec_group& group);
    bool is_recoverable() const;
    void try_recover();
    bool decode_group(const fec_group& group);
    void build_extraction(nalu_parser& parser);
    size_t extraction_length(nalu_parser& parser);
    size_t ready_length() const;
    bool last_packet_timed_out(uint64_t limit_ns, uint64_t now_ns) const;
    void release_incomplete();

    group_decoder decode_;
    // The data buffer has room for one packet beyond kFrameBytes: the last data packet's slot
    // is padded with zeros to the packet size, and a frame that fits may end inside that slot.
    std::unique_ptr<uint8_t[]> data_;
    std::unique_ptr<uint8_t[]> redundancy_data_;
    std::vector<uint8_t> data_states_;
    std::vector<uint8_t> redundancy_states_;
    std::array<uint8_t, kSideBufferBytes> side_{};
    uint16_t side_length_ = 0;  // the held last data packet, waiting for the packet size

    uint32_t frame_id_ = 0;
    uint16_t first_sequence_ = 0;
    uint16_t total_ = 0;
    uint16_t redundancy_ = 0;
    uint16_t packet_size_ = 0;
    uint16_t last_size_ = 0;
    uint16_t checksum_ = 0;
    uint16_t server_delay_ = 0;
    uint8_t toggle_bit_ = 0;
    uint8_t qp_ = 0;
    bool high_redundancy_in_use_ = false;
    uint64_t t0_ = 0, t1_ = 0, t2_ = 0;
    uint64_t first_packet_us_ = 0;
    uint64_t last_packet_ns_ = 0;
    uint64_t largest_gap_ns_ = 0;

    uint16_t received_data_ = 0;
    uint16_t missing_data_ = 0;
    uint16_t missing_redundancy_ = 0;
    uint16_t received_redundancy_ = 0;
    uint16_t late_after_rebuild_ = 0;
    uint16_t resent_received_ = 0;
    uint16_t known_lost_ = 0;
    bool all_data_present_ = false;
    bool checksum_matches_ = true;
    bool finished_ = false;
    bool failed_reported_ = false;
    bool released_ = false;
    bool released_incomplete_ = false;
    bool high_redundancy_used_ = false;

    std::vector<fec_group> groups_;
    std::vector<uint16_t> group_data_received_;        // per group: data packets in state RECEIVED
    std::vector<uint16_t> group_redundancy_received_;  // per group: redundancy packets received
    std::array<crs_block, kMaxGroupBlocks> blocks_{};
    std::vector<uint16_t> rebuilt_;
    std::vector<uint16_t> attempt_rebuilt_;      // rebuilt by the attempt under way
    std::vector<uint16_t> missing_;
    size_t missing_reported_ = 0;
    std::vector<std::pair<uint32_t, uint32_t>> lost_runs_;

    std::vector<piece> pieces_;
    size_t pieces_length_ = 0;
    uint32_t pieces_version_ = 0;  // stored_version_ when the pieces were cut
    uint32_t stored_version_ = 1;  // changes whenever a packet is stored
};
