#include "media_path_session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "audio/audio_service.h"
#include "client/video/rendering/abstract_graphics_context.h"
#include "client/common/ffmpeg/av_holders.h"
#include "desktop_player_window.h"
#include "kr_context.h"
#include "logger/logger.h"
#include "player/step/render_pacing.h"
#include "thread_monitor/thread_monitor_service.h"
#include "v4_frame_packetizer.h"
#include "video/services/video_decoding_service.h"
#include "video/services/video_output.h"
#include "video/video_clock.h"
#include "window/window.h"

namespace kr_media_path {

namespace {

using kr_media::frame_stage;
using kr_media::frame_times;

constexpr uint32_t kStreamId = 0x4B52;
constexpr int32_t kAudioToken = 0x2A17;
constexpr int kAudioSampleRate = 48000;
constexpr int kAudioFrameSamples = 1024;
// The sender waits this long for the client to ask for both streams.
constexpr int kRequestWaitMs = 15000;
// After the last frame the sender still answers resend requests for this long.
constexpr int kTailMs = 500;
// A session that has not ended this long after its stream's length has failed.
constexpr int kSessionSlackSeconds = 30;
// The share of datagrams that go after their successor when reordering.
constexpr double kReorderShare = 0.05;
// A frame's packets go out over this share (in per cent) of the frame interval.
constexpr uint64_t kFrameSpreadShare = 50;

uint64_t monotonic_ns()
{
    return kr_media::frame_timeline::now_ns();
}

double rusage_seconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return rusage_seconds(usage);
}

// ---------------------------------------------------------------------------------------------
// Loopback UDP

int bound_udp_socket(uint16_t* port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    const int buffer = 8 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

bool write_all(int fd, const std::string& text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t done = ::write(fd, text.data() + written, text.size() - written);
        if (done <= 0)
            return false;
        written += size_t(done);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The sender: the game server's video and audio endpoints

// The frame as the server cuts it: R = m redundancy packets in each of its FEC groups, where
// a group holds at most 256 packets of the frame's T = D + R.
v4_test_frame planned_frame(uint32_t frame_id, const std::vector<uint8_t>& unit, const delivery_options& delivery)
{
    v4_test_frame frame;
    frame.frame_id = frame_id;
    frame.bytes = unit;
    frame.packet_size = delivery.packet_size;
    const uint32_t data = uint32_t((unit.size() + delivery.packet_size - 1) / delivery.packet_size);
    uint32_t groups = ((data - 1) >> 8) + 1;
    for (;;) {
        const uint32_t total = data + groups * delivery.redundancy;
        const uint32_t needed = ((total - 1) >> 8) + 1;
        if (needed <= groups)
            break;
        groups = needed;
    }
    frame.redundancy = uint16_t(groups * delivery.redundancy);
    return frame;
}

class stream_sender {
public:
    stream_sender(const media_stream& stream, const delivery_options& delivery, int video_fd, int audio_fd,
                  uint32_t first_frame_id)
        : stream_(stream), delivery_(delivery), video_fd_(video_fd), audio_fd_(audio_fd),
          first_frame_id_(first_frame_id), random_(delivery.seed)
    {
        for (size_t i = 0; i < stream.video.size(); ++i) {
            frames_.push_back(planned_frame(first_frame_id + uint32_t(i), stream.video[i], delivery));
            packets_.push_back(v4_packetize(frames_.back(), 0, kStreamId).packets);
        }
    }

    // Runs in the sender's process; the exit status.
    int run(int report_fd)
    {
        if (!wait_for_requests())
            return 2;
        const uint64_t frame_interval = 1000000000u / uint64_t(stream_.options.frame_rate);
        const uint64_t audio_interval = uint64_t(kAudioFrameSamples) * 1000000000u / kAudioSampleRate;
        const uint64_t length = frame_interval * frames_.size();
        const uint64_t end = length + uint64_t(kTailMs) * 1000000u;
        const uint64_t start = monotonic_ns();
        size_t next_frame = 0, next_audio = 0;
        for (;;) {
            const uint64_t now = monotonic_ns() - start;
            if (!sending_.active() && next_frame < frames_.size() && next_frame * frame_interval <= now)
            {
                begin_frame(next_frame, next_frame * frame_interval);
                ++next_frame;
            }
            while (sending_.active() && sending_.due_ns(frame_interval) <= now)
                send_next_packet();
            while (next_audio < stream_.audio.size() && next_audio * audio_interval <= now &&
                   next_audio * audio_interval < length)
                send_audio(next_audio++);
            if (next_frame == frames_.size() && !sending_.active() && now > end)
                break;
            uint64_t next_due = end;
            if (sending_.active())
                next_due = std::min(next_due, sending_.due_ns(frame_interval));
            else if (next_frame < frames_.size())
                next_due = std::min(next_due, next_frame * frame_interval);
            if (next_audio < stream_.audio.size())
                next_due = std::min(next_due, next_audio * audio_interval);
            serve_reports(next_due > now ? next_due - now : 0);
        }
        const double seconds = double(monotonic_ns() - start) * 1e-9 - kTailMs * 1e-3;
        std::string report = std::to_string(frames_.size()) + ' ' + std::to_string(dropped_) + ' ' +
                             std::to_string(resends_) + ' ' + std::to_string(seconds) + '\n';
        for (uint64_t sent : last_sent_ns_)
            report += std::to_string(sent) + '\n';
        return write_all(report_fd, report) ? 0 : 3;
    }

private:
    bool wait_for_requests()
    {
        bool video = false, audio = false;
        const uint64_t deadline = monotonic_ns() + uint64_t(kRequestWaitMs) * 1000000u;
        while (!(video && audio) && monotonic_ns() < deadline) {
            pollfd fds[2] = {{video_fd_, POLLIN, 0}, {audio_fd_, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            uint8_t buffer[2048];
            if (fds[0].revents & POLLIN) {
                socklen_t length = sizeof(client_video_);
                if (::recvfrom(video_fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&client_video_),
                               &length) > 0)
                    video = true;
            }
            if (fds[1].revents & POLLIN) {
                socklen_t length = sizeof(client_audio_);
                if (::recvfrom(audio_fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&client_audio_),
                               &length) > 0)
                    audio = true;
            }
        }
        return video && audio;
    }

    // The frame's packets are numbered in index order and go out evenly over the first part of
    // the frame interval, as a pacing server sends them, so that resend requests for its early
    // losses are answered while the rest of it is still on its way. Reordering swaps the
    // sending order of neighbours, as a network that swapped them would deliver them.
    void begin_frame(size_t index, uint64_t started_ns)
    {
        std::vector<v4_datagram>& packets = packets_[index];
        sending_ = {index, started_ns, 0, {}, 0};
        sending_.order.resize(packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            v4_set_sequence(packets[i], uint16_t(sequence_ + i));
            sending_.order[i] = i;
        }
        sequence_ = uint16_t(sequence_ + packets.size());
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (size_t i = 0; delivery_.reorder && i + 1 < packets.size(); ++i)
            if (chance(random_) < kReorderShare)
                std::swap(sending_.order[i], sending_.order[i + 1]), ++i;
        const v4_test_frame& frame = frames_[index];
        const size_t data = (frame.bytes.size() + frame.packet_size - 1) / frame.packet_size;
        for (size_t position = 0; position < sending_.order.size(); ++position)
            if (sending_.order[position] < data)
                sending_.last_data_position = position;
    }

    void send_next_packet()
    {
        // The frame is whole with its last data packet (the redundancy after it is not needed
        // without loss). Taken before the send: the client may take it before sendto returns.
        if (sending_.sent == sending_.last_data_position)
            last_sent_ns_.push_back(monotonic_ns());
        send_or_drop(packets_[sending_.frame][sending_.order[sending_.sent++]]);
    }

    void send_or_drop(const v4_datagram& datagram)
    {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (delivery_.loss > 0 && chance(random_) < delivery_.loss) {
            ++dropped_;
            return;
        }
        ::sendto(video_fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&client_video_),
                 sizeof(client_video_));
    }

    void send_audio(size_t index)
    {
        const std::vector<uint8_t>& payload = stream_.audio[index];
        std::vector<uint8_t> datagram(8 + payload.size());
        const int32_t sequence = int32_t(index + 1);
        for (int i = 0; i < 4; ++i) {
            datagram[i] = uint8_t(uint32_t(sequence) >> (8 * i));
            datagram[4 + i] = uint8_t(uint32_t(kAudioToken) >> (8 * i));
        }
        std::copy(payload.begin(), payload.end(), datagram.begin() + 8);
        ::sendto(audio_fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&client_audio_),
                 sizeof(client_audio_));
    }

    // Reads the client's reports for up to wait_ns and answers resend requests: a header of
    // 10 bytes (version, type, length, sequence, stream id), then the frame id (u32), the send
    // time (u64), the lost fraction (f64), the index count (u16) and the indexes (u16 each), all
    // little-endian.
    void serve_reports(uint64_t wait_ns)
    {
        pollfd fds[2] = {{video_fd_, POLLIN, 0}, {audio_fd_, POLLIN, 0}};
        const timespec wait{time_t(wait_ns / 1000000000u), long(wait_ns % 1000000000u)};
        if (::ppoll(fds, 2, &wait, nullptr) <= 0)
            return;
        uint8_t buffer[65536];
        if (fds[1].revents & POLLIN)
            (void)::recv(audio_fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (!(fds[0].revents & POLLIN))
            return;
        for (;;) {
            const ssize_t length = ::recv(video_fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (length <= 0)
                return;
            constexpr size_t kFixed = 32;
            if (size_t(length) < kFixed || buffer[1] != V4_RESEND_REQUEST)
                continue;
            const auto u16 = [&](size_t at) { return uint16_t(buffer[at] | buffer[at + 1] << 8); };
            const uint32_t frame_id = uint32_t(buffer[10]) | uint32_t(buffer[11]) << 8 | uint32_t(buffer[12]) << 16 |
                                      uint32_t(buffer[13]) << 24;
            const size_t count = u16(30);
            if (kFixed + 2 * count > size_t(length) || frame_id < first_frame_id_ ||
                frame_id - first_frame_id_ >= frames_.size())
                continue;
            const v4_test_frame& frame = frames_[frame_id - first_frame_id_];
            const size_t data = (frame.bytes.size() + frame.packet_size - 1) / frame.packet_size;
            for (size_t i = 0; i < count; ++i) {
                const uint16_t index = u16(kFixed + 2 * i);
                if (index >= data)
                    continue;
                // Resent packets number apart: the type 1 numbering tells the client's loss
                // tracking what went missing and must stay gap-free apart from real losses.
                v4_datagram resent = v4_resent_packet(frame, index, resend_sequence_++, kStreamId);
                ::sendto(video_fd_, resent.data(), resent.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&client_video_), sizeof(client_video_));
                ++resends_;
            }
        }
    }

    const media_stream& stream_;
    const delivery_options delivery_;
    const int video_fd_;
    const int audio_fd_;
    const uint32_t first_frame_id_;
    std::mt19937 random_;
    std::vector<v4_test_frame> frames_;
    std::vector<std::vector<v4_datagram>> packets_;
    sockaddr_in client_video_{};
    sockaddr_in client_audio_{};
    // The frame whose packets are going out.
    struct frame_sending {
        size_t frame = 0;
        uint64_t started_ns = 0;  // from the stream's start
        size_t sent = 0;
        std::vector<size_t> order;  // packet indexes in sending order
        size_t last_data_position = 0;  // in order

        bool active() const { return sent < order.size(); }
        uint64_t due_ns(uint64_t frame_interval) const
        {
            return started_ns + frame_interval * kFrameSpreadShare / 100 * sent / order.size();
        }
    };

    frame_sending sending_;
    std::vector<uint64_t> last_sent_ns_;  // by frame: when its last data packet went out
    uint16_t sequence_ = 1;
    uint16_t resend_sequence_ = 1;
    uint32_t dropped_ = 0;
    uint32_t resends_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The client: the media services over the real platform context, driven in the Player's order

// The session statistics are not under test: the sink takes them and gives neutral averages.
class bench_video_host final : public video_host, private video_statistics_sink {
public:
    video_stream_settings videoStreamSettings() const override { return {}; }
    video_statistics_sink& videoStatistics() override { return *this; }

private:
    void updateDisplayedFrame(bool) override {}
    void updateFrameStatistics(const video_frame_statistics&) override {}
    void updateFrameDecodeTime(uint64_t) override {}
    void updateFrameQp(uint16_t) override {}
    void updateVideoPacketCounters(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    void updateVideoNetworkLatency(const int64_t*, size_t) override {}
    void updateVideoAndRedundancyPacketsLostPercents(const float*, size_t) override {}
    void updateVideoPacketsLostPercents(const float*, size_t) override {}
    uint32_t averageInputLatencyMs() const override { return 0; }
    uint32_t averageServerDelayMs() const override { return 0; }
    uint32_t averagePingMs() const override { return 0; }
};

// User and system time from a task's stat file (clock ticks), for kernels without schedstat.
bool stat_cpu_ns(const std::string& path, uint64_t* on_cpu)
{
    std::ifstream stat(path);
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The name in parentheses may hold spaces: the fields after it are counted from its end.
    const size_t name_end = line.rfind(')');
    if (name_end == std::string::npos)
        return false;
    std::istringstream fields(line.substr(name_end + 1));
    std::string field;
    uint64_t user = 0, system = 0;
    for (int index = 3; index <= 13; ++index)  // state .. cmajflt
        fields >> field;
    if (!(fields >> user >> system))
        return false;
    *on_cpu = (user + system) * 1000000000u / uint64_t(::sysconf(_SC_CLK_TCK));
    return true;
}

// Nanoseconds on the CPU of each of this process's threads, by thread id, with its name.
std::map<int, std::pair<std::string, uint64_t>> thread_cpu_ns()
{
    std::map<int, std::pair<std::string, uint64_t>> threads;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return threads;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(folder + "/comm"), schedstat(folder + "/schedstat");
        std::string name;
        uint64_t on_cpu = 0;
        std::getline(comm, name);
        if (!(schedstat >> on_cpu) && !stat_cpu_ns(folder + "/stat", &on_cpu))
            continue;
        const int tid = std::atoi(entry->d_name);
        threads[tid] = {tid == ::getpid() ? std::string("main") : name, on_cpu};
    }
    ::closedir(tasks);
    return threads;
}

struct client_outcome {
    std::string failure;
    double window_seconds = 0;  // from the connect to the sender's end
    uint32_t audio_packets_played = 0;
    std::vector<thread_time> threads;
};

// The player thread: the context, the services and the step loop, as the program runs them.
void run_player(kr_window_handle player_window, uint16_t video_port, uint16_t audio_port, int sender_done_fd,
                std::atomic<bool>& finished, client_outcome& outcome, int stream_seconds)
{
    const std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread("Player");
    kr_context context{};
    if (kr_context_create(&context, nullptr, player_window) != KR_CONTEXT_OK) {
        outcome.failure = "the platform context could not be created";
        kr_context_destroy(&context);
        finished = true;
        return;
    }
    SystemVideoClock clock;
    bench_video_host host;
    {
        video_decoding_service video(host, std::make_unique<context_video_output>(&context), clock);
        AudioService audio;
        try {
            video.connect("127.0.0.1", video_port, kStreamId);
            audio.connect("127.0.0.1", audio_port, kAudioToken);
        } catch (const std::exception& failure) {
            outcome.failure = std::string("cannot connect the media services: ") + failure.what();
        }
        const auto before = thread_cpu_ns();
        const uint64_t window_start = monotonic_ns();
        InterruptibleSleep sleep;
        RenderPacing pacing(sleep);
        bool render = true;
        uint64_t last_step = monotonic_ns();
        const uint64_t deadline = monotonic_ns() + uint64_t(stream_seconds + kSessionSlackSeconds) * 1000000000u;
        while (outcome.failure.empty()) {
            monitor->tick();
            context.graphics_context->BeginFrame(render);
            kr_video_draw_info info{};
            bool decoded = false;
            render = video.step(&info, &decoded);
            const uint8_t* payload = nullptr;
            int size = 0;
            while (audio.lockPacket(&payload, &size)) {
                if (kr_context_play_audio(&context, payload, uint32_t(size)) == KR_CONTEXT_OK)
                    ++outcome.audio_packets_played;
                audio.unlockPacket();
            }
            const uint64_t now = monotonic_ns();
            const RenderPacing::Frame frame = pacing.next(double(now - last_step) * 1e-9, false, render);
            last_step = now;
            if (frame.redraw_last_picture) {
                kr_context_draw_video_surface(&context);
                render = true;
            }
            if (render)
                context.graphics_context->Display();
            pollfd sender_done{sender_done_fd, POLLIN, 0};
            if (::poll(&sender_done, 1, 0) > 0)
                break;
            if (now > deadline) {
                outcome.failure = "the sender did not finish in time";
                break;
            }
        }
        const auto after = thread_cpu_ns();
        outcome.window_seconds = double(monotonic_ns() - window_start) * 1e-9;
        for (const auto& [tid, thread] : after) {
            const auto started = before.find(tid);
            const uint64_t base = started == before.end() ? 0 : started->second.second;
            outcome.threads.push_back({thread.first, double(thread.second - base) * 1e-9});
        }
        audio.disconnect();
        video.disconnect();  // writes the timeline
    }
    kr_context_destroy(&context);
    finished = true;
}

// The client process's body; its exit status. Writes "<audio packets> <window seconds> <thread
// count>", one "<cpu seconds> <name>" line per thread and "OK" or the failure to report_fd.
int run_client(uint16_t video_port, uint16_t audio_port, int sender_done_fd, int report_fd, int stream_seconds)
{
    // The client's log only when asked for: the logger's thread is not part of the path.
    if (const char* log = std::getenv("KR_MEDIA_PATH_LOG"))
        korvane_log_add_file_sink(KR_LOG_DEBUG, log);
    if (!kr_window::initialize())
        return 4;
    client_outcome outcome;
    {
        DesktopPlayerWindow window("en", false, false);
        if (!window.created())
            return 5;
        std::atomic<bool> finished{false};
        std::thread player([&] {
            run_player(window.playerWindow(), video_port, audio_port, sender_done_fd, finished, outcome, stream_seconds);
        });
        // The UI thread's loop as the program runs it: events, then the newest presented frame.
        while (!finished.load()) {
            window.processMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        player.join();
    }
    kr_window::shutdown();
    std::ostringstream report;
    report << outcome.audio_packets_played << ' ' << outcome.window_seconds << ' ' << outcome.threads.size() << '\n';
    for (const thread_time& thread : outcome.threads)
        report << thread.cpu_seconds << ' ' << thread.name << '\n';
    report << (outcome.failure.empty() ? "OK" : outcome.failure) << '\n';
    return write_all(report_fd, report.str()) ? 0 : 3;
}

// Everything the other end writes until it closes, or what came within the bound.
std::string read_all(int fd, int seconds)
{
    std::string text;
    char buffer[4096];
    const uint64_t deadline = monotonic_ns() + uint64_t(seconds) * 1000000000u;
    for (;;) {
        const uint64_t now = monotonic_ns();
        pollfd readable{fd, POLLIN, 0};
        if (now >= deadline || ::poll(&readable, 1, int((deadline - now) / 1000000u) + 1) <= 0)
            return text;
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            return text;
        text.append(buffer, size_t(got));
    }
}

// Waits for the child within the bound, killing it past that; its status and resource use.
bool wait_child(pid_t child, int seconds, int* status, rusage* usage)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const pid_t done = ::wait4(child, status, WNOHANG, usage);
        if (done == child)
            return true;
        if (done < 0 || std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::wait4(child, status, 0, usage);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

media_stream make_stream(const stream_options& options)
{
    media_stream stream;
    stream.options = options;
    kr_media_test::h264_stream_options video;
    video.width = options.width;
    video.height = options.height;
    video.frames = options.frame_rate * options.seconds;
    video.frame_rate = options.frame_rate;
    video.bit_rate = options.bit_rate;
    video.slices = options.slices;
    video.noise = 12;  // texture, so the bits go into residuals as in a game picture
    video.preset = "veryfast";
    video.encoder_threads = options.encoder_threads;
    video.key_frame_interval = options.frame_rate * options.key_frame_seconds;
    stream.video = kr_media_test::encode_h264(video);

    kr_media_test::aac_stream_options audio;
    audio.frames = options.seconds * kAudioSampleRate / kAudioFrameSamples + 1;
    stream.audio = kr_media_test::encode_aac_adts(audio);
    return stream;
}

session_result run_session(const media_stream& stream, const delivery_options& delivery)
{
    session_result result;
    // Frame ids the server might start from, away from 0 and 1.
    result.first_frame_id = 1000;
    uint16_t video_port = 0, audio_port = 0;
    const int video_fd = bound_udp_socket(&video_port);
    const int audio_fd = bound_udp_socket(&audio_port);
    int sender_pipe[2] = {-1, -1}, client_pipe[2] = {-1, -1}, done_pipe[2] = {-1, -1};
    char timeline_path[] = "/tmp/kr_media_path_XXXXXX";
    const int timeline_fd = ::mkstemp(timeline_path);
    if (video_fd < 0 || audio_fd < 0 || timeline_fd < 0 || ::pipe(sender_pipe) != 0 || ::pipe(client_pipe) != 0 ||
        ::pipe(done_pipe) != 0) {
        result.failure = "cannot make the loopback sockets, pipes or timeline file";
        return result;
    }
    ::close(timeline_fd);

    stream_sender sender(stream, delivery, video_fd, audio_fd, result.first_frame_id);
    std::fflush(nullptr);
    const pid_t sender_pid = ::fork();
    if (sender_pid < 0) {
        result.failure = "cannot start the sender";
        return result;
    }
    if (sender_pid == 0) {
        // The done pipe's write end closes with the sender's exit: that is how the client
        // learns that the stream is over.
        ::close(sender_pipe[0]);
        ::close(done_pipe[0]);
        ::_exit(sender.run(sender_pipe[1]));
    }
    ::close(sender_pipe[1]);
    ::close(done_pipe[1]);
    ::close(video_fd);
    ::close(audio_fd);

    const int stream_seconds = stream.options.seconds;
    const pid_t client_pid = ::fork();
    if (client_pid < 0) {
        ::kill(sender_pid, SIGKILL);
        int status = 0;
        ::waitpid(sender_pid, &status, 0);
        result.failure = "cannot start the client";
        return result;
    }
    if (client_pid == 0) {
        ::close(client_pipe[0]);
        ::setenv("KR_MEDIA_TIMELINE_FILE", timeline_path, 1);
        ::setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ::setenv("ALSOFT_DRIVERS", "null", 0);
        // No GPU here: SDL's GL renderer would rasterise on the CPU (Mesa's llvmpipe, a thread
        // per core), work a user's graphics card does. The software renderer's copy into the
        // window stands in for the upload a GPU renderer makes.
        ::setenv("SDL_RENDER_DRIVER", "software", 0);
        ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);  // nor behind the window's own surface
        ::_exit(run_client(video_port, audio_port, done_pipe[0], client_pipe[1], stream_seconds));
    }
    ::close(client_pipe[1]);
    ::close(done_pipe[0]);

    int client_status = 0, sender_status = 0;
    rusage client_usage{}, sender_usage{};
    const std::string client_report = read_all(client_pipe[0], stream_seconds + kSessionSlackSeconds);
    ::close(client_pipe[0]);
    const bool client_ended = wait_child(client_pid, stream_seconds + kSessionSlackSeconds, &client_status, &client_usage);
    const std::string sender_report = read_all(sender_pipe[0], 5);
    ::close(sender_pipe[0]);
    wait_child(sender_pid, 5, &sender_status, &sender_usage);

    std::istringstream sender_fields(sender_report);
    sender_fields >> result.frames_sent >> result.datagrams_dropped >> result.resends_answered >> result.stream_seconds;
    for (uint64_t sent = 0; result.sent_ns.size() < result.frames_sent && sender_fields >> sent;)
        result.sent_ns.push_back(sent);
    std::istringstream client_fields(client_report);
    size_t thread_count = 0;
    client_fields >> result.audio_packets_played >> result.window_seconds >> thread_count;
    for (size_t i = 0; i < thread_count && client_fields; ++i) {
        thread_time thread;
        client_fields >> thread.cpu_seconds >> std::ws;
        std::getline(client_fields, thread.name);
        result.threads.push_back(thread);
    }
    std::string verdict;
    std::getline(client_fields >> std::ws, verdict);
    result.process_cpu_seconds = rusage_seconds(client_usage);
    for (const thread_time& thread : result.threads)
        result.cpu_seconds += thread.cpu_seconds;
    result.frames = kr_media::frame_timeline::read(timeline_path);
    ::unlink(timeline_path);

    if (!client_ended || !WIFEXITED(client_status) || WEXITSTATUS(client_status) != 0)
        result.failure = "the client process failed (status " + std::to_string(client_status) + ")";
    else if (verdict != "OK")
        result.failure = verdict;
    else if (result.frames_sent == 0)
        result.failure = "the sender sent nothing (the client never asked for both streams)";
    return result;
}

frame_counts count_frames(const session_result& session, double frame_interval_ms)
{
    frame_counts counts;
    counts.sent = session.frames_sent;
    for (const frame_times& frame : session.frames) {
        if (frame.frame_id < session.first_frame_id || frame.frame_id - session.first_frame_id >= session.frames_sent)
            continue;
        if (frame[frame_stage::assembled] != 0)
            ++counts.assembled;
        if (frame[frame_stage::handed] != 0 && frame[frame_stage::decoded] == 0)
            ++counts.decode_failed;
        if (frame[frame_stage::presented] != 0) {
            ++counts.shown;
            const double latency_ms = double(frame[frame_stage::presented] - frame[frame_stage::arrived]) * 1e-6;
            if (latency_ms > frame_interval_ms)
                ++counts.late;
        }
    }
    counts.dropped = counts.sent - std::min(counts.sent, counts.shown);
    return counts;
}

namespace {

percentiles summarise(std::vector<double> values)
{
    percentiles result;
    result.count = values.size();
    if (values.empty())
        return result;
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) { return values[std::min(values.size() - 1, size_t(share * double(values.size())))]; };
    result.p50 = at(0.50);
    result.p99 = at(0.99);
    result.max = values.back();
    return result;
}

}  // namespace

percentiles stage_latency(const std::vector<frame_times>& frames, frame_stage from, frame_stage to)
{
    std::vector<double> values;
    for (const frame_times& frame : frames)
        if (frame[from] != 0 && frame[to] != 0 && frame[to] >= frame[from])
            values.push_back(double(frame[to] - frame[from]) * 1e-6);
    return summarise(std::move(values));
}

percentiles receive_latency(const session_result& session)
{
    std::vector<double> values;
    for (const frame_times& frame : session.frames) {
        const size_t index = frame.frame_id - session.first_frame_id;
        if (frame.frame_id < session.first_frame_id || index >= session.sent_ns.size() ||
            frame[frame_stage::arrived] < session.sent_ns[index])
            continue;
        values.push_back(double(frame[frame_stage::arrived] - session.sent_ns[index]) * 1e-6);
    }
    return summarise(std::move(values));
}

reference_decode decode_reference(const media_stream& stream, int threads)
{
    reference_decode result;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    av_codec_context_ptr context(avcodec_alloc_context3(codec));
    av_frame_ptr picture(av_frame_alloc());
    if (!codec || !context || !picture)
        return result;
    context->thread_count = threads;
    context->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        return result;
    std::vector<av_packet_ptr> packets;
    for (const std::vector<uint8_t>& unit : stream.video) {
        av_packet_ptr packet(av_packet_alloc());
        if (av_new_packet(packet.get(), int(unit.size())) < 0)
            return result;
        std::memcpy(packet->data, unit.data(), unit.size());
        packets.push_back(std::move(packet));
    }
    std::vector<double> times;
    const double cpu_before = process_cpu_seconds();
    for (const av_packet_ptr& packet : packets) {
        const uint64_t started = monotonic_ns();
        if (avcodec_send_packet(context.get(), packet.get()) < 0 || avcodec_receive_frame(context.get(), picture.get()) < 0)
            return result;
        times.push_back(double(monotonic_ns() - started) * 1e-6);
    }
    const double cpu = process_cpu_seconds() - cpu_before;
    result.frame_ms = summarise(std::move(times));
    result.cpu_per_stream_second = cpu * stream.options.frame_rate / double(stream.video.size());
    result.ok = true;
    return result;
}

}  // namespace kr_media_path
