/*
 * Builds small H.264 byte streams in memory and checks what the parser reports about them: the IDR
 * flag, the first offset, the counted length, the picture size and the log lines. BitWriter packs
 * single bits, sps_unit uses it to lay out a parameter set from SpsFields, and cat joins start
 * codes and units into one buffer, which scan hands to the parser. Some tests run many scans
 * through one parser, so they also show that a result does not carry over from the scan before.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"
#include "kr_nalu_parser.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes H.264 parameter-set fields most significant bit first.
class BitWriter {
public:
    // With n at 0 nothing is written, which ue needs for the value 0: its code is a single 1 bit
    // without leading zeros.
    void u(int n, uint32_t value)
    {
        for (int i = n - 1; i >= 0; --i)
            bit((value >> i) & 1);
    }
    void ue(uint32_t value)
    {
        // Exp-Golomb: value + 1 in binary, behind one zero fewer than it has bits. 119 becomes
        // 120, 1111000, so six zeros and then seven bits. The sum is held in 64 bits because
        // UINT32_MAX + 1 would wrap to 0.
        const uint64_t code = uint64_t{value} + 1;
        int length = 0;
        while ((code >> length) > 1)
            ++length;
        u(length, 0);
        for (int i = length; i >= 0; --i)
            bit(static_cast<uint32_t>((code >> i) & 1));
    }
    // Positive values take the odd codes and the others the even ones: 5 goes out as ue(9), -13 as
    // ue(26).
    void se(int32_t value) { ue(value > 0 ? 2u * value - 1 : 2u * static_cast<uint32_t>(-value)); }
    // Stop bit and byte alignment.
    Bytes finish()
    {
        bit(1);
        while (bits_ % 8)
            bit(0);
        return bytes_;
    }

private:
    void bit(uint32_t b)
    {
        // A multiple of 8 means that the last byte is full or that there is none yet. The new byte
        // starts as zero, so only set bits need a write.
        if (bits_ % 8 == 0)
            bytes_.push_back(0);
        if (b)
            bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    Bytes bytes_;
    size_t bits_ = 0;
};

// The defaults give 1920 x 1088: 16 * (119 + 1) by 16 * (67 + 1). The height doubles when
// frame_mbs_only is false.
struct SpsFields {
    uint8_t profile = 66;
    uint32_t id = 0;
    bool scaling_matrix = false;
    uint32_t width_mbs_minus1 = 119;
    uint32_t height_units_minus1 = 67;
    bool frame_mbs_only = true;
};

// An SPS NAL unit (header byte 0x67) without start code.
Bytes sps_unit(const SpsFields& f)
{
    BitWriter w;
    w.u(8, 0x67);
    w.u(8, f.profile);
    w.u(8, 0);   // constraint flags
    w.u(8, 40);  // level
    w.ue(f.id);
    if (f.profile == 100) {
        w.ue(1);  // chroma_format_idc
        w.ue(0);  // bit depths
        w.ue(0);
        w.u(1, 0);  // qpprime
        w.u(1, f.scaling_matrix);
        if (f.scaling_matrix) {
            for (int i = 0; i < 8; ++i) {
                w.u(1, 1);  // list present: deltas until the next scale reaches 0
                // The scale starts at 8, so 8 + 5 = 13 and then 13 - 13 = 0: two codes end each
                // list.
                w.se(5);
                w.se(-13);
            }
        }
    }
    w.ue(0);  // log2_max_frame_num_minus4
    w.ue(0);  // pic_order_cnt_type
    w.ue(0);  // log2_max_pic_order_cnt_lsb_minus4
    w.ue(1);  // max_num_ref_frames
    w.u(1, 0);
    w.ue(f.width_mbs_minus1);
    w.ue(f.height_units_minus1);
    // The set stops after this flag. No cropping is written, so the expected heights stay whole
    // macroblocks, 1088 and not 1080.
    w.u(1, f.frame_mbs_only);
    return w.finish();
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kShortCode = {0, 0, 1};
const Bytes kLongCode = {0, 0, 0, 1};
// The low five bits of the first byte give the unit type: 5 is an IDR slice, 1 another slice, 8 a
// PPS. Each of these units has four bytes, so it takes 7 with a short code and 8 with a long one.
const Bytes kIdrSlice = {0x65, 0x88, 0x84, 0x21};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};
const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};

nal_units_info scan(nalu_parser& parser, const Bytes& buffer)
{
    nal_units_info info;
    EXPECT_EQ(parser.decode_nal_units(buffer.data(), buffer.size(), &info), 0);
    return info;
}

TEST(NaluParserTest, UnitsOffsetsAndLengths)
{
    struct Case {
        const char* name;
        Bytes buffer;
        int idr, first_offset, length;
    };
    // The length adds up the units that a later start code closes, their own codes included. With
    // three long codes the first two units give 8 + 8 = 16 and the last adds nothing.
    const Case cases[] = {
        {"no start code", {1, 2, 3, 0, 0, 2, 5}, 0, 0, 0},
        {"empty buffer", {}, 0, 0, 0},
        {"a single unit is never counted", cat({kShortCode, kIdrSlice}), 1, 0, 0},
        {"start code at offset 0, two units", cat({kShortCode, kSlice, kShortCode, kSlice}), 0, 0, 7},
        {"leading garbage before a 3-byte code", cat({{7, 7}, kShortCode, kSlice, kShortCode, kSlice}), 0, 2, 7},
        {"4-byte codes: the offset takes the leading zero and sizes count 4 bytes",
         cat({{9}, kLongCode, kSlice, kLongCode, kIdrSlice, kLongCode, kSlice}), 1, 1, 16},
        {"00 00 01 as the last three bytes is no start code",
         cat({kShortCode, kSlice, kShortCode, kSlice, kShortCode}), 0, 0, 7},
        {"a start code with one byte after it is one", cat({kShortCode, kSlice, kShortCode, {0x41}}), 0, 0, 7},
        {"IDR in the uncounted last unit still sets the flag", cat({kShortCode, kSlice, kShortCode, kIdrSlice}), 1, 0,
         7},
    };
    nalu_parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nal_units_info info = scan(parser, c.buffer);
        EXPECT_EQ(info.idr, c.idr);
        EXPECT_EQ(info.first_offset, c.first_offset);
        EXPECT_EQ(info.length, c.length);
    }
}

TEST(NaluParserTest, PictureSizeOfTheNewestSps)
{
    struct Case {
        const char* name;
        SpsFields sps;
        int width, height;
    };
    // The id 33 is written as 00000 100010. Its first nine bits, 000001000, are the same for 31 to
    // 34, hence the 31.
    const Case cases[] = {
        {"frame macroblocks only", {66, 0, false, 119, 67, true}, 1920, 1088},
        {"field macroblocks double the map units", {66, 0, false, 119, 33, false}, 1920, 1088},
        {"High profile with scaling lists", {100, 3, true, 79, 44, true}, 1280, 720},
        {"an id of 33 reads as 31 in the 9-bit short form", {66, 33, false, 39, 29, true}, 640, 480},
    };
    nalu_parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scan(parser, cat({kLongCode, sps_unit(c.sps), kLongCode, kPps, kLongCode, kIdrSlice}));
        EXPECT_EQ(parser.width(), c.width);
        EXPECT_EQ(parser.height(), c.height);
        EXPECT_EQ(parser.sps_count(), 1u);
        EXPECT_EQ(parser.pps_count(), 1u);
    }
    // Holds for the last row of the table, so a row added after it changes this value.
    EXPECT_EQ(parser.newest_sps()->seq_parameter_set_id, 31u);

    scan(parser, cat({kShortCode, kSlice, kShortCode, kSlice}));
    EXPECT_EQ(parser.width(), 0) << "a scan without SPS leaves no size";
    EXPECT_EQ(parser.height(), 0);
}

TEST(NaluParserTest, RefusedSpsIsLoggedAndTheScanGoesOn)
{
    LogCapture log;
    nalu_parser parser;
    // An id coded as 35 reads as 32 in the short form: out of range.
    SpsFields bad;
    // 35 is written as 00000 100100, whose first nine bits already differ from those of 31.
    bad.id = 35;
    const nal_units_info info =
        scan(parser, cat({kShortCode, sps_unit(bad), kShortCode, kIdrSlice, kShortCode, kSlice}));
    EXPECT_EQ(info.idr, 1);
    EXPECT_GT(info.length, 0);
    EXPECT_EQ(parser.sps_count(), 0u);
    EXPECT_EQ(parser.width(), 0);
    log.flush();
    EXPECT_EQ(log.matching("sps_id 32 out of range").size(), 1u);
}

TEST(NaluParserTest, ThirtyThirdSpsOverwritesTheNewest)
{
    LogCapture log;
    nalu_parser parser;
    Bytes buffer;
    for (int i = 0; i < 33; ++i) {
        SpsFields sps;
        // Ids up to 30 fit the nine-bit form, so none is refused; the last two sets reuse 0 and 1.
        sps.id = static_cast<uint32_t>(i % 31);
        sps.width_mbs_minus1 = static_cast<uint32_t>(i);
        buffer = cat({buffer, kShortCode, sps_unit(sps)});
    }
    buffer = cat({buffer, kShortCode, kSlice});
    scan(parser, buffer);
    EXPECT_EQ(parser.sps_count(), 32u);
    // The width comes from the 33rd set, 16 * (32 + 1), while the count stays at 32.
    EXPECT_EQ(parser.width(), 16 * 33);
    log.flush();
    EXPECT_EQ(log.matching("MAX_SPS_COUNT reached!").size(), 1u);
}

TEST(NaluParserTest, LogsSpsPpsAndFirstIdrOnRequest)
{
    LogCapture log;
    nalu_parser parser;
    nal_units_info info;
    // The flags are input to the parser, and scan would pass an info without them, so this test
    // calls the parser directly.
    info.log_flags = nal_units_info::LOG_SPS | nal_units_info::LOG_PPS | nal_units_info::LOG_IDR;
    const Bytes buffer = cat({kLongCode, sps_unit({}), kLongCode, kPps, kLongCode, kIdrSlice, kLongCode, kIdrSlice,
                              kLongCode, kSlice});
    parser.decode_nal_units(buffer.data(), buffer.size(), &info);
    log.flush();
    EXPECT_EQ(log.matching("NAL_SPS found 1920 x 1088, profile BASELINE, level 40, csp 420, id 0").size(), 1u);
    EXPECT_EQ(log.matching("NAL_PPS found! Size 8").size(), 1u);
    // The buffer holds two IDR slices, but only one line is expected.
    EXPECT_EQ(log.matching("NAL_SLICE_IDR found! Size 8").size(), 1u);
}

TEST(NaluParserTest, TruncatedAndHostileParameterSetsStayInBounds)
{
    nalu_parser parser;
    const Bytes sps = sps_unit({});
    for (size_t cut = 1; cut < sps.size(); ++cut) {
        const Bytes buffer = cat({kShortCode, Bytes(sps.begin(), sps.begin() + cut), kShortCode, kSlice});
        scan(parser, buffer);  // bits past the end read as zeros; ASan checks the bounds
    }
    // All-zero Exp-Golomb windows: the High profile's chroma_format_idc reads as 32 and the set is
    // refused, leaving no size.
    const Bytes zeros = cat({kShortCode, {0x67, 100, 0, 40, 0x80, 0, 0, 0, 0, 0, 0, 0}, kShortCode, kSlice});
    scan(parser, zeros);
    EXPECT_EQ(parser.sps_count(), 0u);
    EXPECT_EQ(parser.width(), 0);
    EXPECT_EQ(parser.height(), 0);

    // The largest sizes the codes can carry are held at the largest int, never wrapped negative.
    SpsFields huge;
    // The largest value whose value + 1 still fits 32 bits. Multiplied by 16 it is far beyond
    // INT_MAX.
    huge.width_mbs_minus1 = UINT32_MAX - 1;
    huge.height_units_minus1 = UINT32_MAX - 1;
    huge.frame_mbs_only = false;
    scan(parser, cat({kShortCode, sps_unit(huge), kShortCode, kSlice}));
    ASSERT_EQ(parser.sps_count(), 1u);
    EXPECT_EQ(parser.width(), INT_MAX);
    EXPECT_EQ(parser.height(), INT_MAX);
}

}  // namespace
