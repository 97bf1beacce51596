#pragma once
// The session's measurement store. Every feed and commit() run on the step thread; the only
// data shared with another thread is the upload ring inside kibana_statistics.
// commit() logs a statistics block every 5 s, forms per-second values every 1 s and queues
// an upload record every 30 s, all on the statistics clock, which tests may replace.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "player/statistics/frame_statistics.h"
#include "player/statistics/kibana_statistics.h"
#include "restapi/kibana_statistics_record.h"
#include "player/statistics/sliding_window_statistic.h"

namespace jx::network::protocol {
class InputStats;
}

// Delta of a cumulative counter; a value below the last one means the counter restarted, and
// then counts whole.
template <typename T>
class CumulativeCounter {
public:
    T delta(T value)
    {
        const T change = value >= last_ ? value - last_ : value;
        last_ = value;
        return change;
    }
    T last() const { return last_; }

private:
    T last_ = T{};
};

struct StatisticsClocks {
    std::function<uint64_t()> monotonic_ms;        // the statistics clock
    std::function<uint64_t()> wall_ms_since_1601;  // the upload records' timestamps

    static StatisticsClocks system();
};

class PlayerStatistics {
public:
    using CountWindow = SlidingWindowStatistic<uint32_t>;
    using ShareWindow = SlidingWindowStatistic<float>;

    static constexpr uint64_t kLogPeriodMs = 5000;
    static constexpr uint64_t kPerSecondPeriodMs = 1000;
    static constexpr uint64_t kRecordPeriodMs = 30000;

    struct Windows {
        CountWindow video_bytes;
        CountWindow video_packets, lost_video_packets, restored_video_packets, restored_by_resend_packets;
        CountWindow video_and_redundancy_packets, lost_video_and_redundancy_packets;
        ShareWindow lost_video_and_redundancy_share{ShareWindow::kAll};
        ShareWindow lost_video_share{ShareWindow::kAll};
        CountWindow frames, not_collected_frames, ready_incomplete_frames, failed_frames;
        CountWindow frames_with_losses, frames_with_video_losses;
        CountWindow decode_time{CountWindow::kAll};
        CountWindow ping{CountWindow::kAll};
        CountWindow input_latency{CountWindow::kAll};
        CountWindow audio_bytes, audio_packets, audio_late_packets, audio_lost_packets;
        CountWindow input_flush_interval{CountWindow::kAll};
        CountWindow input_bytes, input_messages;
        CountWindow feedback_messages, feedback_events, feedback_lost_messages, feedback_lost_events,
            feedback_reordered_messages;
        CountWindow server_delay{CountWindow::kAll};
        ShareWindow received_megabits;
        CountWindow qp{CountWindow::kAll};

        // Drops the samples older than the window from every window.
        void expire(uint64_t now_ms);
    };

    // The values of the last per-second update.
    struct PerSecond {
        float stream_frames = 0;            // S
        float collected_frames = 0;         // C
        float decoded_frames = 0;           // D
        float unique_displayed_frames = 0;  // U
        float displayed_frames = 0;
        float frame_samples = 0;            // TD
        float network_bitrate_mbps = 0;
        float video_bitrate_mbps = 0;
        float audio_bitrate_kbps = 0;
        float input_bitrate_kbps = 0;
    };

    explicit PlayerStatistics(StatisticsClocks clocks = StatisticsClocks::system());

    // Feeds (step thread).
    // elapsed_seconds: the step's delta; above 1 s it is logged and cut to 1 s for the caller.
    void updateFrame(double& elapsed_seconds);
    void updateDisplayedFrame(bool new_picture);
    void updateFrameStatistics(const frame_statistics& sample);
    // Microseconds between a frame sample's reference time and its processing.
    void updateFrameDecodeTime(uint64_t latency_us);
    // The frame's server delay in ms.
    void updateFrameQp(uint16_t server_delay_ms);
    // byte_length / 8 latency samples in microseconds.
    void updateVideoNetworkLatency(const int64_t* samples_us, size_t byte_length);
    // byte_length / 4 loss fractions (0 to 1).
    void updateVideoAndRedundancyPacketsLostPercents(const float* fractions, size_t byte_length);
    void updateVideoPacketsLostPercents(const float* fractions, size_t byte_length);
    // bytes in the period, then six cumulative counters.
    void updateVideoPacketCounters(uint32_t bytes, uint32_t video_packets, uint32_t lost_video_packets,
                                   uint32_t restored_video_packets, uint32_t restored_by_resend_packets,
                                   uint32_t video_and_redundancy_packets, uint32_t lost_video_and_redundancy_packets);
    // The audio service's cumulative counters.
    void updateAudioCounters(uint32_t bytes, uint32_t packets, uint32_t lost, uint32_t late);
    void updateInputFeedback(const jx::network::protocol::InputStats& stats);
    void updateInputFlushCounts(uint32_t bytes, uint32_t messages);
    void updateInputFlushInterval(uint64_t interval_us);
    void setDecoderType(int32_t decoder_type);
    // Cut to 19 characters.
    void setServerIp(const char* address);
    void setSessionId(int64_t session_id);
    void setUserId(int64_t user_id);
    void setDebugInfo(bool enabled) { debug_info_ = enabled; }

    // Once per step, after the feeds.
    void commit();

    // Step thread.
    const Windows& windows() const { return windows_; }
    const PerSecond& per_second() const { return per_second_; }
    const kibana_statistics_record& record() const { return record_; }
    uint64_t now_ms() const { return now_ms_; }
    // The owner starts and stops the upload thread with it.
    kibana_statistics& uploader() { return uploader_; }

private:
    struct LossShareTotals {
        float* sum;
        float* minimum;
        float* maximum;
        uint32_t* count;
    };
    void add_loss_shares(const float* fractions, size_t byte_length, ShareWindow& window, LossShareTotals totals);
    void log_block();
    void queue_record();
    void update_per_second();
    void clear_record_aggregates();

    StatisticsClocks clocks_;
    uint64_t now_ms_;
    uint64_t last_log_ms_;
    uint64_t last_per_second_ms_;
    uint64_t record_deadline_ms_ = 0;  // set at the first commit
    bool record_deadline_set_ = false;

    // Since the last per-second update.
    static constexpr uint64_t kNoMinimum = 1000000000;
    uint64_t step_interval_min_ms_ = kNoMinimum, step_interval_max_ms_ = 0;
    uint64_t decoded_interval_min_ms_ = kNoMinimum, decoded_interval_max_ms_ = 0;
    uint64_t last_decoded_ms_ = 0;
    bool decoded_before_ = false;
    uint32_t stream_frames_ = 0, not_collected_excess_ = 0, decoded_frames_ = 0, unique_displayed_ = 0,
             displayed_ = 0, frame_samples_ = 0;
    PerSecond per_second_;

    Windows windows_;
    CumulativeCounter<uint32_t> frames_, not_collected_, ready_incomplete_, with_losses_, with_video_losses_;
    CumulativeCounter<float> received_megabits_;
    CumulativeCounter<uint32_t> high_redundancy_, collected_high_redundancy_;
    // The all-time video packet counters are the last values of these.
    CumulativeCounter<uint32_t> video_packets_, lost_video_packets_, restored_video_packets_,
        restored_by_resend_packets_, video_and_redundancy_packets_, lost_video_and_redundancy_packets_;
    CumulativeCounter<uint32_t> audio_bytes_, audio_packets_, audio_lost_, audio_late_;

    bool debug_info_ = false;
    kibana_statistics_record record_{};
    kibana_statistics uploader_;
};
