#pragma once
// The receiving side of the video chain: the "Video service" thread drives the network service,
// writes every frame that becomes ready into one of two video_data_buffer halves as a video
// frame record, starts a fresh half when the stream begins a new decoding run (the toggle bit
// changed) or an IDR frame makes the queued frames useless, and sends the stream configuration
// until the stream flows and the failed-to-decode reports.
//
// Threading: connect and disconnect run on the owner's thread (never concurrently with each
// other); the reader side (take_frame, release_frame, pending_switches, acknowledge_switches,
// set_decode_result) runs on the "Video decode service" thread; has_received_data on any thread.
// The two threads share the halves (one writer, one reader each) and the atomics below.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/ring_notifier.h"
#include "common/video_data_buffer.h"
#include "video_frame_record.h"
#include "video_network_service.h"

class video_service {
public:
    static constexpr uint32_t kHalfCapacity = 2097152;  // 2 MiB
    static constexpr uint32_t kHalfWrapLimit = 1572864; // records start below 1.5 MiB
    static constexpr int64_t kRecordWaitMs = 1000;
    static constexpr uint32_t kReopenPauseMs = 10;

    video_service(const AbstractVideoClock& clock, frame_processor_settings frames);
    ~video_service();
    video_service(const video_service&) = delete;
    video_service& operator=(const video_service&) = delete;

    // Opens the socket (TransportException when it cannot) and starts the thread; nothing when
    // running.
    void connect(const std::string& host, uint16_t port, uint32_t stream_id, const video_stream_settings& settings);
    // Stops and joins the thread and closes the socket; nothing when not running. Returns
    // promptly even while the thread waits for the reader to follow a switch.
    void disconnect();
    bool is_running() const { return running_.load(); }
    // Whether the service runs the stream of this endpoint. The owner's thread.
    bool is_connected_to(const std::string& host, uint16_t port, uint32_t stream_id) const
    {
        return running_.load() && network_.serves(host, port, stream_id);
    }

    // Reader side ----------------------------------------------------------------------------
    // The next record; when there is none, waits up to 1 s for one and answers false.
    bool take_frame(video_frame_view* view);
    // Consumes the record just taken.
    void release_frame();
    // Switches caused by a toggle change that still owe a decoder reset.
    uint32_t pending_switches() const;
    void acknowledge_switches(uint32_t count);
    // A frame the decoder could not turn into a picture is reported to the server with the
    // next ready frame.
    void set_decode_result(bool decoded, uint32_t frame_id);
    // Wakes a reader waiting in take_frame (its owner is stopping it).
    void wake_reader() { record_notifier_.notify(); }

    // Any thread.
    bool has_received_data() const { return network_.has_received_data(); }

    // The "Video service" thread's network side; tests look at it only while it is stopped.
    video_network_service& network() { return network_; }

private:
    static constexpr uint64_t kDecodeFailed = uint64_t{1} << 32;

    void service_thread_proc();
    void handle_ready_frames();
    // Writes the ready frame at position; false when the record does not fit the writer's half.
    bool write_video_data(size_t position);
    // Moves the writer to the other half once the reader has followed the previous switch;
    // false when the service stops first.
    bool video_buffer_switch();
    void handle_socket_failure();

    video_network_service network_;
    std::array<std::unique_ptr<video_data_buffer>, 2> halves_;
    std::atomic<uint32_t> writer_half_{0};
    uint32_t reader_half_ = 0;     // reader only
    uint32_t taken_size_ = 0;      // reader only: the record being read
    std::atomic<bool> switch_pending_{false};
    // Never zeroed while the threads run: their unsigned difference is what the reader owes.
    std::atomic<uint32_t> switches_made_{0};
    std::atomic<uint32_t> switches_acknowledged_{0};
    // kDecodeFailed | frame id while a decode failure waits to be reported, else 0; one atomic,
    // so a failure and its frame id are always taken together.
    std::atomic<uint64_t> pending_decode_failure_{0};
    uint8_t toggle_ = 0;
    bool send_initial_ = true;
    int last_logged_socket_error_ = 0;
    std::string last_reopen_failure_;
    ring_notifier record_notifier_{kRecordWaitMs};
    std::atomic<bool> running_{false};
    std::thread thread_;
};
