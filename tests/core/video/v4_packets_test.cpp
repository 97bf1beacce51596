/*
 * Checks the v4 datagram format in both directions: received headers and payloads are parsed from
 * hand-built bytes, and outgoing reports are captured by a recording sink and compared byte for
 * byte. Parsing takes two steps, since a payload parser works on the view that v4_parse_header
 * filled in for an accepted datagram. The sender tests share a fixture whose sink and clock belong
 * to the test, so send times and sequence numbers are predictable. Those send times then feed the
 * latency matching, which is tested through the sender and directly on the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "video/report_time_list.h"
#include "video/v4_packets.h"
#include "video/video_report_sender.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kStream = 0x11223344;

// Multi-byte fields are split by shifts, so the bytes are little-endian on any host. The length
// counts the payload without these 10 bytes and is not checked against what a caller appends.
Bytes header_bytes(uint8_t version, uint8_t type, uint16_t length, uint16_t sequence, uint32_t stream)
{
    return {version,
            type,
            static_cast<uint8_t>(length),
            static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(sequence),
            static_cast<uint8_t>(sequence >> 8),
            static_cast<uint8_t>(stream),
            static_cast<uint8_t>(stream >> 8),
            static_cast<uint8_t>(stream >> 16),
            static_cast<uint8_t>(stream >> 24)};
}

// A datagram whose length field matches its size.
Bytes datagram(uint8_t type, size_t payload, uint32_t stream = kStream)
{
    Bytes bytes = header_bytes(4, type, static_cast<uint16_t>(payload), 9, stream);
    // resize keeps the header and fills only the added bytes, so every payload field reads as 0xAB
    // bytes. The status tests therefore depend on sizes and header fields, not on meaningful
    // payload values.
    bytes.resize(kV4HeaderSize + payload, 0xAB);
    return bytes;
}

// Several cases break two rules at once; the status that comes back shows which check runs first.
// Reordering the checks in the parser changes these results even if each check stays correct.
TEST(V4HeaderTest, ValidationOrderAndStatuses)
{
    struct Case {
        const char* name;
        Bytes bytes;
        v4_status expected;
    };
    // One byte short of a full header, so only the version byte decides between the two statuses.
    Bytes nine_v5(9, 0), nine_v4(9, 0);
    nine_v5[0] = 5;
    nine_v4[0] = 4;
    Bytes length_too_big = datagram(1, 0);
    length_too_big[2] = 0xFF;  // length field 0xFFFF on a 10-byte datagram
    length_too_big[3] = 0xFF;
    // The field says 4 while 5 payload bytes follow. The length must match exactly, so trailing
    // bytes are refused just like missing ones.
    Bytes length_too_small = datagram(1, 5);
    length_too_small[2] = 4;
    Bytes type8_wrong_stream = datagram(8, 0, kStream + 1);
    Bytes bad_version = datagram(1, 50);
    bad_version[0] = 3;

    const std::vector<Case> cases = {
        {"empty datagram", {}, V4_STATUS_EMPTY},
        {"9 bytes, version 5: version checked before length", nine_v5, V4_STATUS_BAD_VERSION},
        {"9 bytes, version 4", nine_v4, V4_STATUS_BAD_LENGTH},
        {"version 3", bad_version, V4_STATUS_BAD_VERSION},
        {"length field beyond the datagram", length_too_big, V4_STATUS_BAD_LENGTH},
        {"length field short of the datagram", length_too_small, V4_STATUS_BAD_LENGTH},
        {"type 8, wrong stream: type checked before stream", type8_wrong_stream, V4_STATUS_BAD_TYPE},
        {"type 7, wrong stream", datagram(7, 6, kStream + 1), V4_STATUS_BAD_STREAM},
        {"exactly 10 bytes, length 0", datagram(1, 0), V4_STATUS_HEADER_VALID},
        {"type 0 is a valid header", datagram(0, 2), V4_STATUS_HEADER_VALID},
        {"type 7", datagram(7, 6), V4_STATUS_HEADER_VALID},
    };
    for (const Case& c : cases) {
        v4_header_view view;
        // An empty vector may have no buffer at all: give it one so that the length decides.
        const uint8_t empty = 0;
        const uint8_t* bytes = c.bytes.empty() ? &empty : c.bytes.data();
        EXPECT_EQ(v4_parse_header(bytes, c.bytes.size(), kStream, &view), c.expected) << c.name;
    }
    // The size of 20 is large enough for a header, which leaves the null pointer as the reason for
    // the status.
    v4_header_view view;
    EXPECT_EQ(v4_parse_header(nullptr, 20, kStream, &view), V4_STATUS_NO_BUFFER);
}

TEST(V4HeaderTest, HeaderFieldsAreLittleEndian)
{
    // The two sequence bytes differ, as do the four stream bytes, so a swapped byte order cannot
    // pass. The length of 6 needs the resize to 16 bytes, or the header would be refused.
    Bytes bytes = header_bytes(4, 7, 6, 0xBEEF, kStream);
    bytes.resize(16, 0);
    v4_header_view view;
    ASSERT_EQ(v4_parse_header(bytes.data(), bytes.size(), kStream, &view), V4_STATUS_HEADER_VALID);
    EXPECT_EQ(view.header.type, 7);
    EXPECT_EQ(view.header.length, 6);
    EXPECT_EQ(view.header.sequence, 0xBEEF);
    EXPECT_EQ(view.header.stream_id, kStream);
}

// Runs both parsing steps and returns the first failure. A header status coming out of here means
// that the payload parser was never reached.
v4_status parse_payload(const Bytes& bytes, bool video)
{
    v4_header_view header;
    const v4_status status = v4_parse_header(bytes.data(), bytes.size(), kStream, &header);
    if (status != V4_STATUS_HEADER_VALID)
        return status;
    if (video) {
        v4_video_packet_view view;
        return v4_parse_video_packet(header, &view);
    }
    v4_resend_packet_view view;
    return v4_parse_resend_packet(header, &view);
}

TEST(V4PayloadTest, ValidationStatuses)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool video;
        v4_status expected;
    };
    // The limits are the sub-header sizes: 43 bytes for type 1 and 6 for type 7. One byte less is
    // too short, while exactly that size is valid with no data behind it. Each parser also checks
    // the type itself, because a valid header may carry another one.
    const std::vector<Case> cases = {
        {"type 1, header only", datagram(1, 0), true, V4_STATUS_SHORT_PAYLOAD},
        {"type 1, 42 bytes", datagram(1, 42), true, V4_STATUS_SHORT_PAYLOAD},
        {"type 1, sub-header without data", datagram(1, 43), true, V4_STATUS_PAYLOAD_VALID},
        {"type 7 given to the type 1 parser", datagram(7, 50), true, V4_STATUS_BAD_TYPE},
        {"type 1 given to the type 7 parser", datagram(1, 50), false, V4_STATUS_BAD_TYPE},
        {"type 7, 5 bytes", datagram(7, 5), false, V4_STATUS_SHORT_PAYLOAD},
        {"type 7, sub-header without data", datagram(7, 6), false, V4_STATUS_PAYLOAD_VALID},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_payload(c.bytes, c.video), c.expected) << c.name;
}

TEST(V4PayloadTest, VideoPacketFields)
{
    Bytes bytes = header_bytes(4, 1, 43 + 3, 100, kStream);
    // The fields add up to 4 + 8 + 1 + 24 + 4 + 1 + 1 = 43 bytes, the sub-header part of the
    // length above.
    const Bytes sub_header = {
        0x78, 0x56, 0x34, 0x12,                          // frame id
        0x05, 0x00, 0x0A, 0x00, 0x02, 0x00, 0x10, 0x01,  // index 5, T 10, R 2, last size 272
        0x01,                                            // kind: redundancy
        1, 0, 0, 0, 0, 0, 0, 0x80,                       // t0
        2, 0, 0, 0, 0, 0, 0, 0,                          // t1
        3, 0, 0, 0, 0, 0, 0, 0,                          // t2
        0x18, 0x51, 0x21, 0x00,                          // crc 0x5118, server delay 33
        (40 << 2) | 1,                                   // QP 40, toggle
        0x01,                                            // high redundancy
    };
    bytes.insert(bytes.end(), sub_header.begin(), sub_header.end());
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0x99});
    v4_header_view header;
    ASSERT_EQ(v4_parse_header(bytes.data(), bytes.size(), kStream, &header), V4_STATUS_HEADER_VALID);
    v4_video_packet_view view;
    ASSERT_EQ(v4_parse_video_packet(header, &view), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(view.video.frame_id, 0x12345678u);
    EXPECT_EQ(view.video.index, 5);
    EXPECT_EQ(view.video.total, 10);
    EXPECT_EQ(view.video.redundancy, 2);
    EXPECT_EQ(view.video.last_size, 272);
    EXPECT_EQ(view.video.kind, 1);
    // The last of the eight bytes is 0x80, so the top bit must survive as part of an unsigned
    // 64-bit value.
    EXPECT_EQ(view.video.t0, 0x8000000000000001ull);
    EXPECT_EQ(view.video.t1, 2u);
    EXPECT_EQ(view.video.t2, 3u);
    EXPECT_EQ(view.video.crc, 0x5118);
    EXPECT_EQ(view.video.server_delay, 33);
    // One byte holds both values: 40 << 2 | 1 is 161, whose lowest bit is the toggle, and 161 >> 2
    // gives 40 again.
    EXPECT_TRUE(view.video.buffer_toggle());
    EXPECT_EQ(view.video.quantiser(), 40);
    EXPECT_TRUE(view.video.high_redundancy());
    ASSERT_EQ(view.data_length, 3u);
    // The data starts after 10 header and 43 sub-header bytes. Comparing pointers shows that the
    // view refers to the datagram itself, so the buffer must outlive the view.
    EXPECT_EQ(view.data, bytes.data() + 53);

    Bytes resend = header_bytes(4, 7, 6 + 2, 1, kStream);
    resend.insert(resend.end(), {0x04, 0x03, 0x02, 0x01, 0x07, 0x01, 0xAA, 0xBB});
    ASSERT_EQ(v4_parse_header(resend.data(), resend.size(), kStream, &header), V4_STATUS_HEADER_VALID);
    v4_resend_packet_view resend_view;
    ASSERT_EQ(v4_parse_resend_packet(header, &resend_view), V4_STATUS_PAYLOAD_VALID);
    EXPECT_EQ(resend_view.resend.frame_id, 0x01020304u);
    EXPECT_EQ(resend_view.resend.index, 0x0107);
    EXPECT_EQ(resend_view.data_length, 2u);
    EXPECT_EQ(resend_view.data, resend.data() + 16);
}

TEST(V4StreamConfigTest, FlagWord)
{
    struct Case {
        int quality;
        bool checksum;
        int dscp;
        uint16_t expected;
    };
    // Qualities 1, 2 and 3 become 0, 1 and 2 in the low bits, and the other values tried, 0 and 7,
    // also give 2. The checksum adds 4 and the DSCP is shifted left by three. For the first case,
    // 46 << 3 is 0x170, plus 4, plus 2, makes 0x176.
    const Case cases[] = {
        {3, true, 46, 0x0176}, {1, false, 0, 0x0000}, {2, false, 0, 0x0001},
        {0, false, 0, 0x0002}, {7, false, 0, 0x0002}, {1, true, 0, 0x0004},
        {1, false, 0x3F, 0x01F8}, {1, false, 0x7F, 0x01F8},  // only the low six bits of the DSCP
    };
    for (const Case& c : cases)
        EXPECT_EQ(v4_stream_config_flags(c.quality, c.checksum, c.dscp), c.expected)
            << c.quality << " " << c.checksum << " " << c.dscp;
}

class RecordingSink : public AbstractDatagramSink {
public:
    // Copies the bytes, so a recorded report stays valid whatever the sender does with its buffer
    // afterwards.
    void send_datagram(const uint8_t* data, size_t size) override { sent.emplace_back(data, data + size); }
    std::vector<Bytes> sent;
};

class ReportSenderTest : public ::testing::Test {
protected:
    ReportSenderTest() { sender.set_stream_id(kStream); }

    RecordingSink sink;
    uint64_t clock = 0x0A0B0C0D0E0F1011ull;
    // Declared after the sink and the clock because it uses both. The lambda reads the clock at
    // each call, so a test can change the time between two reports.
    video_report_sender sender{sink, [this] { return clock; }};
};

TEST_F(ReportSenderTest, GoldenBytesOfEveryReport)
{
    const Bytes time = {0x11, 0x10, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};
    const Bytes frame = {0x04, 0x03, 0x02, 0x01};
    const Bytes stream = {0x44, 0x33, 0x22, 0x11};
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };

    sender.send_stream_config(3, true, 46);
    sender.send_failed_to_collect_frame_packet(0x01020304);
    sender.send_failed_to_decode_frame_packet(0x01020304);
    sender.send_frame_ack_packet(0x01020304, 0.25f, true);
    sender.send_resend_request_packet(0x01020304, 0.5f, {2, 5, 0x0102});

    // Byte 4 of each header counts up from 0 in sending order. The frame reports carry the frame
    // id and the clock value, while the stream config has only its flag word. The float arguments
    // travel as 8-byte doubles: 0.25 ends in 0xD0, 0x3F and 0.5 in 0xE0, 0x3F.
    const std::vector<Bytes> expected = {
        concat({{4, 0, 2, 0, 0, 0}, stream, {0x76, 0x01}}),
        concat({{4, 2, 12, 0, 1, 0}, stream, frame, time}),
        concat({{4, 3, 12, 0, 2, 0}, stream, frame, time}),
        concat({{4, 5, 21, 0, 3, 0}, stream, frame, time, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}, {1}}),
        concat({{4, 6, 28, 0, 4, 0}, stream, frame, time, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {3, 0},
                {2, 0, 5, 0, 2, 1}}),
    };
    ASSERT_EQ(sink.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(sink.sent[i], expected[i]) << "report " << i;
    EXPECT_EQ(sink.sent[4].size(), 38u);
    EXPECT_EQ(sink.sent[3].size(), 31u);
}

TEST_F(ReportSenderTest, CounterRunsAcrossTypesWrapsAndRestarts)
{
    sender.send_stream_config(1, false, 0);
    sender.send_frame_ack_packet(1, 0.0f, false);
    ASSERT_EQ(sink.sent.size(), 2u);
    EXPECT_EQ(sink.sent[0][4], 0);
    EXPECT_EQ(sink.sent[1][4], 1);

    // Two reports are already out, so these bring the total to 65536. The last one carries 65535,
    // and the next number is 0 again.
    for (int i = 0; i < 65534; ++i)
        sender.send_failed_to_decode_frame_packet(2);
    EXPECT_EQ(sender.next_sequence(), 0);  // 65536 reports: wrapped
    EXPECT_EQ(sink.sent.back()[4], 0xFF);
    EXPECT_EQ(sink.sent.back()[5], 0xFF);

    // This report takes number 0, which would leave 1 for the next. Seeing 0 once more below
    // therefore comes from the reset and not from the wrap.
    sender.send_failed_to_collect_frame_packet(3);
    sender.reset_sequence();
    sender.send_stream_config(1, false, 0);
    EXPECT_EQ(sink.sent.back()[4], 0);
}

TEST_F(ReportSenderTest, ResendRequestIsBoundedByTheLargestDatagram)
{
    LogCapture log;
    // At two bytes each, these indexes need 80000 bytes, more than the 16-bit length field can
    // express.
    const std::vector<uint16_t> indexes(40000, 7);
    sender.send_resend_request_packet(9, 1.0f, indexes);
    ASSERT_EQ(sink.sent.size(), 1u);
    const Bytes& report = sink.sent[0];
    // The fixed part is 32 bytes: 10 of header, then frame id 4, time 8, the double 8 and the
    // count 2.
    EXPECT_EQ(report.size(), 32 + 2 * kV4MaxResendIndexes);
    EXPECT_LE(report.size(), kV4MaxDatagram);
    // The count field gives the indexes actually written, not the 40000 requested; the log message
    // below names the requested number.
    EXPECT_EQ(report[30] | report[31] << 8, static_cast<int>(kV4MaxResendIndexes));
    EXPECT_EQ(report[2] | report[3] << 8, static_cast<int>(report.size() - 10));
    EXPECT_TRUE(log.wait_for("resend request for frame 9 lists 40000 packets"));

    sender.send_resend_request_packet(10, 0.0f, {});
    EXPECT_EQ(sink.sent.back().size(), 32u);  // an empty list is still a report
}

TEST_F(ReportSenderTest, FailureReportsAreLogged)
{
    LogCapture log;
    sender.send_failed_to_collect_frame_packet(7);
    sender.send_failed_to_decode_frame_packet(8);
    ASSERT_TRUE(log.wait_for("Send failed to decode frame packet, frame id - 8"));
    const auto collect = log.matching("Send failed to collect frame packet, frame id - 7");
    ASSERT_EQ(collect.size(), 1u);
    EXPECT_EQ(collect[0].substr(0, 2), "DD");
}

TEST_F(ReportSenderTest, FrameReportsEnterTheTimeListAndTheOldestLeavesAtTheHundredAndFirst)
{
    sender.send_stream_config(3, false, 0);  // not a frame report
    EXPECT_EQ(sender.report_times().size(), 0u);
    // The clock runs from 1000 to 1100, giving 101 distinct times for a list that holds 100.
    // Cycling through the four report types shows that each of them adds an entry.
    for (int i = 0; i < 101; ++i) {
        clock = 1000 + i;
        switch (i % 4) {
        case 0: sender.send_failed_to_collect_frame_packet(i); break;
        case 1: sender.send_failed_to_decode_frame_packet(i); break;
        case 2: sender.send_frame_ack_packet(i, 0.0f, true); break;
        default: sender.send_resend_request_packet(i, 0.0f, {1}); break;
        }
    }
    EXPECT_EQ(sender.report_times().size(), 100u);
    EXPECT_EQ(sender.take_latency(5000, 1000, 0), std::nullopt);  // the first report's time is gone
    // The result is arrival time minus echoed send time minus the third argument: 5000 - 1001 -
    // 100 = 3899.
    EXPECT_EQ(sender.take_latency(5000, 1001, 100), 5000u - 1001 - 100);
    EXPECT_EQ(sender.take_latency(5000, 1001, 100), std::nullopt);  // consumed
}

TEST(ReportTimeListTest, LatencyMatching)
{
    report_time_list list;
    list.add(500);
    list.add(500);
    list.add(700);
    list.add(900);
    // An echoed time listed twice consumes the oldest entry first, then the second.
    EXPECT_EQ(list.take_latency(1500, 500, 200), 800u);
    EXPECT_EQ(list.take_latency(1600, 500, 100), 1000u);
    EXPECT_EQ(list.take_latency(1700, 500, 100), std::nullopt);
    EXPECT_EQ(list.take_latency(1700, 600, 0), std::nullopt);  // never sent
    EXPECT_EQ(list.size(), 2u);

    // A sample that would be negative is dropped, never kept as a huge unsigned value; the
    // echo still consumes its entry.
    EXPECT_EQ(list.take_latency(750, 700, 100), std::nullopt);
    EXPECT_FALSE(list.contains(700));
    EXPECT_EQ(list.take_latency(800, 900, 0), std::nullopt);  // arrival before the send time
    EXPECT_EQ(list.size(), 0u);
    list.add(10);
    // Adding the send time to the delay would wrap: 10 + UINT64_MAX is 9, which looks earlier than
    // the arrival at 20 and would pass a simple comparison.
    EXPECT_EQ(list.take_latency(20, 10, UINT64_MAX), std::nullopt);  // no wrap-around
    list.add(10);
    // A latency of exactly zero is a valid sample; only a negative one is dropped.
    EXPECT_EQ(list.take_latency(20, 10, 10), 0u);
}

}  // namespace
