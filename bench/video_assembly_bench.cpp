// The video receiving path on one thread: datagrams per second through parsing, sequence
// tracking, frame assembly, redundancy decoding and the frame checksum, for 1080p60 frames at
// 20 and 50 Mbit/s in 1200-byte packets, at 0 %, 5 % and 20 % loss with reordering. Counters:
//   items_per_second   datagrams handled per second
//   latency_p50_us / latency_p99_us   the call that handles a frame's last needed packet, from
//                      the datagram to the frame ready (rebuild and checksum included)
//   frames_ready       share of the frames that became ready (the rest lost too much)
// BM_loopback_receive is the yardstick: 1200-byte datagrams one core receives on loopback with
// one recvfrom per datagram, as the video socket reads them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "v4_frame_packetizer.h"
#include "video/transport_v4.h"
#include "video/video_clock.h"

namespace {

constexpr uint32_t kStream = 5;
constexpr uint16_t kPacketSize = 1200 - 10 - 43;  // payload of a 1200-byte datagram
constexpr int kDistinctFrames = 24;               // frame contents, replayed with new ids
constexpr int kFramesPerSecond = 60;

// A frame's worth of H.264-like bytes: NAL units of 1400 to 9000 bytes.
std::vector<uint8_t> frame_bytes(std::mt19937& rng, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(0x10 + rng() % 0xE0);
    for (size_t at = 0; at + 5 <= size; at += 1400 + rng() % 7600) {
        bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
        bytes[at + 3] = 1;
        bytes[at + 4] = 0x41;
    }
    bytes[4] = 0x65;
    return bytes;
}

// The datagrams in arrival order, with frame ids and sequence numbers to be offset per replay.
struct Schedule {
    std::vector<v4_datagram> datagrams;
    uint16_t sequence_span = 0;  // sequence numbers one replay uses
    int frames = 0;
};

Schedule make_schedule(int mbps, double loss)
{
    std::mt19937 rng(7);
    const size_t frame_size = static_cast<size_t>(mbps) * 1000000 / 8 / kFramesPerSecond;
    const size_t data = (frame_size + kPacketSize - 1) / kPacketSize;
    // Redundancy the server would pick for the loss it sees.
    const uint16_t redundancy = static_cast<uint16_t>(std::max<size_t>(1, data * (loss == 0 ? 10 : loss < 0.1 ? 20 : 50) / 100));
    Schedule schedule;
    schedule.frames = kDistinctFrames;
    uint16_t sequence = 0;
    std::bernoulli_distribution lost(loss);
    std::bernoulli_distribution delayed(0.05);
    for (int f = 0; f < kDistinctFrames; ++f) {
        v4_test_frame frame_plan;
        frame_plan.frame_id = static_cast<uint32_t>(f + 1);
        frame_plan.bytes = frame_bytes(rng, frame_size);
        frame_plan.packet_size = kPacketSize - kPacketSize % 8;  // the code needs a multiple of 8
        frame_plan.redundancy = redundancy;
        v4_frame_packets packets = v4_packetize(frame_plan, sequence, kStream);
        sequence = static_cast<uint16_t>(sequence + packets.total);
        for (auto& datagram : packets.packets)
            if (!lost(rng))
                schedule.datagrams.push_back(std::move(datagram));
    }
    // Reordering: a few datagrams arrive one to three places late.
    for (size_t i = 0; i + 3 < schedule.datagrams.size(); ++i)
        if (delayed(rng))
            std::swap(schedule.datagrams[i], schedule.datagrams[i + 1 + rng() % 3]);
    schedule.sequence_span = sequence;
    return schedule;
}

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void write_u16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void write_u32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * values.size()));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

void BM_video_receive_path(benchmark::State& state)
{
    const int mbps = static_cast<int>(state.range(0));
    const double loss = state.range(1) / 100.0;
    Schedule schedule = make_schedule(mbps, loss);
    SystemVideoClock clock;
    transport_v4 transport(clock, {false, true});
    // Original ids and sequence numbers, so each replay can offset them.
    std::vector<std::pair<uint32_t, uint16_t>> originals;
    for (const auto& d : schedule.datagrams)
        originals.emplace_back(read_u32(d.data() + 10), read_u16(d.data() + 4));

    std::vector<double> latencies;
    latencies.reserve(1 << 20);
    uint64_t ready = 0, frames = 0, packets = 0;
    uint32_t replay = 0;
    for (auto _ : state) {
        const uint32_t id_offset = replay * schedule.frames;
        const uint16_t sequence_offset = static_cast<uint16_t>(replay * schedule.sequence_span);
        for (size_t i = 0; i < schedule.datagrams.size(); ++i) {
            v4_datagram& d = schedule.datagrams[i];
            if (d[1] == V4_VIDEO_DATA)
                write_u32(d.data() + 10, originals[i].first + id_offset);
            write_u16(d.data() + 4, static_cast<uint16_t>(originals[i].second + sequence_offset));
            const auto start = std::chrono::steady_clock::now();
            transport.handle_packet(d.data(), d.size(), kStream);
            for (size_t r = 0; r < transport.report_count(); ++r) {
                if (transport.report(r).kind == FRAME_EVENT_READY) {
                    latencies.push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
                    ++ready;
                }
            }
        }
        packets += schedule.datagrams.size();
        frames += schedule.frames;
        ++replay;
    }
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    state.counters["latency_p50_us"] = percentile(latencies, 0.50);
    state.counters["latency_p99_us"] = percentile(latencies, 0.99);
    state.counters["frames_ready"] = frames ? static_cast<double>(ready) / frames : 0;
}

// (Mbit/s, loss %)
BENCHMARK(BM_video_receive_path)
    ->ArgsProduct({{20, 50}, {0, 5, 20}})
    ->ArgNames({"mbps", "loss"})
    ->Unit(benchmark::kMillisecond);

void BM_loopback_receive(benchmark::State& state)
{
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 8 << 20;
    setsockopt(receiver, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    timeval timeout{0, 200000};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t) {
        senders.emplace_back([&] {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            std::vector<uint8_t> datagram(1200, 0x5A);
            constexpr int kBatch = 32;
            mmsghdr messages[kBatch]{};
            iovec vectors[kBatch];
            for (int i = 0; i < kBatch; ++i) {
                vectors[i] = {datagram.data(), datagram.size()};
                messages[i].msg_hdr.msg_iov = &vectors[i];
                messages[i].msg_hdr.msg_iovlen = 1;
                messages[i].msg_hdr.msg_name = &address;
                messages[i].msg_hdr.msg_namelen = sizeof address;
            }
            while (!stop.load(std::memory_order_relaxed))
                sendmmsg(s, messages, kBatch, 0);
            close(s);
        });
    }
    std::vector<uint8_t> in(65536);
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            if (recvfrom(receiver, in.data(), in.size(), 0, nullptr, nullptr) > 0)
                ++received;
    }
    stop = true;
    for (auto& t : senders)
        t.join();
    close(receiver);
    state.SetItemsProcessed(received);
}
BENCHMARK(BM_loopback_receive)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
