#include "media_path_session.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "client/common/ffmpeg/av_holders.h"
#include "v4_frame_packetizer.h"

namespace kr_media_path {

namespace {

using kr_media::frame_stage;
using kr_media::frame_times;

constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with the peers' packages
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

    // Runs in the sender's process; the exit status. Writes a byte to progress_fd when the
    // stream starts, and the figures to report_fd at the end.
    int run(int report_fd, int progress_fd)
    {
        if (!wait_for_requests())
            return 2;
        if (::write(progress_fd, "S", 1) != 1)
            return 3;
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
            constexpr uint8_t kResendRequestType = 6;
            if (size_t(length) < kFixed || buffer[1] != kResendRequestType)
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
// The client program and the input link's peer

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

// Nanoseconds on the CPU of each thread of the process, by thread id, with its name ("main" for
// the process's first thread, the client's UI thread).
std::map<int, std::pair<std::string, uint64_t>> thread_cpu_ns(pid_t process)
{
    std::map<int, std::pair<std::string, uint64_t>> threads;
    const std::string root = "/proc/" + std::to_string(process) + "/task";
    DIR* tasks = ::opendir(root.c_str());
    if (!tasks)
        return threads;
    while (dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string folder = root + "/" + entry->d_name;
        std::ifstream comm(folder + "/comm"), schedstat(folder + "/schedstat");
        std::string name;
        uint64_t on_cpu = 0;
        std::getline(comm, name);
        if (!(schedstat >> on_cpu) && !stat_cpu_ns(folder + "/stat", &on_cpu))
            continue;
        const int tid = std::atoi(entry->d_name);
        threads[tid] = {tid == process ? std::string("main") : name, on_cpu};
    }
    ::closedir(tasks);
    return threads;
}

std::vector<thread_time> cpu_between(const std::map<int, std::pair<std::string, uint64_t>>& before,
                                     const std::map<int, std::pair<std::string, uint64_t>>& after)
{
    std::vector<thread_time> threads;
    for (const auto& [tid, thread] : after) {
        const auto started = before.find(tid);
        const uint64_t base = started == before.end() ? 0 : started->second.second;
        threads.push_back({thread.first, double(thread.second - base) * 1e-9});
    }
    return threads;
}

// Starts the program from its argument vector (no shell) with the environment, its standard
// output and error going to output_fd; -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int output_fd)
{
    std::vector<char*> arguments, variables;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    for (const std::string& variable : environment)
        variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_fd, STDERR_FILENO);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// This process's environment with the given NAME=value entries in place of their namesakes and
// the named variables left out.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides,
                                          const std::vector<std::string>& removed = {})
{
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment = overrides;
    for (char** entry = environ; *entry; ++entry) {
        const std::string name = name_of(*entry);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const std::string& o) { return name_of(o) == name; });
        if (!replaced && std::find(removed.begin(), removed.end(), name) == removed.end())
            environment.emplace_back(*entry);
    }
    return environment;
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
    const uint64_t deadline = monotonic_ns() + uint64_t(seconds) * 1000000000u;
    for (;;) {
        const pid_t done = ::wait4(child, status, WNOHANG, usage);
        if (done == child)
            return true;
        if (done < 0 || monotonic_ns() > deadline) {
            ::kill(child, SIGKILL);
            ::wait4(child, status, 0, usage);
            return false;
        }
        ::usleep(20000);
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

namespace {

// The run's private folder and the children of one session; whatever is left running at the
// end is killed by its own pid, and the folder goes.
class session_run {
public:
    session_run()
    {
        char folder[] = "/tmp/kr_media_path.XXXXXX";
        if (::mkdtemp(folder))
            folder_ = folder;
    }
    ~session_run()
    {
        const std::vector<pid_t> left = children_;
        for (pid_t child : left)
            stop(child, SIGKILL, 5);
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int output_fd)
    {
        const pid_t child = spawn(argv, environment, output_fd);
        if (child > 0)
            children_.push_back(child);
        return child;
    }
    void adopt(pid_t child) { children_.push_back(child); }

    // Sends the signal and waits within the bound (then kills); true when it ended by itself.
    bool stop(pid_t child, int signal, int seconds, rusage* usage = nullptr)
    {
        const auto known = std::find(children_.begin(), children_.end(), child);
        if (known == children_.end())
            return false;
        children_.erase(known);
        ::kill(child, signal);
        int status = 0;
        rusage ignored{};
        return wait_child(child, seconds, &status, usage ? usage : &ignored);
    }

private:
    std::string folder_;
    std::vector<pid_t> children_;
};

// Reads lines from fd until one starts with the prefix; the rest of that line, or empty.
std::string wait_for_line(int fd, const std::string& prefix, int seconds)
{
    std::string text;
    const uint64_t deadline = monotonic_ns() + uint64_t(seconds) * 1000000000u;
    for (;;) {
        size_t line_start = 0;
        for (size_t end; (end = text.find('\n', line_start)) != std::string::npos; line_start = end + 1)
            if (text.compare(line_start, prefix.size(), prefix) == 0)
                return text.substr(line_start + prefix.size(), end - line_start - prefix.size());
        const uint64_t now = monotonic_ns();
        pollfd readable{fd, POLLIN, 0};
        if (now >= deadline || ::poll(&readable, 1, int((deadline - now) / 1000000u) + 1) <= 0)
            return {};
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            return {};
        text.append(buffer, size_t(got));
    }
}

// Waits within the bound for fd to become readable or to close; false on the bound.
bool wait_readable(int fd, int seconds)
{
    pollfd readable{fd, POLLIN, 0};
    return ::poll(&readable, 1, seconds * 1000) > 0;
}

// The RSA key pair of the run's encrypted links, made as the service's peers make theirs: the
// private key's path in the folder, and the modulus in the form the client's settings take.
std::string make_key_pair(session_run& run, const client_program& client, std::string* key_path)
{
    int output[2];
    if (::pipe(output) != 0)
        return {};
    const std::string script =
        "import sys\nfrom krpeer.keys import generate_key_pair\n"
        "path, _, modulus = generate_key_pair(sys.argv[1], 'service', bits=2048)\nprint(path)\nprint(modulus)\n";
    const pid_t child = run.start({kPython, "-c", script, run.folder()},
                                  environment_with({"PYTHONPATH=" + client.python_path}), output[1]);
    ::close(output[1]);
    const std::string text = child > 0 ? read_all(output[0], 60) : std::string();
    ::close(output[0]);
    if (child > 0)
        run.stop(child, 0, 5);
    std::istringstream lines(text);
    std::string modulus;
    std::getline(lines, *key_path);
    std::getline(lines, modulus);
    return modulus;
}

}  // namespace

session_result run_session(const media_stream& stream, const delivery_options& delivery, const client_program& client)
{
    session_result result;
    // Frame ids the server might start from, away from 0 and 1.
    result.first_frame_id = 1000;
    const int stream_seconds = stream.options.seconds;
    session_run run;
    std::string key_path;
    const std::string modulus = run.folder().empty() ? std::string() : make_key_pair(run, client, &key_path);
    if (modulus.empty()) {
        result.failure = "cannot make the run's folder or key pair";
        return result;
    }
    for (const char* folder : {"home", "config", "config/Korvane", "runtime"})
        ::mkdir(run.path(folder).c_str(), 0700);
    {
        std::ofstream settings(run.path("config/Korvane/settings.ini"));
        settings << "[Security]\n";
        for (const char* link : {"MANAGER", "GAME_SERVER", "INPUT"})
            settings << "KR_SECURITY_" << link << "_RSA_MODULUS=" << modulus << "\n";
        if (client.video_slices >= 0)
            settings << "[Graphics]\nKR_VIDEO_SLICES=" << client.video_slices << "\n";
    }

    // The input link's server, for as long as the session may last.
    int input_output[2];
    if (::pipe(input_output) != 0) {
        result.failure = "cannot make a pipe";
        return result;
    }
    const std::string session_limit = std::to_string(stream_seconds + kSessionSlackSeconds);
    const pid_t input_peer =
        run.start({kPython, client.peers + "/input_peer.py", "--private-key", key_path, "--work", session_limit,
                   "--timeout", session_limit, "--device-wait", session_limit},
                  environment_with({"PYTHONPATH=" + client.python_path, "PYTHONDONTWRITEBYTECODE=1"}), input_output[1]);
    ::close(input_output[1]);
    const std::string input_port = input_peer > 0 ? wait_for_line(input_output[0], "PORT ", 15) : std::string();
    if (input_port.empty()) {
        ::close(input_output[0]);
        result.failure = "the input link's peer did not start";
        return result;
    }

    uint16_t video_port = 0, audio_port = 0;
    const int video_fd = bound_udp_socket(&video_port);
    const int audio_fd = bound_udp_socket(&audio_port);
    int report[2] = {-1, -1}, progress[2] = {-1, -1};
    if (video_fd < 0 || audio_fd < 0 || ::pipe(report) != 0 || ::pipe(progress) != 0) {
        ::close(input_output[0]);
        result.failure = "cannot make the loopback sockets or pipes";
        return result;
    }
    stream_sender sender(stream, delivery, video_fd, audio_fd, result.first_frame_id);
    std::fflush(nullptr);
    const pid_t sender_pid = ::fork();
    if (sender_pid == 0) {
        // The progress pipe gets a byte when the stream starts and closes with the sender's exit.
        ::close(report[0]);
        ::close(progress[0]);
        ::close(input_output[0]);
        ::_exit(sender.run(report[1], progress[1]));
    }
    ::close(report[1]);
    ::close(progress[1]);
    ::close(video_fd);
    ::close(audio_fd);
    if (sender_pid < 0) {
        ::close(input_output[0]);
        result.failure = "cannot start the sender";
        return result;
    }
    run.adopt(sender_pid);

    const std::string timeline_path = run.path("timeline.txt");
    const int client_output = ::open(run.path("client.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string token = std::to_string(kStreamId);
    const pid_t client_pid = run.start(
        {client.program, "--host", "127.0.0.1", "--port-audio", std::to_string(audio_port), "--port-video",
         std::to_string(video_port), "--port-input", input_port, "--token-audio", std::to_string(kAudioToken),
         "--token-video", token, "--token-input", token},
        environment_with({"HOME=" + run.path("home"), "XDG_CONFIG_HOME=" + run.path("config"),
                          "XDG_RUNTIME_DIR=" + run.path("runtime"), "XDG_DATA_HOME=" + run.path("home"),
                          "XDG_CACHE_HOME=" + run.path("home"), "KR_MEDIA_TIMELINE_FILE=" + timeline_path,
                          "SDL_VIDEODRIVER=offscreen", "ALSOFT_DRIVERS=null",
                          // No GPU here: SDL's GL renderer would rasterise on the CPU (Mesa's
                          // llvmpipe, a thread per core), work a user's graphics card does. The
                          // software renderer's copy into the window stands in for the upload a
                          // GPU renderer makes.
                          "SDL_RENDER_DRIVER=software", "SDL_FRAMEBUFFER_ACCELERATION=0"},
                         {"DISPLAY", "WAYLAND_DISPLAY"}),
        client_output);
    if (client_output >= 0)
        ::close(client_output);

    // The measuring window: from the first frame sent to the sender's end.
    std::map<int, std::pair<std::string, uint64_t>> before, after;
    uint64_t window_start = 0;
    char started = 0;
    if (client_pid > 0 && wait_readable(progress[0], kRequestWaitMs / 1000 + 5) && ::read(progress[0], &started, 1) == 1) {
        before = thread_cpu_ns(client_pid);
        window_start = monotonic_ns();
        wait_readable(progress[0], stream_seconds + kSessionSlackSeconds);
        after = thread_cpu_ns(client_pid);
        result.window_seconds = double(monotonic_ns() - window_start) * 1e-9;
        result.threads = cpu_between(before, after);
        for (const thread_time& thread : result.threads)
            result.cpu_seconds += thread.cpu_seconds;
    }
    ::close(progress[0]);

    // Closing the window (SDL turns SIGINT into it) ends the session; the video service writes
    // the timeline when it stops.
    rusage client_usage{};
    const bool client_closed = client_pid > 0 && run.stop(client_pid, SIGINT, kSessionSlackSeconds, &client_usage);
    result.process_cpu_seconds = rusage_seconds(client_usage);
    const std::string sender_report = read_all(report[0], 5);
    ::close(report[0]);
    run.stop(sender_pid, 0, 5);
    run.stop(input_peer, SIGTERM, 5);
    ::close(input_output[0]);

    std::istringstream sender_fields(sender_report);
    sender_fields >> result.frames_sent >> result.datagrams_dropped >> result.resends_answered >> result.stream_seconds;
    for (uint64_t sent = 0; result.sent_ns.size() < result.frames_sent && sender_fields >> sent;)
        result.sent_ns.push_back(sent);
    result.frames = kr_media::frame_timeline::read(timeline_path);

    if (client_pid <= 0)
        result.failure = "cannot start " + client.program;
    else if (window_start == 0)
        result.failure = "the client never asked for both streams";
    else if (!client_closed)
        result.failure = "the client did not close within " + std::to_string(kSessionSlackSeconds) + " s";
    else if (result.frames.empty())
        result.failure = "the client wrote no frame timeline";
    if (!result.failure.empty()) {
        std::ifstream output(run.path("client.out"));
        std::string line, tail;
        while (std::getline(output, line))
            if (line.rfind("EE ", 0) == 0 || line.rfind("WW ", 0) == 0 || line.find("ERROR") != std::string::npos)
                tail = (tail + line + "\n").substr(tail.size() > 4000 ? tail.size() - 4000 : 0);
        result.failure += "\n" + tail;
    }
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
    uint32_t first_shown = session.frames_sent;
    for (const frame_times& frame : session.frames)
        if (frame[frame_stage::presented] != 0 && frame.frame_id >= session.first_frame_id)
            first_shown = std::min(first_shown, frame.frame_id - session.first_frame_id);
    counts.dropped_at_start = first_shown;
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
