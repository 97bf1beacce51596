#include "video_decoding_service.h"

#include "kr_context.h"
#include "logger/logger.h"
#include "media_timeline/frame_timeline.h"
#include "thread_monitor/thread_monitor_service.h"

namespace {
constexpr const char* kThreadName = "Video decode service";
}

video_decoding_service::video_decoding_service(video_host& host, std::unique_ptr<AbstractVideoOutput> output,
                                               const AbstractVideoClock& clock, frame_processor_settings frames)
    : host_(host),
      output_(std::move(output)),
      clock_(clock),
      video_(clock, frames),
      tuner_(clock.monotonic_nanoseconds()),
      timeline_(kr_media::active_frame_timeline())
{
}

video_decoding_service::~video_decoding_service()
{
    disconnect();
}

void video_decoding_service::connect(const std::string& host, uint16_t port, uint32_t stream_id)
{
    if (running_.load()) {
        if (video_.is_connected_to(host, port, stream_id))
            return;
        // A streams reconnect names a new endpoint: kept on the old one, the new endpoint would
        // never get the stream configuration and the picture would freeze.
        KR_LOG(KR_LOG_DEBUG, "VS: the video endpoint changed to %s:%u, reconnecting", host.c_str(),
               static_cast<unsigned>(port));
        disconnect();
    }
    video_.connect(host, port, stream_id, host_.videoStreamSettings());
    running_.store(true);
    thread_ = std::thread([this] { decode_thread_proc(); });
}

void video_decoding_service::disconnect()
{
    // The receiving thread first: its switch wait gives way to the stop, so it never waits on
    // a reader that is parked in a decoder reset.
    video_.disconnect();
    if (!thread_.joinable())
        return;
    // The session's media stop here: a run that records frame times gets its file now.
    kr_media::write_active_frame_timeline();
    running_.store(false);
    video_.wake_reader();
    try {
        thread_.join();
    } catch (const std::exception& error) {
        KR_LOG(KR_LOG_WARNING, "Failed to join thread: %s", error.what());
    }
}

void video_decoding_service::decode_thread_proc()
{
    std::shared_ptr<IThreadMonitor> monitor = ThreadMonitorService::instance()->registerThread(kThreadName);
    output_->set_decoding_active(true);
    video_frame_view record;
    while (running_.load()) {
        monitor->tick();
        if (!video_.take_frame(&record))
            continue;
        decode_frame(record);
        video_.release_frame();
    }
    output_->set_decoding_active(false);
}

void video_decoding_service::decode_frame(const video_frame_view& record)
{
    const uint32_t owed = video_.pending_switches();
    // A reset waits for the player thread; once a stop is asked for, that thread may be the
    // one joining us, so no new reset starts then.
    if (owed != 0 && running_.load()) {
        video_.acknowledge_switches(owed);
        if (!output_->reset_decoder())
            KR_LOG(KR_LOG_ERROR, "Failed to reset video decoder. Use only software decoder = %d", 0);
    }
    const video_frame_record_header& header = record.header;
    if (timeline_)
        timeline_->mark(kr_media::frame_stage::handed, header.frame_id);
    const uint64_t started = clock_.now_microseconds();
    const bool decoded = output_->decode(record.frame, header.frame_bytes);
    const uint64_t decode_time = clock_.now_microseconds() - started;
    if (timeline_ && decoded)
        timeline_->picture_decoded(header.frame_id);
    // Stored before the wake-up: the player thread reads it as soon as the picture is
    // signalled, and must see this frame's result, not the previous one's.
    last_decoded_.store(decoded);
    if (decoded)
        picture_notifier_.notify();

    const auto& words = header.statistics;
    video_frame_statistics frame;
    frame.decoded = decoded ? 1 : 0;
    frame.decode_time_us = decode_time;
    frame.frame_bytes = header.frame_bytes;
    frame.t0 = header.t0;
    for (const auto& [field, word] : kVideoCounterFields)
        frame.*field = words[word];
    frame.megabits_received = bits_to_float(words[15]);
    frame.server_delay = header.server_delay;
    frame.qp = header.qp;
    frame.frames_high_redundancy_in_use = words[16];
    frame.frames_high_redundancy_used = words[17];
    statistics_.add_frame_statistics(frame, record);

    video_.set_decode_result(decoded, header.frame_id);
}

bool video_decoding_service::step(kr_video_draw_info* info, bool* decoded)
{
    *decoded = false;
    const bool signalled = picture_notifier_.wait();
    video_statistics_sink& statistics = host_.videoStatistics();
    if (signalled) {
        *decoded = last_decoded_.load();
        output_->draw(info);
        statistics.updateDisplayedFrame(info != nullptr && info->new_picture != 0);
        if (info != nullptr)
            info->new_picture = 0;
    } else {
        statistics.updateDisplayedFrame(false);
    }
    if (statistics_.fill_player_statistics(statistics, clock_.now_microseconds()) &&
        tuner_.adjust(clock_.monotonic_nanoseconds(), statistics.averageInputLatencyMs(),
                      statistics.averageServerDelayMs(), statistics.averagePingMs()))
        picture_notifier_.set_timeout_milliseconds(tuner_.timeout_ms());
    return signalled;
}
