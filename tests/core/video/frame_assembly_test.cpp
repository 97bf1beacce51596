// Frame assembly through the receiving transport: packet scripts in, statuses, reports and
// delivered bytes out. The server side comes from the reference packetizer.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "v4_frame_packetizer.h"
#include "video/transport_v4.h"
#include "video/video_clock.h"

namespace {

constexpr uint32_t kStream = 77;
constexpr uint64_t kMs = 1000000;

class FakeClock : public AbstractVideoClock {
public:
    uint64_t now_microseconds() const override { return ns_ / 1000; }
    uint64_t monotonic_nanoseconds() const override { return ns_; }
    void advance(uint64_t ns) { ns_ += ns; }

private:
    uint64_t ns_ = 1000 * kMs;
};

// Frame bytes made of NAL units: a 4-byte start code, a slice header byte and a filler that
// holds no zero pair, so units break exactly where the start codes are.
std::vector<uint8_t> nal_frame(size_t size, uint8_t seed, size_t unit = 8)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(0x10 + (seed + i) % 0xE0);
    for (size_t at = 0; at + 5 <= size; at += unit) {
        bytes[at] = 0;
        bytes[at + 1] = 0;
        bytes[at + 2] = 0;
        bytes[at + 3] = 1;
        bytes[at + 4] = 0x41;
    }
    return bytes;
}

v4_test_frame frame_of(uint32_t id, size_t size, uint16_t packet_size, uint16_t redundancy)
{
    v4_test_frame planned;
    planned.frame_id = id;
    planned.bytes = nal_frame(size, static_cast<uint8_t>(id));
    planned.packet_size = packet_size;
    planned.redundancy = redundancy;
    return planned;
}

// A transport under test with a fake clock; keeps the reports as text ("R1" ready complete,
// "r1" ready incomplete, "A1"/"a1" acknowledged complete/incomplete, "F1" failed to collect,
// "S1[2,3]" resend request) and the bytes of every frame given out.
class Receiver {
public:
    explicit Receiver(frame_processor_settings settings = {}, frame_handler::group_decoder decode = crs_decode)
        : transport(clock, settings, decode)
    {
    }

    int send(const v4_datagram& datagram)
    {
        const int status = transport.handle_packet(datagram.data(), datagram.size(), kStream);
        collect();
        return status;
    }
    void timeouts()
    {
        transport.process_timeouts();
        collect();
    }
    std::string take_events()
    {
        std::string out;
        out.swap(events);
        return out;
    }

    FakeClock clock;
    transport_v4 transport;
    std::string events;
    std::map<uint32_t, std::vector<uint8_t>> delivered;
    std::vector<frame_report> acknowledged;

private:
    void collect()
    {
        for (size_t i = 0; i < transport.report_count(); ++i) {
            const frame_report& report = transport.report(i);
            std::string text;
            switch (report.kind) {
            case FRAME_EVENT_READY: {
                text = (report.complete ? "R" : "r") + std::to_string(report.frame_id);
                std::vector<uint8_t> bytes(transport.frames().frame_length(report.frame_id));
                EXPECT_EQ(transport.frames().copy_frame(report.frame_id, bytes.data(), bytes.size()), bytes.size());
                delivered[report.frame_id] = bytes;
                break;
            }
            case FRAME_EVENT_ACKNOWLEDGE:
                text = (report.complete ? "A" : "a") + std::to_string(report.frame_id);
                acknowledged.push_back(report);
                break;
            case FRAME_EVENT_FAILED_TO_COLLECT:
                text = "F" + std::to_string(report.frame_id);
                break;
            case FRAME_EVENT_RESEND_REQUEST:
                text = "S" + std::to_string(report.frame_id) + "[";
                for (size_t n = 0; n < report.missing_indexes.size(); ++n)
                    text += (n ? "," : "") + std::to_string(report.missing_indexes[n]);
                text += "]";
                break;
            default:
                text = "?";
            }
            events += (events.empty() ? "" : " ") + text;
        }
    }
};

// One step of a script: a type 1 packet of a frame, or the type 7 resend of a data packet.
struct Step {
    int frame;  // index into the case's frames
    int index;
    bool resent = false;
};

std::vector<Step> packets(int frame, std::initializer_list<int> indexes)
{
    std::vector<Step> steps;
    for (int index : indexes)
        steps.push_back({frame, index});
    return steps;
}

std::vector<Step> packet_range(int frame, int first, int end, std::initializer_list<int> skip = {})
{
    std::vector<Step> steps;
    for (int index = first; index < end; ++index)
        if (std::find(skip.begin(), skip.end(), index) == skip.end())
            steps.push_back({frame, index});
    return steps;
}

std::vector<Step> then(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ScriptCase {
    const char* name;
    std::vector<v4_test_frame> frames;
    std::vector<Step> script;
    std::map<size_t, int> statuses;  // step -> status; every other step expects 15
    std::string events;
    uint16_t first_sequence = 0;     // of the first frame; the others follow on
};

// Frames take consecutive sequence numbers in the order they are listed.
std::vector<v4_frame_packets> packetize_all(const std::vector<v4_test_frame>& frames, uint16_t first_sequence)
{
    std::vector<v4_frame_packets> out;
    uint16_t sequence = first_sequence;
    for (const v4_test_frame& frame : frames) {
        out.push_back(v4_packetize(frame, sequence, kStream));
        sequence = static_cast<uint16_t>(sequence + out.back().total);
    }
    return out;
}

void run_script(const ScriptCase& c)
{
    SCOPED_TRACE(c.name);
    const auto built = packetize_all(c.frames, c.first_sequence);
    Receiver receiver;
    std::vector<int> statuses;
    for (const Step& step : c.script) {
        const v4_test_frame& frame = c.frames[step.frame];
        if (step.resent)
            statuses.push_back(receiver.send(v4_resent_packet(frame, static_cast<uint16_t>(step.index), 0, kStream)));
        else
            statuses.push_back(receiver.send(built[step.frame].packets[step.index]));
    }
    std::vector<int> expected(c.script.size(), V4_STATUS_PAYLOAD_VALID);
    for (const auto& [step, status] : c.statuses)
        expected[step] = status;
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(receiver.events, c.events);
    for (const auto& [id, bytes] : receiver.delivered) {
        for (const v4_test_frame& frame : c.frames) {
            if (frame.frame_id == id && receiver.events.find("R" + std::to_string(id)) != std::string::npos) {
                EXPECT_EQ(bytes, frame.bytes) << "frame " << id;
            }
        }
    }
}

// Sends every packet of the frame but the skipped indexes, in index order.
void send_all_but(Receiver& receiver, const v4_frame_packets& built, std::initializer_list<int> skipped)
{
    for (int index = 0; index < built.total; ++index)
        if (std::find(skipped.begin(), skipped.end(), index) == skipped.end())
            receiver.send(built.packets[index]);
}

// Frame 1 whose last packet comes first and its first packet three places late: the reorder
// depth becomes 3, so later gaps stay open for three more packets. Its sequence numbers start
// at 65533, so the last packet is 0 and follows the stream's initial newest number 65535.
const v4_test_frame kDepthFrame = frame_of(1, 50, 16, 0);
const std::vector<Step> kDepthPrelude = packets(0, {3, 0, 1, 2});
constexpr uint16_t kDepthSequence = 65533;

TEST(FrameAssemblyTest, PacketScripts)
{
    const std::vector<ScriptCase> cases = {
        {"T = 1", {frame_of(1, 10, 16, 0)}, packets(0, {0}), {}, "R1 A1"},
        {"last packet first waits for the packet size", {kDepthFrame}, kDepthPrelude, {}, "R1 A1", kDepthSequence},
        {"D = 1, R = 2, data first", {frame_of(1, 10, 16, 2)}, packets(0, {0, 1, 2}), {}, "R1 A1"},
        {"D = 1, R = 2, redundancy first rebuilds, the data packet is late",
         {frame_of(1, 10, 16, 2)},
         packets(0, {1, 0, 2}),
         {{1, V4_STATUS_DUPLICATE}},
         "R1 A1",
         65535},
        {"XOR rebuild, then the late original (within the reorder depth)",
         {kDepthFrame, frame_of(2, 50, 16, 1)},
         then(kDepthPrelude, packets(1, {0, 1, 3, 4, 2})),
         {{8, V4_STATUS_DUPLICATE}},
         "R1 A1 R2 A2",
         kDepthSequence},
        {"a resend after a rebuild finds the frame given out",
         {frame_of(1, 50, 16, 1)},
         then(packets(0, {0, 1, 3, 4}), {{0, 2, true}}),
         {{4, V4_STATUS_RESEND_NOT_ASSEMBLING}},
         "S1[2] R1 A1"},
        {"a resend of a packet already held",
         {frame_of(1, 50, 16, 0)},
         then(packets(0, {0, 2}), {{0, 0, true}, {0, 1, true}, {0, 3}}),
         {{2, V4_STATUS_DUPLICATE_RESEND}},
         "F1 S1[1] R1 A1"},
        {"losses above R: failed once, a resend need per increase",
         {frame_of(1, 80, 16, 1)},
         then(packets(0, {0, 2, 4, 5}), {{0, 1, true}}),
         {{4, V4_STATUS_RESEND_NOT_ASSEMBLING}},
         "S1[1] F1 S1[3] a1"},
        {"a packet of a finished frame is old",
         {frame_of(1, 10, 16, 0)},
         packets(0, {0, 0}),
         {{1, V4_STATUS_OLD_FRAME}},
         "R1 A1"},
        // 256 data packets and one redundancy packet in the first group: rows would wrap.
        {"T = 512, R = 1: the oversized group is never decoded",
         {frame_of(1, 511 * 8, 8, 1)},
         then(packet_range(0, 0, 512, {5}), packets(0, {5})),
         {{511, V4_STATUS_OLD_FRAME}},
         "S1[5] a1"},
        {"T = 300, R = 30: two groups rebuild one loss each",
         {frame_of(1, 270 * 16, 16, 30)},
         packet_range(0, 0, 300, {7, 200}),
         {},
         "S1[7] S1[200] R1 A1"},
    };
    for (const ScriptCase& c : cases)
        run_script(c);
}

TEST(FrameAssemblyTest, HighRedundancyThresholdAtD20)
{
    for (int lost : {4, 5}) {
        SCOPED_TRACE(lost);
        v4_test_frame frame = frame_of(1, 20 * 16, 16, 5);
        frame.redundancy_flags = 1;
        const auto built = v4_packetize(frame, 0, kStream);
        Receiver receiver;
        for (int index = 0; index < 25; ++index)
            if (index < 2 || index >= 2 + lost)
                receiver.send(built.packets[index]);
        ASSERT_EQ(receiver.delivered[1], frame.bytes);
        ASSERT_EQ(receiver.acknowledged.size(), 1u);
        const video_transport_statistics& statistics = receiver.transport.statistics();
        EXPECT_EQ(statistics.frames_high_redundancy_in_use, 1u);
        EXPECT_EQ(statistics.frames_high_redundancy_used, lost == 5 ? 1u : 0u) << "threshold 20 * 0.15 + 1 = 4";
        EXPECT_EQ(statistics.rebuilt, static_cast<uint32_t>(lost));
        EXPECT_FLOAT_EQ(receiver.acknowledged[0].lost_fraction, lost / 25.0f);
        EXPECT_FLOAT_EQ(receiver.acknowledged[0].data_lost_fraction, lost / 20.0f);
    }
}

// A decoder that refuses its second call once, as a decoder may refuse a group.
int decoder_failing_second_call(int k, int m, crs_block* blocks, size_t block_bytes)
{
    static int calls = 0;
    if (++calls == 2)
        return -1;
    return crs_decode(k, m, blocks, block_bytes);
}

TEST(FrameAssemblyTest, RetryAfterAFailedGroupDecodesFromTheOriginalRedundancy)
{
    // T = 600, R = 3: three groups of 199 data and 1 redundancy packets; one loss in each of
    // the first two. The first attempt rebuilds group 0 and fails on group 1; the retry must
    // not start from a redundancy packet the first attempt consumed.
    LogCapture log;
    const v4_test_frame frame = frame_of(1, 597 * 8, 8, 3);
    const auto built = v4_packetize(frame, 0, kStream);
    Receiver receiver({}, decoder_failing_second_call);
    send_all_but(receiver, built, {10, 210});
    EXPECT_EQ(receiver.events, "S1[10] S1[210] R1 A1");
    EXPECT_EQ(receiver.delivered[1], frame.bytes);
    EXPECT_EQ(receiver.transport.statistics().rebuilt, 2u) << "a failed attempt commits nothing";
    log.flush();
    EXPECT_EQ(log.matching("Redundancy decode failed!").size(), 1u);
    EXPECT_TRUE(log.matching("Wrong checksum").empty());
}

int oversized_decoder_calls = 0;

int decoder_recording_oversized_groups(int k, int m, crs_block* blocks, size_t block_bytes)
{
    if (k + m > kCrsMaxBlocks)
        ++oversized_decoder_calls;
    return crs_decode(k, m, blocks, block_bytes);
}

TEST(FrameAssemblyTest, OversizedGroupNeverReachesTheDecoder)
{
    // T = 512, R = 1: the first group has 256 data packets and one redundancy packet, whose
    // row (256) does not fit the decoder's byte.
    LogCapture log;
    const v4_test_frame frame = frame_of(1, 511 * 8, 8, 1);
    const auto built = v4_packetize(frame, 0, kStream);
    Receiver receiver({}, decoder_recording_oversized_groups);
    send_all_but(receiver, built, {5});
    EXPECT_EQ(oversized_decoder_calls, 0);
    EXPECT_EQ(receiver.events, "S1[5] a1");
    log.flush();
    EXPECT_EQ(log.matching("a group of 256 data and 1 redundancy packets cannot be decoded").size(), 1u);
}

// A type 1 datagram with free header fields, for packets the packetizer would never make.
v4_datagram raw_video_packet(uint32_t frame_id, uint16_t index, uint16_t total, uint16_t redundancy,
                             uint16_t last_size, size_t payload, uint16_t sequence)
{
    v4_datagram datagram(kV4HeaderSize + kV4VideoHeaderSize + payload, 0x5A);
    ByteWriter w(datagram.data(), datagram.size());
    w.u8(4);
    w.u8(V4_VIDEO_DATA);
    w.u16le(static_cast<uint16_t>(kV4VideoHeaderSize + payload));
    w.u16le(sequence);
    w.u32le(kStream);
    w.u32le(frame_id);
    w.u16le(index);
    w.u16le(total);
    w.u16le(redundancy);
    w.u16le(last_size);
    w.u8(index < total - redundancy ? 0 : 1);
    return datagram;  // times, checksum and flags stay 0x5A5A...
}

TEST(FrameAssemblyTest, LastSizeAbovePacketSizeIsRefused)
{
    Receiver receiver;
    // Last packet first (held, 20 bytes), then a 16-byte packet would make 16 the packet size:
    // the last slot cannot hold 20 bytes. (Sequence numbers 65533 .. 0: no gap.)
    EXPECT_EQ(receiver.send(raw_video_packet(1, 3, 4, 0, 20, 20, 0)), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.send(raw_video_packet(1, 0, 4, 0, 20, 16, 65533)), V4_STATUS_FRAME_MISMATCH);
    // A first packet that sets such a packet size leaves the slot empty.
    EXPECT_EQ(receiver.send(raw_video_packet(2, 0, 4, 0, 20, 16, 1)), V4_STATUS_FRAME_MISMATCH);
    EXPECT_EQ(receiver.transport.frames().frame_length(2), 0u);
    // A last data packet shorter than the last size, even as the frame's first packet, would
    // leave stale bytes in the frame.
    EXPECT_EQ(receiver.send(raw_video_packet(3, 0, 2, 1, 20, 10, 2)), V4_STATUS_FRAME_MISMATCH);
    EXPECT_EQ(receiver.events, "");
}

TEST(FrameAssemblyTest, LargestFrameFitsWithItsPaddedLastSlot)
{
    // 1,000,000 bytes in 1200-byte packets: 834 packets, the last of 400 bytes, whose slot
    // padded to the packet size reaches 800 bytes past the frame's million.
    v4_test_frame frame = frame_of(1, 1000000, 1200, 0);
    const auto built = v4_packetize(frame, 0, kStream);
    ASSERT_EQ(built.last_size, 400);
    Receiver receiver;
    send_all_but(receiver, built, {});
    EXPECT_EQ(receiver.events, "R1 A1");
    EXPECT_EQ(receiver.delivered[1], frame.bytes);
}

TEST(FrameAssemblyTest, ResentPacketsPlaceTheHeldLastPacket)
{
    const v4_test_frame frame = frame_of(1, 40, 16, 0);
    const auto built = v4_packetize(frame, 65534, kStream);
    Receiver receiver;
    EXPECT_EQ(receiver.send(built.packets[2]), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.send(v4_resent_packet(frame, 0, 0, kStream)), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.send(v4_resent_packet(frame, 1, 0, kStream)), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.events, "R1 A1");
    EXPECT_EQ(receiver.delivered[1], frame.bytes);
}

TEST(FrameAssemblyTest, IncompleteExtraction)
{
    // 4 data packets of 24 bytes (the last 20), a NAL unit every 8 bytes: a run of present
    // packets gives its units but the last one, which may be cut off.
    struct Case {
        const char* name;
        std::vector<int> present;
        size_t code;  // start code bytes
        std::vector<std::pair<size_t, size_t>> expected;  // [first, end) of the frame's bytes
        bool leading_zero;
    };
    const Case cases[] = {
        {"packets 0, 1 and 3: the run 0..1 and the last packet", {0, 1, 3}, 4, {{0, 40}, {72, 80}}, false},
        {"packets 0, 1 and 2: no last packet", {0, 1, 2}, 4, {{0, 64}}, false},
        {"packet 1 alone", {1}, 4, {{24, 40}}, false},
        {"three-byte start codes get a zero in front", {0, 1, 3}, 3, {{0, 40}, {72, 80}}, true},
        {"nothing", {}, 4, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v4_test_frame frame = frame_of(1, 92, 24, 0);
        if (c.code == 3)
            for (size_t at = 0; at + 5 <= frame.bytes.size(); at += 8)
                frame.bytes[at] = 0x33;  // 33 00 00 01: the unit starts one byte later
        const auto built = v4_packetize(frame, 0, kStream);
        Receiver receiver;
        for (int index : c.present)
            receiver.send(built.packets[index]);
        std::vector<uint8_t> expected;
        if (c.leading_zero)
            expected.push_back(0);
        for (const auto& [first, end] : c.expected) {
            const size_t skip = c.code == 3 ? 1 : 0;
            expected.insert(expected.end(), frame.bytes.begin() + first + skip, frame.bytes.begin() + end + skip);
        }
        std::vector<uint8_t> out(receiver.transport.frames().frame_length(1));
        receiver.transport.frames().copy_frame(1, out.data(), out.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(FrameAssemblyTest, ExtractionWithUnknownPacketSizeYieldsNothing)
{
    // Three frames fill the slots with NAL units; the fourth reuses frame 1's slot and has
    // only its last packet, held back: the slot still holds frame 1's bytes.
    Receiver receiver;
    uint16_t sequence = 0;
    for (uint32_t id = 1; id <= 3; ++id) {
        const auto built = v4_packetize(frame_of(id, 96, 24, 0), sequence, kStream);
        for (const auto& packet : built.packets)
            receiver.send(packet);
        sequence = static_cast<uint16_t>(sequence + built.total);
    }
    const auto fourth = v4_packetize(frame_of(4, 92, 24, 0), sequence, kStream);
    EXPECT_EQ(receiver.send(fourth.packets[3]), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.transport.frames().frame_length(4), 0u);
}

TEST(FrameAssemblyTest, FourthFrameTakesTheOldestSlotAndOlderFramesAreRefused)
{
    Receiver receiver;
    std::vector<v4_frame_packets> built;
    uint16_t sequence = 0;
    // Only the first packet of each frame is sent; they carry the numbers 0 .. 3, so no gap.
    for (uint32_t id = 1; id <= 4; ++id) {
        built.push_back(v4_packetize(frame_of(id, 40, 16, 0), sequence, kStream));
        sequence = static_cast<uint16_t>(sequence + 1);
    }
    for (int f = 0; f < 3; ++f)
        receiver.send(built[f].packets[0]);
    EXPECT_EQ(receiver.take_events(), "");
    EXPECT_EQ(receiver.send(built[3].packets[0]), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(receiver.take_events(), "a1") << "frame 1 leaves its slot unfinished";
    EXPECT_EQ(receiver.send(built[0].packets[1]), V4_STATUS_OLD_FRAME);
    EXPECT_EQ(receiver.transport.frames().frame_length(1), 0u);
}

TEST(FrameAssemblyTest, TimeoutsBySetting)
{
    struct Case {
        int decode_incomplete;  // KR_VIDEO_DECODE_INCOMPLETE_FRAMES
        int additional_data;    // KR_VIDEO_ADDITIONAL_DATA
        std::string events;
    };
    const Case cases[] = {
        {1, 0, "F4 r4"},
        {1, 1, "F4"},
        {0, 0, "F4"},
        {0, 1, "F4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decode_incomplete << "/" << c.additional_data);
        Receiver receiver({c.decode_incomplete == 1, c.additional_data == 1});
        uint16_t sequence = 0;
        // Frames 1 to 3 arrive with 1 ms between packets; frame 4 stops after two of four.
        for (uint32_t id = 1; id <= 4; ++id) {
            const auto built = v4_packetize(frame_of(id, 92, 24, 0), sequence, kStream);
            const size_t count = id == 4 ? 2 : built.packets.size();
            for (size_t i = 0; i < count; ++i) {
                if (id == 3 && i == count - 1) {
                    // Frame 3 waits 1 ms for its last packet, but no frame has left its slot
                    // yet, so there is no gap to measure a time-out by.
                    receiver.timeouts();
                    EXPECT_EQ(receiver.take_events(), "R1 A1 R2 A2") << "no time-out before a slot is reused";
                }
                receiver.send(built.packets[i]);
                receiver.clock.advance(kMs);
            }
            sequence = static_cast<uint16_t>(sequence + built.total);
        }
        receiver.take_events();
        receiver.timeouts();
        EXPECT_EQ(receiver.take_events(), "") << "the limit is twice the largest gap: 2 ms";
        receiver.clock.advance(2 * kMs);
        receiver.timeouts();
        EXPECT_EQ(receiver.take_events(), c.events);
        receiver.timeouts();
        EXPECT_EQ(receiver.take_events(), "") << "each time-out is reported once";
    }
}

TEST(FrameAssemblyTest, SettingsFromTheEnvironment)
{
    struct Case {
        int decode_incomplete, additional_data;
        bool release_incomplete, request_resends;
    };
    const Case cases[] = {
        {0, 1, false, true},  // unset incomplete-frames setting reads as 2
        {1, 1, true, true},
        {2, 0, false, false},
        {1, 0, true, false},
    };
    for (const Case& c : cases) {
        environment_system::set_int(KR_ENV_VIDEO_DECODE_INCOMPLETE_FRAMES, c.decode_incomplete);
        environment_system::set_int(KR_ENV_VIDEO_ADDITIONAL_DATA, c.additional_data);
        const frame_processor_settings settings = transport_v4::settings_from_environment();
        EXPECT_EQ(settings.release_incomplete, c.release_incomplete) << c.decode_incomplete;
        EXPECT_EQ(settings.request_resends, c.request_resends) << c.additional_data;
    }
    environment_system::destroy_instance();
}

TEST(FrameAssemblyTest, ReadyFrameGivesOutOlderIncompleteFramesFirst)
{
    Receiver receiver({true, true});
    const auto first = v4_packetize(frame_of(1, 92, 24, 0), 0, kStream);
    // Frame 2 carries the numbers that frame 1's missing packets would have had: no loss.
    const auto second = v4_packetize(frame_of(2, 40, 16, 0), 2, kStream);
    receiver.send(first.packets[0]);
    receiver.send(first.packets[1]);
    for (const auto& packet : second.packets)
        receiver.send(packet);
    EXPECT_EQ(receiver.events, "r1 R2 A2");
    EXPECT_EQ(receiver.transport.statistics().given_out_incomplete, 1u);
}

TEST(FrameAssemblyTest, MegabitsKeepCountingAfterHoursOfStream)
{
    // 87 minutes at 50 Mbit/s: past 2^18 Mbit a float's step is 1/32 Mbit, more than one
    // 1200-byte datagram (0.0096 Mbit) adds.
    video_transport_statistics statistics;
    statistics.megabits_received = 262144.0;
    for (int i = 0; i < 1000; ++i)
        statistics.count_datagram(1200);
    EXPECT_NEAR(statistics.megabits_received, 262144.0 + 9.6, 1e-6);
    float word;
    const uint32_t bits = statistics.words()[15];
    std::memcpy(&word, &bits, sizeof word);
    EXPECT_NEAR(word, 262153.6f, 0.04f);
}

TEST(FrameAssemblyTest, InvalidDatagramsAreLoggedAndDropped)
{
    LogCapture log;
    Receiver receiver;
    v4_datagram short_header = {4, 1, 0};
    EXPECT_EQ(receiver.send(short_header), V4_STATUS_BAD_LENGTH);
    v4_datagram short_payload = raw_video_packet(1, 0, 1, 0, 1, 1, 0);
    short_payload.resize(kV4HeaderSize + 20);
    short_payload[2] = 20;
    short_payload[3] = 0;
    EXPECT_EQ(receiver.send(short_payload), V4_STATUS_SHORT_PAYLOAD);
    EXPECT_EQ(receiver.send(raw_video_packet(1, 5, 4, 0, 16, 16, 0)), V4_STATUS_FRAME_MISMATCH);
    EXPECT_EQ(receiver.transport.statistics().megabits_received, 8e-6 * (kV4HeaderSize + kV4VideoHeaderSize + 16));
    log.flush();
    EXPECT_EQ(log.matching("Invalid header, status = 3").size(), 1u);
    EXPECT_EQ(log.matching("Invalid payload, status = 6").size(), 1u);
    EXPECT_EQ(log.matching("Failed to process packet, status - 8, frame_id - 1, sequence - 0").size(), 1u);
}

}  // namespace
