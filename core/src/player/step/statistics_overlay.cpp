/*
 * Formats the session statistics into text lines and draws them over the video while the overlay
 * is shown. The line builder works only from the statistics and the facts passed in, while draw
 * gathers those from the host and from the picture facts held here, then places the text. Totals
 * are taken over the statistics windows and rates from the per-second figures. A group without
 * data prints N/A in place of its numbers.
 */
#include "player/step/statistics_overlay.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "common/version.h"
#include "kr_context.h"
#include "player/statistics/player_statistics.h"
#include "player/step/gui_frame.h"
#include "player/step/step_host.h"

namespace {

constexpr int kLeft = 5;
constexpr int kTop = 5;
constexpr int kLineHeight = 20;
constexpr const char* kNotAvailable = "N/A";

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...)
{
    // Longer text is cut to 511 characters and still terminated, so a long session text can
    // shorten its line but not overrun the buffer.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// The zero check keeps nan and inf off the overlay, as when feedback messages were counted but no
// events were. 3 of 200 gives 1.5.
double percent(double part, double total) { return total == 0 ? 0.0 : part / total * 100.0; }

// The initial kind 0, like any value not listed, reads N/A.
const char* decoderName(int kind)
{
    switch (kind) {
    case 1: return "SW";
    case 2: return "HW";
    default: return kNotAvailable;
    }
}

// The initial profile 0, before the decoding step has written one, reads Unknown.
const char* profileName(int profile)
{
    switch (profile) {
    case 66: return "Base";
    case 77: return "Main";
    case 100: return "High";
    default: return "Unknown";
    }
}

// "<label> avg (min - max) ms", or the label with N/A when the window is empty.
template <typename Window>
std::string timing(const char* label, const Window& window)
{
    // Checked first, because an empty window has no meaningful average, minimum or maximum.
    if (window.count() == 0)
        return format("%s%s", label, kNotAvailable);
    // The casts match %u and drop any fraction: an average of 12.7 would print as 12.
    return format("%s%u (%u - %u) ms", label, static_cast<unsigned>(window.average()),
                  static_cast<unsigned>(window.minimum()), static_cast<unsigned>(window.maximum()));
}

// Gives the sum the exact type %u expects, since a variadic call does not convert arguments to fit
// the pattern.
template <typename Window>
unsigned total(const Window& window)
{
    return static_cast<unsigned>(window.sum());
}

}  // namespace

std::vector<std::string> statisticsOverlayLines(const PlayerStatistics& statistics, const OverlayFacts& facts)
{
    const PlayerStatistics::Windows& w = statistics.windows();
    const PlayerStatistics::PerSecond& s = statistics.per_second();
    std::vector<std::string> lines;

    const std::string size = format("%dx%d", facts.picture.width, facts.picture.height);
    // Arguments must follow the pattern in order and type. The frame rates are rounded and padded
    // to two digits, so 7.6 prints as 08.
    lines.push_back(format("ID: %s  |  %s  |  S:%02.0f/C:%02.0f/TD:%02.0f/D:%02.0f/U:%02.0ffps  |  %02.0f",
                           facts.session_text.c_str(), size.c_str(), s.stream_frames, s.collected_frames,
                           s.frame_samples, s.decoded_frames, s.unique_displayed_frames, s.displayed_frames));

    lines.push_back(format("bitrate V: %2.1fMbit/s - %2.1fMbit/s (%s, %s)  |  A: %3.0fkbit/s  |  I:%4.0fkbit/s (%s)",
                           s.video_bitrate_mbps, s.network_bitrate_mbps, decoderName(facts.picture.decoder_kind),
                           profileName(facts.picture.profile), s.audio_bitrate_kbps, s.input_bitrate_kbps,
                           facts.udp_inputs ? "UDP" : "TCP"));

    const unsigned frames = total(w.frames);
    // A zero sum prints N/A, whether the window is empty or holds only zeros, so the percentages
    // below have a nonzero divisor.
    if (frames == 0) {
        lines.push_back(format("frames %s", kNotAvailable));
    } else {
        const unsigned wl = total(w.frames_with_losses), wvl = total(w.frames_with_video_losses),
                       nc = total(w.not_collected_frames), ri = total(w.ready_incomplete_frames),
                       failed = total(w.failed_frames);
        lines.push_back(format("frames T: %u  |  WL: %u (%2.1f%%)  |  WVL: %u (%2.1f%%)  |  NC: %u (%2.1f%%)  |  "
                               "RI: %u (%2.1f%%)  |  F: %u (%2.1f%%)",
                               frames, wl, percent(wl, frames), wvl, percent(wvl, frames), nc, percent(nc, frames), ri,
                               percent(ri, frames), failed, percent(failed, frames)));
    }

    const unsigned video = total(w.video_packets);
    if (video == 0) {
        lines.push_back(format("v-packets %s", kNotAvailable));
    } else {
        const unsigned lost = total(w.lost_video_packets), restored = total(w.restored_video_packets),
                       resent = total(w.restored_by_resend_packets);
        // The first loss percentage is lost over total for the whole window; the three after it
        // are the average and the extremes of the recorded shares. Shares are fractions, so 0.05
        // prints as 5.0.
        const auto& share = w.lost_video_share;
        // With 200 packets, 6 restored and 2 resent, the last group prints R: 6 + 2 = 8 (3.0% +
        // 1.0% = 4.0%).
        lines.push_back(format("v-packets T: %u  |  L: %u (%2.1f%%), %2.1f (%2.1f - %2.1f) %%  |  "
                               "R: %u + %u = %u (%2.1f%% + %2.1f%% = %2.1f%%)",
                               video, lost, percent(lost, video), share.average() * 100.0, share.minimum() * 100.0,
                               share.maximum() * 100.0, restored, resent, restored + resent, percent(restored, video),
                               percent(resent, video), percent(restored + resent, video)));
    }

    const unsigned packets = total(w.video_and_redundancy_packets);
    if (packets == 0) {
        lines.push_back(format("packets %s", kNotAvailable));
    } else {
        const unsigned lost = total(w.lost_video_and_redundancy_packets);
        const auto& share = w.lost_video_and_redundancy_share;
        lines.push_back(format("packets T: %u  |  L: %u (%2.1f%%), %2.1f (%2.1f - %2.1f) %%", packets, lost,
                               percent(lost, packets), share.average() * 100.0, share.minimum() * 100.0,
                               share.maximum() * 100.0));
    }

    lines.push_back(timing("ping ", w.ping) + timing("  |  decoder ", w.decode_time));

    const unsigned messages = total(w.input_messages);
    // TM tests the sample count, not the sum: samples that add up to zero print 0, and N/A means
    // there were none. Each part of the line falls back to N/A by itself.
    lines.push_back(timing("inputs L: ", w.input_latency) + timing("  |  SD: ", w.server_delay) +
                    timing("  |  F: ", w.input_flush_interval) +
                    (w.input_messages.count() == 0 ? format("  |  TM: %s", kNotAvailable)
                                                   : format("  |  TM: %u", messages)));

    const unsigned feedback = total(w.feedback_messages);
    if (feedback == 0) {
        lines.push_back(format("inputs feedback %s", kNotAvailable));
    } else {
        const unsigned lost = total(w.feedback_lost_messages), reordered = total(w.feedback_reordered_messages),
                       events = total(w.feedback_events), lost_events = total(w.feedback_lost_events);
        // Lost and reordered messages are measured against the messages, lost events against the
        // events.
        lines.push_back(format("inputs feedback TM: %u  |  LM: %u (%2.1f%%)  |  ROM: %u (%2.1f%%)  |  TE: %u  |  "
                               "LE: %u (%2.1f%%)",
                               feedback, lost, percent(lost, feedback), reordered, percent(reordered, feedback), events,
                               lost_events, percent(lost_events, events)));
    }
    return lines;
}

std::string versionText(int build_number, const std::string& suffix)
{
    // The suffix is appended outside format, so the buffer limit there does not cut it.
    return format("version: %s (build %d)", kr_version::kVersionNumber, build_number) + suffix;
}

void StatisticsOverlay::toggle()
{
    // Flipped first, so that the statistics receive the new value.
    shown_ = !shown_;
    host_.statistics().setDebugInfo(shown_);
}

void StatisticsOverlay::draw(kr_context* context)
{
    if (!shown_)
        return;
    GuiFrame* gui = host_.guiFrame();
    // Without a frame the font is null, and the text is still drawn with it.
    kr_font* font = gui ? gui->overlayFont() : nullptr;
    const OverlayFacts facts{host_.sessionText(), picture_, host_.udpInputsInUse()};
    int y = kTop;
    for (const std::string& line : statisticsOverlayLines(host_.statistics(), facts)) {
        // The first line is drawn at y 5 and the eighth at 5 + 7 * 20 = 145.
        kr_context_draw_text(context, line.c_str(), static_cast<int>(line.size()), font, kLeft, y);
        y += kLineHeight;
    }

    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);
    const std::string version = versionText(host_.buildNumber(), host_.versionSuffix());
    // Placed from the bottom edge: on a screen 720 high the version is at y 695 and the clock, one
    // line height above it, at 675.
    kr_context_draw_text(context, version.c_str(), static_cast<int>(version.size()), font, kLeft, height - 25);

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills the local struct, where localtime would return one shared by the whole process.
    localtime_r(&now, &local);
    const std::string clock = format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    kr_context_draw_text(context, clock.c_str(), static_cast<int>(clock.size()), font, kLeft, height - 45);
}
