// The client's whole media path: CPU time per second of stream over all the client's threads,
// the latency from the last packet a frame needs to its picture being presented, stage by stage,
// and the frames shown, late and dropped, for 1080p60 streams at 20 and 50 Mbit/s sent as v4
// packets with redundancy m = 1 and m = 3, at 0 % and 5 % loss with reordering; beside them the
// same stream decoded by libavcodec alone (one thread and slice threads) in the same run.
//
// A plain program (each case is a 20-second session, not a loop to time):
//   bench_media_path                 the full run (8 sessions, about four minutes)
//   bench_media_path --quick         5 s of 720p, 20 Mbit/s only
//   bench_media_path --seconds N --rates 20,50 --cases m1,m3,m1-loss,m3-loss
//   bench_media_path --video-slices 0  the client's KR_VIDEO_SLICES (0: decoding on one thread)
//   bench_media_path --client PATH     another build of korvane (it must record the timeline)
// Goals: at most 0.40 CPU s per s at 20 Mbit/s; latency p50 at most the reference decode's
// p50 + 1.5 ms and p99 at most its p99 + 4 ms; nothing dropped at 0 % loss; at 5 % loss with
// m = 3 every frame shown.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media_path_session.h"

namespace {

using kr_media::frame_stage;
using namespace kr_media_path;

struct bench_case {
    const char* name;
    uint16_t redundancy;
    double loss;
};

constexpr bench_case kCases[] = {
    {"m1", 1, 0.0},
    {"m3", 3, 0.0},
    {"m1-loss", 1, 0.05},
    {"m3-loss", 3, 0.05},
};

constexpr double kCpuGoal = 0.40;
constexpr double kP50SlackMs = 1.5;
constexpr double kP99SlackMs = 4.0;

struct stage_span {
    const char* name;
    frame_stage from, to;
};

constexpr stage_span kStages[] = {
    {"assembly+recovery (last packet -> whole)", frame_stage::arrived, frame_stage::assembled},
    {"hand-over (whole -> decoder)", frame_stage::assembled, frame_stage::handed},
    {"decode", frame_stage::handed, frame_stage::decoded},
    {"step+conversion (decoded -> back buffer)", frame_stage::decoded, frame_stage::converted},
    {"present (back buffer -> presented)", frame_stage::converted, frame_stage::presented},
    {"END TO END (last packet -> presented)", frame_stage::arrived, frame_stage::presented},
};

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

void print_percentiles(const char* name, const percentiles& value)
{
    std::printf("    %-44s p50 %7.2f  p99 %7.2f  max %7.2f ms  (%zu frames)\n", name, value.p50, value.p99, value.max,
                value.count);
}

struct thread_group {
    std::string name;
    double cpu_seconds = 0;
    std::vector<double> members;  // each thread's CPU seconds, most first
};

// Threads by name, a number after a dash dropped ("llvmpipe-3"); the libavcodec slice threads
// inherit the name of the decode thread that made them, and OpenAL's mixer that of the player
// thread. Most costly first.
std::vector<thread_group> group_threads(const std::vector<thread_time>& threads)
{
    std::vector<thread_group> groups;
    for (const thread_time& thread : threads) {
        std::string name = thread.name;
        const size_t dash = name.rfind('-');
        if (dash != std::string::npos && dash + 1 < name.size() &&
            name.find_first_not_of("0123456789", dash + 1) == std::string::npos)
            name.erase(dash);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const thread_group& g) { return g.name == name; });
        if (group == groups.end())
            group = groups.insert(groups.end(), thread_group{name, 0, {}});
        group->cpu_seconds += thread.cpu_seconds;
        group->members.push_back(thread.cpu_seconds);
    }
    for (thread_group& group : groups)
        std::sort(group.members.rbegin(), group.members.rend());
    std::sort(groups.begin(), groups.end(),
              [](const thread_group& a, const thread_group& b) { return a.cpu_seconds > b.cpu_seconds; });
    return groups;
}

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

}  // namespace

int main(int argc, char** argv)
{
    stream_options options;
    std::vector<std::string> rates = {"20", "50"};
    std::vector<std::string> cases = {"m1", "m3", "m1-loss", "m3-loss"};
    int video_slices = -1;
    std::string program = KR_MEDIA_PATH_CLIENT;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--quick") {
            options.width = 1280;
            options.height = 720;
            options.seconds = 5;
            rates = {"20"};
        } else if (argument == "--seconds" && i + 1 < argc) {
            options.seconds = std::max(1, std::atoi(argv[++i]));
        } else if (argument == "--rates" && i + 1 < argc) {
            rates = split(argv[++i]);
        } else if (argument == "--cases" && i + 1 < argc) {
            cases = split(argv[++i]);
        } else if (argument == "--video-slices" && i + 1 < argc) {
            video_slices = std::atoi(argv[++i]);
        } else if (argument == "--client" && i + 1 < argc) {
            program = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: %s [--quick] [--seconds N] [--rates 20,50] [--cases m1,m3,m1-loss,m3-loss] "
                         "[--video-slices N] [--client PATH]\n",
                         argv[0]);
            return 2;
        }
    }

    const client_program client{program, KR_MEDIA_PATH_PEERS, KR_MEDIA_PATH_PYTHONPATH, video_slices};
    int failures = 0;
    for (const std::string& rate : rates) {
        options.bit_rate = int64_t(std::atof(rate.c_str()) * 1e6);
        std::printf("== %dx%d at %d fps, %s Mbit/s, %d s, %d slices, a key frame every %d s\n", options.width,
                    options.height, options.frame_rate, rate.c_str(), options.seconds, options.slices,
                    options.key_frame_seconds);
        std::fflush(stdout);
        const media_stream stream = make_stream(options);
        if (stream.video.size() != size_t(options.frame_rate * options.seconds) || stream.audio.empty()) {
            std::printf("   the encoders failed\n");
            return 1;
        }
        size_t bytes = 0;
        for (const auto& unit : stream.video)
            bytes += unit.size();
        std::printf("   stream: %.2f Mbit/s actual, %zu audio frames\n",
                    double(bytes) * 8 / options.seconds / 1e6, stream.audio.size());

        // Before any session: the reference's slice threads are gone by the time sessions fork.
        const reference_decode one_thread = decode_reference(stream, 1);
        const reference_decode slice_threads = decode_reference(stream, 4);
        std::printf("   reference decode, libavcodec alone:\n");
        print_percentiles("one thread, per frame", one_thread.frame_ms);
        std::printf("    %-44s %.3f CPU s per s\n", "one thread", one_thread.cpu_per_stream_second);
        print_percentiles("4 slice threads, per frame", slice_threads.frame_ms);
        std::printf("    %-44s %.3f CPU s per s\n", "4 slice threads", slice_threads.cpu_per_stream_second);
        // The client's own choice: as many slice threads as processors.
        const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
        const reference_decode all_threads = decode_reference(stream, processors);
        char label[64];
        std::snprintf(label, sizeof(label), "%d slice threads, per frame", processors);
        print_percentiles(label, all_threads.frame_ms);
        std::snprintf(label, sizeof(label), "%d slice threads", processors);
        std::printf("    %-44s %.3f CPU s per s\n", label, all_threads.cpu_per_stream_second);
        std::fflush(stdout);

        for (const bench_case& bench : kCases) {
            if (std::find(cases.begin(), cases.end(), bench.name) == cases.end())
                continue;
            delivery_options delivery;
            delivery.redundancy = bench.redundancy;
            delivery.loss = bench.loss;
            delivery.reorder = bench.loss > 0;
            const session_result session = run_session(stream, delivery, client);
            std::printf("-- %s Mbit/s, m = %u, %.0f %% loss%s\n", rate.c_str(), bench.redundancy, bench.loss * 100,
                        delivery.reorder ? " with reordering" : "");
            if (!session.failure.empty()) {
                std::printf("   FAILED: %s\n", session.failure.c_str());
                ++failures;
                continue;
            }
            const double cpu_per_second = session.cpu_seconds / session.stream_seconds;
            std::printf("   CPU: %.3f s per s of stream (%.2f s over %.2f s; process life %.2f s)\n", cpu_per_second,
                        session.cpu_seconds, session.stream_seconds, session.process_cpu_seconds);
            for (const thread_group& group : group_threads(session.threads)) {
                if (group.cpu_seconds < 0.005)
                    continue;
                std::printf("    %-28s %.3f s per s (%zu thread%s:", group.name.c_str(),
                            group.cpu_seconds / session.stream_seconds, group.members.size(),
                            group.members.size() == 1 ? "" : "s");
                for (double member : group.members)
                    if (member >= 0.0005 * session.stream_seconds)
                        std::printf(" %.3f", member / session.stream_seconds);
                std::printf(")\n");
            }
            std::printf("   latency by stage:\n");
            print_percentiles("receive (last data packet sent -> taken)", receive_latency(session));
            for (const stage_span& stage : kStages)
                print_percentiles(stage.name, stage_latency(session.frames, stage.from, stage.to));
            const frame_counts counts = count_frames(session, 1000.0 / options.frame_rate);
            std::printf("   frames: sent %u, whole %u, shown %u, late %u, dropped %u (%u before the first shown), "
                        "not decoded %u; datagrams dropped %u, resent %u\n",
                        counts.sent, counts.assembled, counts.shown, counts.late, counts.dropped,
                        counts.dropped_at_start, counts.decode_failed, session.datagrams_dropped,
                        session.resends_answered);

            std::string missing;
            size_t listed = 0;
            for (const kr_media::frame_times& frame : session.frames)
                if (frame[frame_stage::presented] == 0 && listed++ < 8) {
                    // The stages it reached: arrived, whole, handed, decoded, converted.
                    missing += " " + std::to_string(frame.frame_id - session.first_frame_id) + "(";
                    for (size_t stage = 0; stage + 1 < kr_media::kFrameStages; ++stage)
                        missing += frame.at[stage] != 0 ? "awhdc"[stage] : '-';
                    missing += ")";
                }
            if (!missing.empty())
                std::printf("   not shown (frame numbers from 0, with the stages reached):%s%s\n", missing.c_str(),
                            listed > 8 ? " ..." : "");
            const percentiles end_to_end = stage_latency(session.frames, frame_stage::arrived, frame_stage::presented);
            std::printf("   goals:");
            if (rate == "20" && bench.loss == 0)
                std::printf(" CPU <= %.2f %s;", kCpuGoal, verdict(cpu_per_second <= kCpuGoal));
            if (bench.loss == 0) {
                std::printf(" p50 <= %.2f %s; p99 <= %.2f %s; none dropped %s", one_thread.frame_ms.p50 + kP50SlackMs,
                            verdict(end_to_end.p50 <= one_thread.frame_ms.p50 + kP50SlackMs),
                            one_thread.frame_ms.p99 + kP99SlackMs,
                            verdict(end_to_end.p99 <= one_thread.frame_ms.p99 + kP99SlackMs), verdict(counts.dropped == 0));
            } else if (bench.redundancy == 3) {
                std::printf(" every frame shown %s", verdict(counts.shown == counts.sent));
            } else {
                std::printf(" (none set)");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}
