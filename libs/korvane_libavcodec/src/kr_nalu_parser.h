#pragma once
// A light reader of H.264 byte streams (NAL units behind 00 00 01 or 00 00 00 01 start codes):
// where the units are and how long the run of complete units is, whether the buffer holds an
// IDR slice, and the picture size that the newest sequence parameter set announces. Nothing is
// decoded beyond the leading fields of the parameter sets, and nothing is copied: the records
// point into the caller's buffer and are valid only while it holds the scanned bytes.
//
// A parser belongs to one thread at a time and has no lock. Its records live in fixed storage
// inside the object, so a scan never allocates.

#include <array>
#include <cstddef>
#include <cstdint>

// What a scan fills.
struct nal_units_info {
    enum : uint8_t { LOG_SPS = 1, LOG_PPS = 2, LOG_IDR = 4 };

    uint8_t log_flags = 0;     // in: which units are logged (level 6)
    uint8_t idr = 0;           // out: 1 when a unit of type 5 was seen
    int32_t first_offset = 0;  // out: offset of the first unit, its start code included
    int32_t length = 0;        // out: bytes of complete units from first_offset on (the last
                               // unit of the buffer is never counted: it may be cut off)
};

struct sps_record {
    const uint8_t* payload = nullptr;  // in the scanned buffer, NAL header byte first
    size_t size = 0;
    uint32_t seq_parameter_set_id = 0;
    uint8_t profile_idc = 0;
    uint8_t constraint_flags = 0;      // bit n = constraint_set<n>_flag
    uint8_t constraint_byte = 0;
    uint8_t level_idc = 0;
    uint32_t chroma_format_idc = 1;
    uint8_t separate_colour_plane_flag = 0;
    uint32_t bit_depth_luma = 8;
    uint32_t bit_depth_chroma = 8;
    uint8_t qpprime_y_zero_transform_bypass_flag = 0;
    uint32_t log2_max_frame_num = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t log2_max_pic_order_cnt_lsb = 0;
    uint8_t delta_pic_order_always_zero_flag = 0;
    int32_t offset_for_non_ref_pic = 0;
    int32_t offset_for_top_to_bottom_field = 0;
    uint32_t num_ref_frames_in_pic_order_cnt_cycle = 0;
    std::array<int16_t, 255> offset_for_ref_frame{};
    uint32_t max_num_ref_frames = 0;
    uint8_t gaps_in_frame_num_value_allowed_flag = 0;
    uint32_t width_in_mbs = 0;         // pic_width_in_mbs_minus1 + 1
    uint32_t height_in_map_units = 0;  // pic_height_in_map_units_minus1 + 1
    uint8_t frame_mbs_only_flag = 0;
};

struct pps_record {
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

class nalu_parser {
public:
    static constexpr size_t kMaxSps = 32;
    static constexpr size_t kMaxPps = 256;
    // The codec library's invalid-data error, which callers of the set readers compare with.
    static constexpr int32_t kInvalidData = static_cast<int32_t>(0xBEBBB1B7u);
    static constexpr int32_t kBadArgument = -3;

    nalu_parser() = default;
    nalu_parser(const nalu_parser&) = delete;
    nalu_parser& operator=(const nalu_parser&) = delete;

    // Scans the buffer, reads its parameter sets (records of earlier scans are dropped first)
    // and fills info. Always 0.
    int decode_nal_units(const uint8_t* buffer, size_t size, nal_units_info* info);

    // Picture size of the newest SPS record (no cropping applied); 0 when there is none.
    int width() const;
    int height() const;

    // payload starts with the one-byte NAL header. 0, or kBadArgument / kInvalidData.
    int decode_seq_parameter_set(const uint8_t* payload, size_t size);
    int decode_picture_parameter_set(const uint8_t* payload, size_t size);

    void clear();

    size_t sps_count() const { return sps_count_; }
    size_t pps_count() const { return pps_count_; }
    const sps_record* newest_sps() const { return sps_count_ ? &sps_[sps_count_ - 1] : nullptr; }

    // The first 00 00 01 at or after from that has at least one byte after it; size when none.
    static size_t find_start_code(const uint8_t* buffer, size_t from, size_t size);
    static const char* profile_name(int profile_idc);

private:
    sps_record& create_sps();
    void drop_last_sps() { --sps_count_; }
    void log_sps(int result, size_t unit_size, uint8_t log_flags) const;

    std::array<sps_record, kMaxSps> sps_{};
    std::array<pps_record, kMaxPps> pps_{};
    size_t sps_count_ = 0;
    size_t pps_count_ = 0;
};
