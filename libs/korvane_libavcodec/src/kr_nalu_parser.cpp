/*
 * Finds the units of an H.264 byte stream and reads the leading fields of its parameter sets. A
 * scan drops the old records, walks from start code to start code and hands sequence and picture
 * parameter sets to their readers, which pull the fields out through bit_reader. Accepted sets go
 * into fixed arrays in order of arrival, and the size and log methods look at the last sequence
 * set. That set takes its slot before its fields are checked, so a refused one has to give the
 * slot back.
 */
#include "kr_nalu_parser.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "logger/logger.h"

namespace {

// Exp-Golomb and fixed-width reads over a parameter set, most significant bit first. The
// payload is read in place (emulation-prevention bytes stay), and bits past its end read as 0,
// so a truncated set yields zeros rather than a read out of bounds.
class bit_reader {
public:
    bit_reader(const uint8_t* data, size_t size, size_t bit_position) : data_(data), size_(size), position_(bit_position) {}

    uint32_t u(int n)
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit(position_++);
        return value;
    }

    // ue(v). Codes of up to 31 leading zeros decode exactly; a window of 32 zero bits is
    // skipped and gives UINT32_MAX, which every range check refuses.
    uint32_t ue()
    {
        const int zeros = leading_zeros();
        if (zeros >= 32) {
            position_ += 32;
            return UINT32_MAX;
        }
        // A code is some zeros, a one, and then as many more bits as there were zeros. For 00101
        // there are 2 zeros: three bits are passed, the last two give 1, and 3 + 1 makes 4.
        position_ += zeros + 1;
        const uint64_t value = (uint64_t{1} << zeros) - 1 + u64(zeros);
        return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
    }

    int32_t se()
    {
        const uint32_t code = ue();
        // Odd codes are positive and even ones are not: 1, 2, 3, 4 become 1, -1, 2, -2. The sum is
        // done in 64 bits because UINT32_MAX + 1 would wrap to 0 in 32.
        const int64_t magnitude = (int64_t{code} + 1) / 2;
        return static_cast<int32_t>(code & 1 ? magnitude : -magnitude);
    }

    // The short form that looks at 9 bits: the value of codes of up to 9 bits, 31 for codes
    // that begin 000001000, 32 for any other longer code. The whole code is skipped.
    uint32_t ue_short()
    {
        // With up to four leading zeros the whole code lies in the window, and shifting out the
        // bits behind it leaves the value plus 1. For 00101 followed by four other bits the shift
        // is 4, and 5 - 1 gives 4.
        const uint32_t window = peek(9);
        const int zeros = leading_zeros();
        uint32_t value;
        if (zeros <= 4)
            value = (window >> (8 - 2 * zeros)) - 1;
        else if (window == 0x008)
            value = 31;
        else
            value = 32;
        // The skip follows the code's real length even where the value is just 31 or 32, so the
        // next field starts on the right bit. After 32 zeros no end is in sight, and only those
        // are passed, as in ue.
        position_ += zeros >= 32 ? 32 : 2 * zeros + 1;
        return value;
    }

private:
    uint32_t bit(size_t position) const
    {
        // Position 0 is the top bit of byte 0; position 10 is in byte 1, shifted right by 5.
        const size_t byte = position >> 3;
        return byte < size_ ? (data_[byte] >> (7 - (position & 7))) & 1 : 0;
    }

    uint64_t u64(int n)
    {
        uint64_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit(position_++);
        return value;
    }

    // Leaves position_ alone, so ue_short can count the zeros from the same bit afterwards.
    uint32_t peek(int n) const
    {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 1) | bit(position_ + i);
        return value;
    }

    int leading_zeros() const
    {
        // The cap at 32 ends the loop on an exhausted payload, where further bits all read as 0.
        int zeros = 0;
        while (zeros < 32 && bit(position_ + zeros) == 0)
            ++zeros;
        return zeros;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_;
};

// In these profiles the chroma format, bit depths and scaling lists stand between the set's id and
// the frame number field. Elsewhere those bits are absent, so a wrong answer here would misplace
// every later field.
bool profile_has_chroma_info(unsigned profile_idc)
{
    switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 144:
        return true;
    default:
        return false;
    }
}

// Reads one scaling list (7.3.2.1.1.1); the values are not kept.
void skip_scaling_list(bit_reader& bits, int size)
{
    int last_scale = 8;
    int next_scale = 8;
    for (int j = 0; j < size; ++j) {
        const int64_t delta = bits.se();
        // The second modulo keeps the result within 0 to 255 for negative sums: 8 with a delta of
        // -10 gives -2, then 254.
        next_scale = static_cast<int>(((last_scale + delta) % 256 + 256) % 256);
        // A zero ends the deltas of this list; reading on would eat the bits of the next field.
        if (next_scale == 0)
            return;
        last_scale = next_scale;
    }
}

const char* chroma_format_name(uint32_t chroma_format_idc)
{
    static const char* const kNames[] = {"Gray", "420", "422", "444"};
    return chroma_format_idc < 4 ? kNames[chroma_format_idc] : "unknown";
}

bool starts_with(const uint8_t* p, size_t available, const uint8_t* code, size_t code_size)
{
    return available >= code_size && std::memcmp(p, code, code_size) == 0;
}

}  // namespace

size_t nalu_parser::find_start_code(const uint8_t* buffer, size_t from, size_t size)
{
    // memchr finds the 01 bytes (word-at-a-time in the C library); the two zeros are checked
    // behind each. The 01 must leave at least one byte after it.
    size_t position = from;
    while (size >= 4 && position + 3 < size) {
        // Starting two bytes in keeps both zeros at or after position. In 00 00 00 01 67 the 01 is
        // found at 3 and the result is 1, which leaves the extra leading zero to the caller.
        const size_t search_from = position + 2;
        const void* one = std::memchr(buffer + search_from, 1, size - 1 - search_from);
        if (one == nullptr)
            return size;
        const size_t at = static_cast<const uint8_t*>(one) - buffer;
        if (buffer[at - 1] == 0 && buffer[at - 2] == 0)
            return at - 2;
        // Makes the next search start at the byte after this 01.
        position = at - 1;
    }
    return size;
}

const char* nalu_parser::profile_name(int profile_idc)
{
    switch (profile_idc) {
    case 44: return "CAVLC_444";
    case 66: return "BASELINE";
    case 77: return "MAIN";
    case 88: return "EXTENDED";
    case 100: return "HIGH";
    case 110: return "HIGH_10";
    case 122: return "HIGH_422";
    case 144: return "HIGH_444";
    case 244: return "HIGH_444_PREDICTIVE";
    default: return "undefined profile";
    }
}

void nalu_parser::clear()
{
    // Resetting the counts is enough, since newest_sps goes by the count and a slot is overwritten
    // when it is taken again.
    sps_count_ = 0;
    pps_count_ = 0;
}

int nalu_parser::width() const
{
    const sps_record* sps = newest_sps();
    if (sps == nullptr)
        return 0;
    // 120 macroblocks give 1920. The product is taken in 64 bits and capped because width_in_mbs
    // can be as large as UINT32_MAX.
    return static_cast<int>(std::min<uint64_t>(uint64_t{16} * sps->width_in_mbs, INT_MAX));
}

int nalu_parser::height() const
{
    const sps_record* sps = newest_sps();
    if (sps == nullptr)
        return 0;
    // Without frame_mbs_only_flag a map unit covers two macroblock rows, so 34 units give 1088
    // lines, as 68 units do with the flag set.
    const uint64_t height = uint64_t{16} * sps->height_in_map_units * (2 - (sps->frame_mbs_only_flag ? 1 : 0));
    return static_cast<int>(std::min<uint64_t>(height, INT_MAX));
}

int nalu_parser::decode_nal_units(const uint8_t* buffer, size_t size, nal_units_info* info)
{
    static constexpr uint8_t kLongCode[] = {0, 0, 0, 1};
    static constexpr uint8_t kShortCode[] = {0, 0, 1};
    static constexpr uint8_t kTypeIdr = 5, kTypeSps = 7, kTypePps = 8;

    info->idr = 0;
    info->first_offset = 0;
    info->length = 0;
    // Comes before the null check, so a call without a buffer also drops the records of the
    // previous one.
    clear();
    if (buffer == nullptr)
        return 0;

    size_t start = find_start_code(buffer, 0, size);
    if (start == size)
        return 0;
    // A zero right before 00 00 01 makes it the four-byte form, and first_offset then points at
    // that zero.
    if (start > 0 && buffer[start - 1] == 0)
        --start;
    const size_t first = start;
    size_t length = 0;
    while (start < size) {
        const size_t available = size - start;
        size_t code_size = 0;
        uint8_t type = 0;
        if (available >= 5 && starts_with(buffer + start, available, kLongCode, 4)) {
            code_size = 4;
            type = buffer[start + 4] & 0x1F;
        } else if (available >= 4 && starts_with(buffer + start, available, kShortCode, 3)) {
            code_size = 3;
            type = buffer[start + 3] & 0x1F;
        }
        // A position that is no start code (never reached from a found one) still advances.
        size_t next = find_start_code(buffer, start + std::max<size_t>(code_size, 1), size);
        // The extra zero of a four-byte code goes to the unit it opens, not to the end of this
        // one. If the next code follows this one directly, the byte before it is 01, so next stays
        // behind this code and payload_size cannot wrap below 0.
        if (next < size && buffer[next - 1] == 0)
            --next;
        const size_t unit_size = next - start;
        const uint8_t* payload = buffer + start + code_size;
        const size_t payload_size = unit_size - code_size;

        if (type == kTypeIdr) {
            // Tested before idr is set, so only the first IDR unit of a scan is logged.
            if (info->idr == 0 && (info->log_flags & nal_units_info::LOG_IDR))
                KR_LOG(KR_LOG_DEBUG, "NAL_SLICE_IDR found! Size %d", static_cast<int>(unit_size));
            info->idr = 1;
        } else if (type == kTypeSps) {
            log_sps(decode_seq_parameter_set(payload, payload_size), unit_size, info->log_flags);
        } else if (type == kTypePps) {
            const int result = decode_picture_parameter_set(payload, payload_size);
            if (info->log_flags & nal_units_info::LOG_PPS) {
                if (result == 0)
                    KR_LOG(KR_LOG_DEBUG, "NAL_PPS found! Size %d", static_cast<int>(unit_size));
                else
                    KR_LOG(KR_LOG_DEBUG, "NAL_PPS found, skip parse! Size %d", static_cast<int>(unit_size));
            }
        }
        // The unit that runs to the buffer's end has been parsed above but is not added: units of
        // 20, 10 and 500 bytes give a length of 30.
        if (next < size)
            length += unit_size;
        start = next;
    }
    // Offsets fit in int32: video frames are far below 2 GB.
    info->length = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
    info->first_offset = length == 0 ? 0 : static_cast<int32_t>(std::min<size_t>(first, INT32_MAX));
    return 0;
}

void nalu_parser::log_sps(int result, size_t unit_size, uint8_t log_flags) const
{
    if (!(log_flags & nal_units_info::LOG_SPS))
        return;
    // After a failure the newest record, if there is one, belongs to an earlier set and must not
    // be printed for this one. After a success there is at least one record, so the dereference
    // below holds.
    if (result != 0) {
        KR_LOG(KR_LOG_DEBUG, "NAL_SPS found, skip parse! Size %d", static_cast<int>(unit_size));
        return;
    }
    const sps_record& sps = *newest_sps();
    KR_LOG(KR_LOG_DEBUG, "NAL_SPS found %d x %d, profile %s, level %d, csp %s, id %u", width(), height(),
           profile_name(sps.profile_idc), sps.level_idc, chroma_format_name(sps.chroma_format_idc),
           sps.seq_parameter_set_id);
}

sps_record& nalu_parser::create_sps()
{
    if (sps_count_ == kMaxSps) {
        KR_LOG(KR_LOG_WARNING, "MAX_SPS_COUNT reached! Info about last SPS will be overwritten!");
        // Stepping back reuses the newest slot and keeps the 31 older records.
        --sps_count_;
    }
    sps_record& record = sps_[sps_count_++];
    // Slots are reused, and fields absent from a set are not written, so old values would show
    // through without this reset. The defaults also supply 4:2:0 and 8 bits for profiles that
    // carry no chroma fields.
    record = sps_record{};
    return record;
}

int nalu_parser::decode_seq_parameter_set(const uint8_t* payload, size_t size)
{
    if (payload == nullptr) {
        KR_LOG(KR_LOG_ERROR, "EBAD data pointer argument!");
        return kBadArgument;
    }
    if (size == 0) {
        KR_LOG(KR_LOG_ERROR, "EBAD size argument!");
        return kBadArgument;
    }
    // Bit 8 is the first one behind the NAL header byte.
    bit_reader bits(payload, size, 8);
    const uint32_t profile_idc = bits.u(8);
    const uint32_t constraint_byte = bits.u(8);
    const uint32_t level_idc = bits.u(8);
    const uint32_t sps_id = bits.ue_short();
    // The id is checked and stored but does not choose the slot: two sets with the same id make
    // two records.
    if (sps_id >= kMaxSps) {
        KR_LOG(KR_LOG_ERROR, "sps_id %u out of range\n", sps_id);
        return kInvalidData;
    }

    sps_record& sps = create_sps();
    // From here on a refusal must go through fail, or a half-filled record would stay the newest
    // and set the reported picture size.
    const auto fail = [this] {
        drop_last_sps();
        return kInvalidData;
    };
    sps.payload = payload;
    sps.size = size;
    sps.seq_parameter_set_id = sps_id;
    sps.profile_idc = static_cast<uint8_t>(profile_idc);
    sps.constraint_byte = static_cast<uint8_t>(constraint_byte);
    uint8_t flags = 0;
    // Mirrors the top six bits so that flag n lands in bit n: 0x40 becomes 0x02, and 0xC0 becomes
    // 0x03.
    for (int n = 0; n < 6; ++n)
        flags |= ((constraint_byte >> (7 - n)) & 1) << n;
    sps.constraint_flags = flags;
    sps.level_idc = static_cast<uint8_t>(level_idc);

    if (profile_has_chroma_info(profile_idc)) {
        sps.chroma_format_idc = bits.ue_short();
        if (sps.chroma_format_idc > 3) {
            KR_LOG(KR_LOG_ERROR, "Not impl in ffmpeg: chroma_format_idc %u", sps.chroma_format_idc);
            return fail();
        }
        if (sps.chroma_format_idc == 3) {
            sps.separate_colour_plane_flag = static_cast<uint8_t>(bits.u(1));
            if (sps.separate_colour_plane_flag) {
                KR_LOG(KR_LOG_ERROR, "separate color planes are not supported\n");
                return fail();
            }
        }
        // The UINT32_MAX that ue gives for 32 zeros wraps to 7 here, which the lower limit of 8
        // below refuses.
        sps.bit_depth_luma = bits.ue() + 8u;
        sps.bit_depth_chroma = bits.ue() + 8u;
        if (sps.bit_depth_luma != sps.bit_depth_chroma) {
            KR_LOG(KR_LOG_ERROR, "Not impl in ffmpeg: Different chroma and luma bit depth");
            return fail();
        }
        if (sps.bit_depth_luma < 8 || sps.bit_depth_luma > 14) {
            KR_LOG(KR_LOG_ERROR, "illegal bit depth value (%d, %d)\n", static_cast<int>(sps.bit_depth_luma),
                   static_cast<int>(sps.bit_depth_chroma));
            return fail();
        }
        sps.qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(bits.u(1));
        if (bits.u(1)) {
            // The first six lists hold 16 values and the others 64. Each has its own presence bit,
            // and they are walked only to reach the fields behind them.
            const int lists = sps.chroma_format_idc == 3 ? 12 : 8;
            for (int i = 0; i < lists; ++i)
                if (bits.u(1))
                    skip_scaling_list(bits, i < 6 ? 16 : 64);
        }
    }

    const uint32_t log2_max_frame_num_minus4 = bits.ue();
    if (log2_max_frame_num_minus4 > 12) {
        KR_LOG(KR_LOG_ERROR, "log2_max_frame_num_minus4 out of range (0-12): %d\n",
               static_cast<int>(log2_max_frame_num_minus4));
        return fail();
    }
    sps.log2_max_frame_num = log2_max_frame_num_minus4 + 4;

    sps.pic_order_cnt_type = bits.ue_short();
    if (sps.pic_order_cnt_type == 0) {
        const uint32_t lsb_minus4 = bits.ue();
        if (lsb_minus4 > 12) {
            KR_LOG(KR_LOG_ERROR, "log2_max_poc_lsb (%d) is out of range\n", static_cast<int>(lsb_minus4));
            return fail();
        }
        sps.log2_max_pic_order_cnt_lsb = lsb_minus4 + 4;
    } else if (sps.pic_order_cnt_type == 1) {
        sps.delta_pic_order_always_zero_flag = static_cast<uint8_t>(bits.u(1));
        sps.offset_for_non_ref_pic = bits.se();
        sps.offset_for_top_to_bottom_field = bits.se();
        const uint32_t cycle = bits.ue();
        // Keeps the loop below inside offset_for_ref_frame, which has 255 entries, the largest
        // count let through.
        if (cycle >= 256) {
            KR_LOG(KR_LOG_ERROR, "poc_cycle_length overflow %d\n", static_cast<int>(cycle));
            return fail();
        }
        sps.num_ref_frames_in_pic_order_cnt_cycle = cycle;
        for (uint32_t i = 0; i < cycle; ++i)
            sps.offset_for_ref_frame[i] = static_cast<int16_t>(bits.se());
    } else if (sps.pic_order_cnt_type != 2) {
        KR_LOG(KR_LOG_ERROR, "illegal POC type %d\n", static_cast<int>(sps.pic_order_cnt_type));
        return fail();
    }

    sps.max_num_ref_frames = bits.ue_short();
    if (sps.max_num_ref_frames > 16) {
        KR_LOG(KR_LOG_ERROR, "too many reference frames %d\n", static_cast<int>(sps.max_num_ref_frames));
        return fail();
    }
    sps.gaps_in_frame_num_value_allowed_flag = static_cast<uint8_t>(bits.u(1));
    // The stream holds both sizes minus one. Adding 1 in 64 bits and capping keeps UINT32_MAX from
    // turning into a size of 0.
    sps.width_in_mbs = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{bits.ue()} + 1, UINT32_MAX));
    sps.height_in_map_units = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{bits.ue()} + 1, UINT32_MAX));
    sps.frame_mbs_only_flag = static_cast<uint8_t>(bits.u(1));
    return 0;
}

int nalu_parser::decode_picture_parameter_set(const uint8_t* payload, size_t size)
{
    if (payload == nullptr || size == 0)
        return kBadArgument;
    bit_reader bits(payload, size, 8);
    // The id is read only for the range check; the record keeps just the payload's place and size.
    const uint32_t pps_id = bits.ue();
    if (pps_id >= kMaxPps) {
        KR_LOG(KR_LOG_ERROR, "pps_id %u out of range\n", pps_id);
        return kInvalidData;
    }
    if (pps_count_ == kMaxPps) {
        KR_LOG(KR_LOG_WARNING, "MAX_PPS_COUNT reached! Info about last PPS will be overwritten!");
        --pps_count_;
    }
    pps_[pps_count_++] = pps_record{payload, size};
    return 0;
}
