#pragma once
// The video stream's network side: owns the UDP socket, passes every datagram to transport_v4,
// sends the reports its frame reports call for, measures the round trip from echoed report
// times and keeps, for the next video frame record, the frames that became ready and the
// figures collected since the last record.
//
// Threading: initialize runs on the caller of video_service::connect before the "Video service"
// thread starts; everything else runs on that thread, except has_received_data (any thread).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "video/transport_v4.h"
#include "video_host.h"
#include "video/video_report_sender.h"
#include "video_socket.h"

namespace kr_media {
class frame_timeline;
}

enum class video_step_result : int {
    failed = -1,             // not open, or the socket failed
    nothing = 0,
    datagram = 1,            // a datagram was processed, no frame became ready
    frames_ready = 2,
    consistent_timeout = 3,  // 100 empty polls in a row while streaming
};

// A frame that became ready in the last step.
struct ready_frame {
    uint32_t frame_id = 0;
    uint64_t t0 = 0;
    uint16_t server_delay = 0;
    uint8_t toggle_bit = 0;
    uint8_t qp = 0;
};

class video_network_service {
public:
    static constexpr size_t kDatagramBuffer = 2000;
    static constexpr int kWaitingPollMs = 500;
    static constexpr int kStreamingPollMs = 5;
    static constexpr uint32_t kConsistentTimeoutPolls = 100;
    // Each figure list keeps at most this many entries (the newest). Without a bound the lists
    // grow while no record is written, and a record that can never fit a half would stop the
    // video for good.
    static constexpr size_t kMaxFigures = 1024;

    video_network_service(const AbstractVideoClock& clock, frame_processor_settings frames);

    // Stores the endpoint and the settings and opens; nothing when already open. Throws
    // TransportException when the socket cannot be opened.
    void initialize(const std::string& host, uint16_t port, uint32_t stream_id, const video_stream_settings& settings);
    // Whether the last initialize named this endpoint.
    bool serves(const std::string& host, uint16_t port, uint32_t stream_id) const
    {
        return host == host_ && port == port_ && stream_id == stream_id_;
    }
    void open();
    void close();
    void reopen();
    bool is_open() const { return socket_.is_open(); }

    void set_waiting_mode();
    void set_streaming_mode();

    video_step_result step();
    int last_socket_error() const { return socket_.last_error(); }

    void send_stream_config();
    void send_failed_to_decode_frame_packet(uint32_t frame_id);

    // The frames of the last step, in event order.
    size_t ready_count() const { return ready_.size(); }
    const ready_frame& ready(size_t position) const { return ready_[position]; }
    // Deliverable bytes of a ready frame; 0 when out of range or no longer held.
    size_t frame_length(size_t position);
    size_t copy_frame(size_t position, uint8_t* destination, size_t length);
    bool frame_has_idr(uint32_t frame_id);

    // The figures since the last record; the writer clears them once it has written them.
    const std::vector<uint64_t>& latencies() const { return latencies_; }
    const std::vector<float>& lost_fractions() const { return lost_fractions_; }
    const std::vector<float>& data_lost_fractions() const { return data_lost_fractions_; }
    void clear_figures();

    const video_transport_statistics& statistics() const { return transport_.statistics(); }
    // Any thread: a datagram from the server has arrived since the service was created.
    bool has_received_data() const { return received_.load(std::memory_order_acquire); }
    uint16_t local_port() const { return socket_.local_port(); }
    const video_report_sender& reports() const { return sender_; }

private:
    // Sends what one frame report calls for; true when it made a frame ready.
    bool handle_report(const frame_report& report);
    void add_ready_frame(const frame_report& report);
    template <typename T>
    static void append_capped(std::vector<T>& list, T value);

    transport_v4 transport_;
    video_socket socket_;
    video_report_sender sender_;
    std::string host_;
    uint16_t port_ = 0;
    uint32_t stream_id_ = 0;
    video_stream_settings settings_;
    int poll_ms_ = kWaitingPollMs;
    bool streaming_ = false;
    uint32_t empty_polls_ = 0;
    std::vector<uint8_t> datagram_;
    std::vector<uint64_t> latencies_;
    std::vector<float> lost_fractions_;
    std::vector<float> data_lost_fractions_;
    std::vector<ready_frame> ready_;
    std::atomic<bool> received_{false};
    kr_media::frame_timeline* const timeline_;  // null unless the run records frame times
    uint64_t datagram_taken_ns_ = 0;            // with a timeline: when the datagram was taken
};
