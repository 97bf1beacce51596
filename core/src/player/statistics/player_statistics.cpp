/*
 * Collects frame samples, packet counters and latencies and turns them into a periodic log block,
 * per-second figures and a record queued for upload. updateFrame reads the clock once, and the
 * samples that follow are stamped with that time, so it belongs at the start of a step. commit
 * belongs at the end: it expires the sliding windows and then serves whichever periods have run
 * out. Cumulative inputs are first reduced to their growth, which then feeds the windows and, for
 * many of them, the record.
 */
#include "player/statistics/player_statistics.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>

#include "common/thread.h"
#include "logger/logger.h"
#include "network.pb.h"

namespace {

// Milliseconds from 1601-01-01 (the file-time epoch) to 1970-01-01.
constexpr uint64_t kUnixEpochSince1601Ms = 11644473600000ULL;
// Equal to 1000 seconds. A latency above it is logged and left out of the statistics.
constexpr uint64_t kSuspiciousLatencyMs = 1000000;
// In percent, so it corresponds to a fraction of 0.0001, or one packet in ten thousand.
constexpr float kSmallestLossPercent = 0.01f;

// Gives a percentage, for example 3 of 200 is 1.5. A zero whole gives 0, so the log shows no NaN
// or infinity before the first packets arrive.
double share(double part, double whole)
{
    return whole != 0 ? part / whole * 100.0 : 0.0;
}

// Narrows a window's 64-bit sum to match %u in the log formats. Only the low 32 bits are kept.
unsigned as_unsigned(uint64_t value)
{
    return static_cast<unsigned>(value);
}

// The attribute makes the compiler check the arguments against the format, which matters with
// formats as long as those in log_block.
void append_line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append_line(std::string& text, const char* format, ...)
{
    std::string line;
    va_list args;
    va_start(args, format);
    string_vformat(line, format, args);
    va_end(args);
    // The line break comes first, so the block starts below the log prefix and ends without an
    // empty line.
    text += "\n";
    text += line;
}

// Bitrate over a window's span: sum / span seconds × scale; 0 for a zero span.
template <typename Window>
float rate(const Window& window, double scale)
{
    // The divisor is the window's own span rather than a fixed 5 s. With 5,000,000 bytes over 5 s
    // and a scale of 0.000008 the result is 8 Mb/s.
    const double span = window.span_seconds();
    return span > 0 ? static_cast<float>(static_cast<double>(window.sum()) / span * scale) : 0.0f;
}

}  // namespace

// The first clock, reduced from microseconds to milliseconds, drives the windows and periods. The
// second is read only when a record is queued, to stamp it.
StatisticsClocks StatisticsClocks::system()
{
    return StatisticsClocks{
        [] { return Stopwatch::now_microseconds() / 1000; },
        [] {
            const auto since_1970 = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            return static_cast<uint64_t>(since_1970.count()) + kUnixEpochSince1601Ms;
        },
    };
}

// now_ms_ is read through clocks_, so clocks_ must stay declared before it, because members are
// initialised in declaration order. The log and per-second timers start at the same moment, so
// both first fire a full period later.
PlayerStatistics::PlayerStatistics(StatisticsClocks clocks)
    : clocks_(std::move(clocks)), now_ms_(clocks_.monotonic_ms()), last_log_ms_(now_ms_), last_per_second_ms_(now_ms_)
{
}

void PlayerStatistics::updateFrame(double& elapsed_seconds)
{
    now_ms_ = clocks_.monotonic_ms();
    // Measured before the truncation below: a step of 2.5 s enters the extremes as 2500 ms
    // although the caller continues with 1.0. Zero or negative time counts as 0, which also avoids
    // converting a negative value to unsigned.
    const uint64_t interval_ms = elapsed_seconds > 0 ? static_cast<uint64_t>(elapsed_seconds * 1000.0) : 0;
    step_interval_min_ms_ = std::min(step_interval_min_ms_, interval_ms);
    step_interval_max_ms_ = std::max(step_interval_max_ms_, interval_ms);
    if (elapsed_seconds > 1.0) {
        KR_LOG(KR_LOG_WARNING, "Player::threadProc(): interval > 1.0 will be truncated to 1.0 (value is %f)",
               elapsed_seconds);
        // The parameter is a reference, so the caller's own elapsed time is shortened too.
        elapsed_seconds = 1.0;
    }
}

void PlayerStatistics::updateDisplayedFrame(bool new_picture)
{
    // Counts every presentation, including a repeat of the previous picture. Two calls with one
    // new picture give 2 displayed and 1 unique.
    ++displayed_;
    if (new_picture)
        ++unique_displayed_;
}

void PlayerStatistics::updateFrameStatistics(const frame_statistics& sample)
{
    if (sample.decoded) {
        ++decoded_frames_;
        // The first decoded frame has no predecessor, so it only sets the starting point. Without
        // the flag its interval would be measured from an unrelated time.
        if (decoded_before_) {
            // Both times are step times, so two frames decoded within one step are 0 ms apart.
            // Failed frames do not move the starting point, and the gap they leave shows in the
            // maximum.
            const uint64_t interval = now_ms_ - last_decoded_ms_;
            decoded_interval_min_ms_ = std::min(decoded_interval_min_ms_, interval);
            decoded_interval_max_ms_ = std::max(decoded_interval_max_ms_, interval);
        }
        decoded_before_ = true;
        last_decoded_ms_ = now_ms_;
    } else {
        ++record_.failed_frames;
    }
    ++frame_samples_;
    // A decoded frame adds 0 and a failed one adds 1, so the sum of the window is the number of
    // failures.
    windows_.failed_frames.add(now_ms_, sample.decoded ? 0 : 1);
    // Whole milliseconds, rounded down: 16,700 µs becomes 16 and 900 µs becomes 0.
    windows_.decode_time.add(now_ms_, static_cast<uint32_t>(sample.decode_time_us / 1000));

    // The sample carries totals since the video socket opened, so a total going from 100 to 103
    // contributes 3. Each difference is taken once and kept in a local, because the counter moves
    // on with the call and the value is needed in several places.
    const uint32_t frames = frames_.delta(sample.frames);
    const uint32_t not_collected = not_collected_.delta(sample.not_collected_frames);
    const uint32_t ready_incomplete = ready_incomplete_.delta(sample.ready_incomplete_frames);
    const uint32_t with_losses = with_losses_.delta(sample.frames_with_losses);
    const uint32_t with_video_losses = with_video_losses_.delta(sample.frames_with_video_losses);
    stream_frames_ += frames;
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if more
    // frames were ready incomplete than not collected. With 5 and 2 the excess grows by 3, and
    // update_per_second later takes it off the stream frames.
    if (not_collected > ready_incomplete)
        not_collected_excess_ += not_collected - ready_incomplete;
    record_.frames += frames;
    record_.not_collected_frames += not_collected;
    record_.ready_incomplete_frames += ready_incomplete;
    record_.frames_with_losses += with_losses;
    record_.frames_with_video_losses += with_video_losses;
    windows_.frames.add(now_ms_, frames);
    windows_.not_collected_frames.add(now_ms_, not_collected);
    windows_.ready_incomplete_frames.add(now_ms_, ready_incomplete);
    windows_.frames_with_losses.add(now_ms_, with_losses);
    windows_.frames_with_video_losses.add(now_ms_, with_video_losses);

    // Also a cumulative value, so only its growth enters the window and the bitrate is computed
    // from the sum.
    windows_.received_megabits.add(now_ms_, received_megabits_.delta(sample.received_megabits));
    windows_.qp.add(now_ms_, sample.average_qp);
    // The sum and the count grow together, also for a frame that failed to decode, so the average
    // covers every sample.
    record_.qp_sum += sample.average_qp;
    ++record_.qp_count;
    record_.frames_with_high_redundancy += high_redundancy_.delta(sample.frames_with_high_redundancy);
    record_.frames_collected_with_high_redundancy +=
        collected_high_redundancy_.delta(sample.frames_collected_with_high_redundancy);
}

void PlayerStatistics::updateFrameDecodeTime(uint64_t latency_us)
{
    // Feeds the input latency, printed as "L" on the log's inputs line. Decode time arrives with
    // the frame samples instead.
    windows_.input_latency.add(now_ms_, static_cast<uint32_t>(latency_us / 1000));
}

void PlayerStatistics::updateFrameQp(uint16_t server_delay_ms)
{
    // Feeds the server delay, printed as "SD" on the log's inputs line. QP arrives with the frame
    // samples instead.
    windows_.server_delay.add(now_ms_, server_delay_ms);
}

void PlayerStatistics::updateVideoNetworkLatency(const int64_t* samples_us, size_t byte_length)
{
    // The length is in bytes, not elements: 24 bytes are three samples and an incomplete one at
    // the end is ignored. A null pointer counts as no samples.
    const size_t count = samples_us ? byte_length / sizeof(int64_t) : 0;
    for (size_t i = 0; i < count; ++i) {
        // A negative latency reads as a huge one and is refused with the suspicious ones.
        const uint64_t ms = static_cast<uint64_t>(samples_us[i]) / 1000;
        if (ms > kSuspiciousLatencyMs) {
            KR_LOG(KR_LOG_WARNING, "Latency has suspicious value: %u ms, %lli mcs, mTotalTimeMs: %llu",
                   as_unsigned(ms), static_cast<long long>(samples_us[i]), static_cast<unsigned long long>(now_ms_));
            continue;
        }
        const uint32_t ping = static_cast<uint32_t>(ms);
        // All samples of one call share the step's time, whatever moment they were measured at.
        windows_.ping.add(now_ms_, ping);
        record_.ping_sum += ping;
        // The first sample since the record was cleared sets both extremes. Compared with a zeroed
        // minimum instead, no later ping could raise it above 0. The count must therefore be
        // incremented last.
        record_.ping_min = record_.ping_count == 0 ? ping : std::min(record_.ping_min, ping);
        record_.ping_max = record_.ping_count == 0 ? ping : std::max(record_.ping_max, ping);
        ++record_.ping_count;
    }
}

void PlayerStatistics::updateVideoAndRedundancyPacketsLostPercents(const float* fractions, size_t byte_length)
{
    // The record's four fields are passed as pointers, which lets both kinds of loss share one
    // routine while each keeps its own window and totals.
    add_loss_shares(fractions, byte_length, windows_.lost_video_and_redundancy_share,
                    {&record_.lost_var_share_sum, &record_.lost_var_share_min, &record_.lost_var_share_max,
                     &record_.lost_var_share_count});
}

void PlayerStatistics::updateVideoPacketsLostPercents(const float* fractions, size_t byte_length)
{
    add_loss_shares(fractions, byte_length, windows_.lost_video_share,
                    {&record_.lost_video_share_sum, &record_.lost_video_share_min, &record_.lost_video_share_max,
                     &record_.lost_video_share_count});
}

// Takes fractions and stores percentages: 0.025 becomes 2.5. A value outside 0 to 100 is skipped
// with a warning and the rest of the array is still processed.
void PlayerStatistics::add_loss_shares(const float* fractions, size_t byte_length, ShareWindow& window,
                                       LossShareTotals totals)
{
    const size_t count = fractions ? byte_length / sizeof(float) : 0;
    for (size_t i = 0; i < count; ++i) {
        const float percent = fractions[i] * 100.0f;
        // Written so that NaN is refused too.
        if (!(percent >= 0.0f && percent <= 100.0f)) {
            KR_LOG(KR_LOG_WARNING, "Failed lost packets percent - %f", static_cast<double>(percent));
            continue;
        }
        // A share this small counts as no loss and is left out, so averages and minimums describe
        // only frames with losses. The window is still expired, so that old losses leave it while
        // the stream runs cleanly.
        if (percent < kSmallestLossPercent) {
            window.expire(now_ms_);
            continue;
        }
        window.add(now_ms_, percent);
        *totals.sum += percent;
        *totals.minimum = *totals.count == 0 ? percent : std::min(*totals.minimum, percent);
        *totals.maximum = *totals.count == 0 ? percent : std::max(*totals.maximum, percent);
        // Incremented after the extremes are set, since a count of 0 marks the first share of the
        // record.
        ++*totals.count;
    }
}

void PlayerStatistics::updateVideoPacketCounters(uint32_t bytes, uint32_t video_packets, uint32_t lost_video_packets,
                                                 uint32_t restored_video_packets, uint32_t restored_by_resend_packets,
                                                 uint32_t video_and_redundancy_packets,
                                                 uint32_t lost_video_and_redundancy_packets)
{
    // Bytes are added as given, while the packet counts below are cumulative and go through their
    // counters first.
    windows_.video_bytes.add(now_ms_, bytes);
    // Groups what one packet count needs, by reference, so that the loop updates the real
    // counters, windows and record fields.
    struct Feed {
        CumulativeCounter<uint32_t>& counter;
        uint32_t value;
        CountWindow& window;
        uint32_t& total;
    };
    // Every row must name the counter, window and record field of the same quantity. A mixed-up
    // row would still compile, as the types are equal.
    const Feed feeds[] = {
        {video_packets_, video_packets, windows_.video_packets, record_.video_packets},
        {lost_video_packets_, lost_video_packets, windows_.lost_video_packets, record_.lost_video_packets},
        {restored_video_packets_, restored_video_packets, windows_.restored_video_packets,
         record_.restored_video_packets},
        {restored_by_resend_packets_, restored_by_resend_packets, windows_.restored_by_resend_packets,
         record_.restored_by_resend_video_packets},
        {video_and_redundancy_packets_, video_and_redundancy_packets, windows_.video_and_redundancy_packets,
         record_.video_and_redundancy_packets},
        {lost_video_and_redundancy_packets_, lost_video_and_redundancy_packets,
         windows_.lost_video_and_redundancy_packets, record_.lost_video_and_redundancy_packets},
    };
    for (const Feed& feed : feeds) {
        // If lost packets go from 40 to 43, 3 is added to both the window and the record. The
        // counter keeps 43, which log_block prints as the all-time value.
        const uint32_t delta = feed.counter.delta(feed.value);
        feed.window.add(now_ms_, delta);
        feed.total += delta;
    }
}

// All four values are cumulative here, the bytes included, unlike the video bytes. They feed only
// the windows, so audio appears in the log and the per-second bitrate but adds nothing to the
// record.
void PlayerStatistics::updateAudioCounters(uint32_t bytes, uint32_t packets, uint32_t lost, uint32_t late)
{
    windows_.audio_bytes.add(now_ms_, audio_bytes_.delta(bytes));
    windows_.audio_packets.add(now_ms_, audio_packets_.delta(packets));
    windows_.audio_lost_packets.add(now_ms_, audio_lost_.delta(lost));
    windows_.audio_late_packets.add(now_ms_, audio_late_.delta(late));
}

// The fields are optional: an absent one adds no sample, which differs from adding a zero. The
// values are amounts for this report and are added without a difference.
void PlayerStatistics::updateInputFeedback(const jx::network::protocol::InputStats& stats)
{
    if (stats.has_count_messages())
        windows_.feedback_messages.add(now_ms_, stats.count_messages());
    if (stats.has_count_events())
        windows_.feedback_events.add(now_ms_, stats.count_events());
    if (stats.has_lost_messages())
        windows_.feedback_lost_messages.add(now_ms_, stats.lost_messages());
    if (stats.has_lost_events())
        windows_.feedback_lost_events.add(now_ms_, stats.lost_events());
    if (stats.has_reordered_messages())
        windows_.feedback_reordered_messages.add(now_ms_, stats.reordered_messages());
}

void PlayerStatistics::updateInputFlushCounts(uint32_t bytes, uint32_t messages)
{
    // Both are amounts for the flush, not running totals. The bytes give the input bitrate and the
    // messages the "TM" figure on the log's inputs line.
    windows_.input_bytes.add(now_ms_, bytes);
    windows_.input_messages.add(now_ms_, messages);
}

void PlayerStatistics::updateInputFlushInterval(uint64_t interval_us)
{
    windows_.input_flush_interval.add(now_ms_, static_cast<uint32_t>(interval_us / 1000));
}

void PlayerStatistics::setDecoderType(int32_t decoder_type)
{
    record_.decoder_type = decoder_type;
}

void PlayerStatistics::setServerIp(const char* address)
{
    // Clearing the whole field first removes the tail of a longer earlier address. The copy stops
    // one byte short of the end, so the text stays terminated even when cut, and a null address
    // leaves it empty.
    std::memset(record_.server_ip, 0, sizeof record_.server_ip);
    if (address)
        std::strncpy(record_.server_ip, address, sizeof record_.server_ip - 1);
}

void PlayerStatistics::setSessionId(int64_t session_id)
{
    record_.session_id = session_id;
}

void PlayerStatistics::setUserId(int64_t user_id)
{
    record_.user_id = user_id;
}

void PlayerStatistics::Windows::expire(uint64_t now_ms)
{
    // A window missing from this list would keep old samples until its next one arrives, so a new
    // window has to be added here or to the list of share windows below.
    for (CountWindow* window :
         {&video_bytes, &video_packets, &lost_video_packets, &restored_video_packets, &restored_by_resend_packets,
          &video_and_redundancy_packets, &lost_video_and_redundancy_packets, &frames, &not_collected_frames,
          &ready_incomplete_frames, &failed_frames, &frames_with_losses, &frames_with_video_losses, &decode_time,
          &ping, &input_latency, &audio_bytes, &audio_packets, &audio_late_packets, &audio_lost_packets,
          &input_flush_interval, &input_bytes, &input_messages, &feedback_messages, &feedback_events,
          &feedback_lost_messages, &feedback_lost_events, &feedback_reordered_messages, &server_delay, &qp})
        window->expire(now_ms);
    for (ShareWindow* window : {&lost_video_and_redundancy_share, &lost_video_share, &received_megabits})
        window->expire(now_ms);
}

// Logs first and refreshes the per-second figures last, so the block shows the figures of the last
// completed update and the step extremes gathered since then.
void PlayerStatistics::commit()
{
    // Windows otherwise expire only when a sample arrives: after the stream stalls they would
    // keep reporting traffic older than their 5 s.
    windows_.expire(now_ms_);
    if (now_ms_ - last_log_ms_ >= kLogPeriodMs) {
        log_block();
        last_log_ms_ = now_ms_;
    }
    // The first commit only sets the deadline, so the first record covers a full period from there
    // rather than from construction.
    if (!record_deadline_set_) {
        record_deadline_ms_ = now_ms_ + kRecordPeriodMs;
        record_deadline_set_ = true;
    } else if (now_ms_ >= record_deadline_ms_) {
        queue_record();
        // Counted from now rather than from the missed deadline, so a long stall leads to one late
        // record and not to several in quick succession.
        record_deadline_ms_ = now_ms_ + kRecordPeriodMs;
    }
    if (now_ms_ - last_per_second_ms_ >= kPerSecondPeriodMs)
        update_per_second();
}

// The aggregates are cleared whether or not the ring took the record. The figures of a dropped
// record are lost and do not blend into the next period.
void PlayerStatistics::queue_record()
{
    record_.timestamp = clocks_.wall_ms_since_1601();
    uploader_.queue(record_);  // a full ring drops the record
    clear_record_aggregates();
}

void PlayerStatistics::clear_record_aggregates()
{
    // Depends on the order of the record's fields: everything from stream_fps_sum to the end is
    // zeroed and everything before it survives. A new field that must keep its value belongs
    // before stream_fps_sum, and a new aggregate after it.
    auto* first = reinterpret_cast<unsigned char*>(&record_.stream_fps_sum);
    auto* end = reinterpret_cast<unsigned char*>(&record_) + sizeof record_;
    std::memset(first, 0, static_cast<size_t>(end - first));
}

// Takes a snapshot for the log, adds it to the record and then restarts the counting. The resets
// must come last, because the snapshot is made from the same counters.
void PlayerStatistics::update_per_second()
{
    per_second_.stream_frames = static_cast<float>(stream_frames_);
    // Both sides are converted before the subtraction, so an excess above the frame count gives a
    // negative number instead of wrapping. With 60 frames and an excess of 2 the result is 58.
    per_second_.collected_frames = static_cast<float>(stream_frames_) - static_cast<float>(not_collected_excess_);
    per_second_.decoded_frames = static_cast<float>(decoded_frames_);
    per_second_.unique_displayed_frames = static_cast<float>(unique_displayed_);
    per_second_.displayed_frames = static_cast<float>(displayed_);
    per_second_.frame_samples = static_cast<float>(frame_samples_);
    // The bitrates come from the sliding windows, so they are smoother than the frame counts
    // above. Received data is already in megabits and needs no scale. Bytes times 0.008 give
    // kilobits: 80,000 bytes over 5 s are 128 kb/s.
    per_second_.network_bitrate_mbps = rate(windows_.received_megabits, 1.0);
    per_second_.video_bitrate_mbps = rate(windows_.video_bytes, 0.000008);
    per_second_.audio_bitrate_kbps = rate(windows_.audio_bytes, 0.008);
    per_second_.input_bitrate_kbps = rate(windows_.input_bytes, 0.008);

    // The record holds sums with one shared count of updates. Two updates with 60 and 58 stream
    // frames give 118 and 2, an average of 59.
    record_.stream_fps_sum += per_second_.stream_frames;
    record_.unique_display_fps_sum += per_second_.unique_displayed_frames;
    record_.network_bitrate_sum += per_second_.network_bitrate_mbps;
    record_.video_bitrate_sum += per_second_.video_bitrate_mbps;
    ++record_.per_second_updates;

    // The minimum restarts from a marker, not from 0, so that the next interval replaces it. The
    // time of the last decoded frame is kept, so an interval that crosses this boundary is still
    // measured.
    step_interval_min_ms_ = decoded_interval_min_ms_ = kNoMinimum;
    step_interval_max_ms_ = decoded_interval_max_ms_ = 0;
    stream_frames_ = not_collected_excess_ = decoded_frames_ = unique_displayed_ = displayed_ = frame_samples_ = 0;
    last_per_second_ms_ = now_ms_;
}

// Mixes three time spans: per-second figures from the last update, sums over the sliding windows,
// and all-time packet totals from the counters. It only reads them, so logging does not affect the
// record.
void PlayerStatistics::log_block()
{
    const Windows& w = windows_;
    const PerSecond& s = per_second_;
    constexpr unsigned kOne = 1, kFive = 5;
    const double frames = static_cast<double>(w.frames.sum());
    std::string text;
    append_line(text, " Statistics (debug info: %s):", debug_info_ ? "true" : "false");
    append_line(text, " Interval (for last %u sec): %llu - %llu", kOne,
                static_cast<unsigned long long>(step_interval_min_ms_),
                static_cast<unsigned long long>(step_interval_max_ms_));
    // In the order of the arguments, "TD" is the number of frame samples and "D" those that
    // decoded. "U" counts new pictures, and the last number counts every presentation, repeats
    // included.
    append_line(text, " FPS (for last %u sec): S:%.0f / C:%.0f / TD:%.0f / D:%.0f / U:%.0f | %.0f", kOne,
                double{s.stream_frames}, double{s.collected_frames}, double{s.frame_samples}, double{s.decoded_frames},
                double{s.unique_displayed_frames}, double{s.displayed_frames});
    // "V" shows two bitrates: first everything received from the network, then the video bytes
    // alone.
    append_line(text, " Bitrate (for last %u sec): V: %.3f Mb/s - %.3f Mb/s | A: %.3f kb/s | I: %.3f kb/s", kFive,
                double{s.network_bitrate_mbps}, double{s.video_bitrate_mbps}, double{s.audio_bitrate_kbps},
                double{s.input_bitrate_kbps});
    // Every percentage on the frames line is relative to the stream frames in the window, so the
    // categories can overlap and need not add up to 100.
    const auto frames_part = [&](const CountWindow& window) { return share(static_cast<double>(window.sum()), frames); };
    append_line(text,
                " Frames (for last %u sec) T: %u | WL: %u (%.2f%%) | WVL: %u (%.2f%%) | NC: %u (%.2f%%) | RI: %u "
                "(%.2f%%) | F: %u (%.2f%%)",
                kFive, as_unsigned(w.frames.sum()), as_unsigned(w.frames_with_losses.sum()),
                frames_part(w.frames_with_losses), as_unsigned(w.frames_with_video_losses.sum()),
                frames_part(w.frames_with_video_losses), as_unsigned(w.not_collected_frames.sum()),
                frames_part(w.not_collected_frames), as_unsigned(w.ready_incomplete_frames.sum()),
                frames_part(w.ready_incomplete_frames), as_unsigned(w.failed_frames.sum()),
                frames_part(w.failed_frames));
    append_line(text, " Frames decode time (for last %u sec): %u (%u - %u) ms", kFive, w.decode_time.average(),
                w.decode_time.minimum(), w.decode_time.maximum());
    append_line(text, " Frames avg QP (for last %u sec): %u (%u - %u)", kFive, w.qp.average(), w.qp.minimum(),
                w.qp.maximum());

    // The counters' last values are used here, not the windows, so these totals do not shrink when
    // the stream stalls.
    const uint32_t total = video_packets_.last(), lost = lost_video_packets_.last();
    const uint32_t restored = restored_video_packets_.last(), resent = restored_by_resend_packets_.last();
    // Loss is relative to all packets, but both kinds of recovery are relative to the lost ones.
    // With 1000 packets, 50 lost, 40 restored and 5 resent, it prints 5% lost and 80% + 10% = 90%
    // recovered.
    append_line(text, " V-packets (all time): T: %u | L: %u (%.3f%%) | R: %u + %u = %u (%.3f%% + %.3f%% = %.3f%%)",
                total, lost, share(lost, total), restored, resent, restored + resent, share(restored, lost),
                share(resent, lost), share(static_cast<double>(restored) + resent, lost));
    const uint32_t var_total = video_and_redundancy_packets_.last();
    const uint32_t var_lost = lost_video_and_redundancy_packets_.last();
    append_line(text, " VaR-Packets (all time): T: %u | L: %u (%.3f%%)", var_total, var_lost,
                share(var_lost, var_total));
    // The average leaves out shares below 0.01%, which add_loss_shares does not store.
    append_line(text, " Lost V-packets in frames with losses (for last %u sec): %.2f%% (%.2f%% - %.2f%%)", kFive,
                double{w.lost_video_share.average()}, double{w.lost_video_share.minimum()},
                double{w.lost_video_share.maximum()});
    append_line(text, " Lost VaR-packets in frames with losses (for last %u sec): %.2f%% (%.2f%% - %.2f%%)", kFive,
                double{w.lost_video_and_redundancy_share.average()}, double{w.lost_video_and_redundancy_share.minimum()},
                double{w.lost_video_and_redundancy_share.maximum()});
    append_line(text, " Ping (for last %u sec): %u (%u - %u) ms", kFive, w.ping.average(), w.ping.minimum(),
                w.ping.maximum());
    append_line(text,
                " Inputs (for last %u sec): L: %u (%u - %u) ms | SD: %u (%u - %u) ms | F: %u (%u - %u) ms | TM: %u",
                kFive, w.input_latency.average(), w.input_latency.minimum(), w.input_latency.maximum(),
                w.server_delay.average(), w.server_delay.minimum(), w.server_delay.maximum(),
                w.input_flush_interval.average(), w.input_flush_interval.minimum(), w.input_flush_interval.maximum(),
                as_unsigned(w.input_messages.sum()));
    // Messages and events have separate totals: lost and reordered messages are divided by
    // messages, lost events by events.
    const double feedback_messages = static_cast<double>(w.feedback_messages.sum());
    const double feedback_events = static_cast<double>(w.feedback_events.sum());
    append_line(text,
                " Inputs feedback (for last %u sec): TM: %u | LM: %u (%.2f%%) | ROM: %u (%.2f%%) | TE: %u | LE: %u "
                "(%.2f%%)",
                kFive, as_unsigned(w.feedback_messages.sum()), as_unsigned(w.feedback_lost_messages.sum()),
                share(static_cast<double>(w.feedback_lost_messages.sum()), feedback_messages),
                as_unsigned(w.feedback_reordered_messages.sum()),
                share(static_cast<double>(w.feedback_reordered_messages.sum()), feedback_messages),
                as_unsigned(w.feedback_events.sum()), as_unsigned(w.feedback_lost_events.sum()),
                share(static_cast<double>(w.feedback_lost_events.sum()), feedback_events));
    const double audio_packets = static_cast<double>(w.audio_packets.sum());
    append_line(text, " A-packets (for last %u sec): T: %u | L: %u (%.2f%%) | RO: %u (%.2f%%)", kFive,
                as_unsigned(w.audio_packets.sum()), as_unsigned(w.audio_lost_packets.sum()),
                share(static_cast<double>(w.audio_lost_packets.sum()), audio_packets),
                as_unsigned(w.audio_late_packets.sum()),
                share(static_cast<double>(w.audio_late_packets.sum()), audio_packets));
    // The block goes out in one call, which keeps its lines together. It is passed as an argument
    // because it contains percent signs that would otherwise be read as a format.
    KR_LOG(KR_LOG_INFO, "%s", text.c_str());
}
