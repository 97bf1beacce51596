#pragma once
// The video stream as the Player sees it: owns the video service, runs the "Video decode
// service" thread that feeds the decoder with the received frames, and offers one call per step
// that waits briefly for a new picture, draws it and moves the per-frame statistics into the
// session statistics. It also tunes how long that wait lasts.
//
// How the Player drives it: connect on the "Player initialization" thread; step once per step
// on the player thread while the services are connected; hasReceivedData from any thread;
// disconnect on the player thread (also from the destructor). connect and disconnect never run
// at the same time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "common/ring_notifier.h"
#include "frame_statistics_buffer.h"
#include "picture_wait_tuner.h"
#include "video/video_clock.h"
#include "video_host.h"
#include "video_output.h"
#include "video_service.h"

struct kr_video_draw_info;
namespace kr_media {
class frame_timeline;
}

class video_decoding_service {
public:
    // clock: the microsecond clock frames echo back and the monotonic clock of the tuning;
    // it outlives the service.
    video_decoding_service(video_host& host, std::unique_ptr<AbstractVideoOutput> output,
                           const AbstractVideoClock& clock,
                           frame_processor_settings frames = transport_v4::settings_from_environment());
    ~video_decoding_service();
    video_decoding_service(const video_decoding_service&) = delete;
    video_decoding_service& operator=(const video_decoding_service&) = delete;

    // "Player initialization" thread: opens the stream (the token serves as the stream id) and
    // starts both threads. Connected to the same endpoint, the running stream is kept; to another
    // host, port or stream id, the service disconnects first. Throws TransportException.
    void connect(const std::string& host, uint16_t port, uint32_t stream_id);
    // Player thread: stops and joins both threads. Bounded: no wait of either thread outlasts a
    // stop, except a decoder reset already under way, which the platform bounds.
    void disconnect();
    // Any thread: the video socket received a datagram.
    bool hasReceivedData() const { return video_.has_received_data(); }

    // Player thread, once per step: waits up to the tuned time-out for a picture; when one came,
    // draws it (info describes it) and sets decoded to whether the last frame fed produced one.
    // Returns whether a picture came.
    bool step(kr_video_draw_info* info, bool* decoded);

    int picture_wait_ms() const { return tuner_.timeout_ms(); }
    video_service& video() { return video_; }

private:
    void decode_thread_proc();
    void decode_frame(const video_frame_view& record);

    video_host& host_;
    std::unique_ptr<AbstractVideoOutput> output_;
    const AbstractVideoClock& clock_;
    video_service video_;
    frame_statistics_buffer statistics_;
    ring_notifier picture_notifier_{picture_wait_tuner::kMaxTimeoutMs};
    picture_wait_tuner tuner_;
    std::atomic<bool> last_decoded_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
    kr_media::frame_timeline* const timeline_;  // null unless the run records frame times
};
