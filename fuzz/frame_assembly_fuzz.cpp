// Feeds packet sequences into the video frame assembly: the input is a list of records
//   [op u8][length u16le][length bytes]
// op bit 0 clear: the bytes are a datagram, sent with its header's length field and stream id
// made to agree (op bit 1) or as they are; op bit 0 set: a time-out pass after advancing the
// clock by (length) ms. Every frame given out is copied in full and its IDR test run, so that
// AddressSanitizer sees every byte the assembly would hand to the decoder.
// Each input is played twice: under the shipped settings (resends asked for, incomplete frames
// held back) and under the opposite ones (incomplete frames given out, no resends), which take
// different ways through the slots and their time-outs; the first play rebuilds lost packets
// with the portable block phase of the redundancy code, the second with the processor's own
// (GFNI where it has it). The seeds hold frames whose redundancy group lost two or more
// packets, so that the code matrix rebuilds them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/crs_decode_plan.h"
#include "video/transport_v4.h"
#include "video/video_clock.h"

namespace {

constexpr uint32_t kStream = 0x01020304;

class FuzzClock : public AbstractVideoClock {
public:
    uint64_t now_microseconds() const override { return ns / 1000; }
    uint64_t monotonic_nanoseconds() const override { return ns; }
    uint64_t ns = 1000000000;
};

volatile uint8_t g_sink;

void take_reports(transport_v4& transport, std::vector<uint8_t>& frame)
{
    for (size_t i = 0; i < transport.report_count(); ++i) {
        const frame_report& report = transport.report(i);
        if (report.kind != FRAME_EVENT_READY)
            continue;
        frame.resize(transport.frames().frame_length(report.frame_id));
        const size_t copied = transport.frames().copy_frame(report.frame_id, frame.data(), frame.size());
        uint8_t sum = transport.frames().contains_idr(report.frame_id) ? 1 : 0;
        for (size_t b = 0; b < copied; ++b)
            sum ^= frame[b];
        g_sink = sum;
    }
}

void play(transport_v4& transport, FuzzClock& clock, const uint8_t* data, size_t size)
{
    transport.reset();
    std::vector<uint8_t> datagram;
    std::vector<uint8_t> frame;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t op = data[at];
        const size_t length = data[at + 1] | data[at + 2] << 8;
        at += 3;
        if (op & 1) {
            clock.ns += uint64_t{length} * 1000000;
            transport.process_timeouts();
            take_reports(transport, frame);
            continue;
        }
        const size_t take = length < size - at ? length : size - at;
        datagram.assign(data + at, data + at + take);
        at += take;
        if ((op & 2) && datagram.size() >= kV4HeaderSize) {
            const size_t payload = datagram.size() - kV4HeaderSize;
            datagram[0] = 4;
            datagram[2] = static_cast<uint8_t>(payload);
            datagram[3] = static_cast<uint8_t>(payload >> 8);
            datagram[6] = kStream & 0xFF;
            datagram[7] = (kStream >> 8) & 0xFF;
            datagram[8] = (kStream >> 16) & 0xFF;
            datagram[9] = kStream >> 24;
        }
        clock.ns += 100000;
        transport.handle_packet(datagram.data(), datagram.size(), kStream);
        take_reports(transport, frame);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzClock clock;
    // Slots are expensive to create; one transport of each setting serves every input, reset
    // before each.
    static transport_v4 shipped(clock, frame_processor_settings{});
    static transport_v4 opposite(clock, {true, false});
    crs_detail::use_portable_block_phase(true);
    play(shipped, clock, data, size);
    crs_detail::use_portable_block_phase(false);
    play(opposite, clock, data, size);
    return 0;
}
