#pragma once
// The statistics overlay that left Ctrl + F1 toggles: eight lines of session figures over the
// video, with the version text and the time of day at the bottom. The figures are those the
// session statistics keep under the same names; the video picture's facts come from the video
// decoding step.
// Player thread only.

#include <string>
#include <vector>

class PlayerStatistics;
class StepHost;
struct kr_context;

// Written by the video decoding step, read by the overlay.
struct VideoPictureFacts {
    int width = 0;
    int height = 0;
    int decoder_kind = 0;  // 1 software, 2 hardware
    int profile = 0;       // H.264 profile_idc
};

// What the overlay shows besides the statistics.
struct OverlayFacts {
    std::string session_text;
    VideoPictureFacts picture;
    bool udp_inputs = false;
};

// The eight lines, top to bottom.
std::vector<std::string> statisticsOverlayLines(const PlayerStatistics& statistics, const OverlayFacts& facts);

// "version: 1.4.47.59851 (build <build>)<suffix>"
std::string versionText(int build_number, const std::string& suffix);

class StatisticsOverlay {
public:
    explicit StatisticsOverlay(StepHost& host) : host_(host) {}

    bool isShown() const { return shown_; }
    // Also tells the statistics, which log more while the overlay is up.
    void toggle();
    VideoPictureFacts& pictureFacts() { return picture_; }

    void draw(kr_context* context);

private:
    StepHost& host_;
    bool shown_ = false;
    VideoPictureFacts picture_;
};
