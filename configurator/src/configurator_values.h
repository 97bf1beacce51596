#pragma once
// The fourteen client settings that the configurator shows and writes, and their reading from
// and writing to "settings.ini". GUI thread.

#include <QString>

#include <cstdint>

// Each member starts at the value the dialog shows when the file does not give one.
struct configurator_values {
    bool slow_pc_box_checked = true;  // "Graphics" KR_VIDEO_SLOW_PC_AUTODETECT: checked is 0
    uint8_t client_quality = 6;       // KR_VIDEO_CLIENT_QUALITY, 1 "Very low" to 6 "Ultra"
    uint8_t video_profile = 3;        // KR_VIDEO_SERVER_QUALITY, 1 Baseline, 2 Main, 3 High
    uint8_t video_resolution = 1;     // KR_VIDEO_RESOLUTION, 1 Auto, 2 720p, 3 1080p
    uint8_t video_fps = 1;            // KR_VIDEO_FPS, 1 Auto, 2 30 FPS, 3 60 FPS
    uint8_t video_decoder = 1;        // KR_VIDEO_DECODER, 1 Auto, 2 software, 3 hardware
    uint8_t min_bitrate = 0;          // KR_VIDEO_FORCE_BITRATE_MIN in Mbit/s, 0 Auto
    uint8_t max_bitrate = 0;          // KR_VIDEO_FORCE_BITRATE_MAX in Mbit/s, 0 Auto
    int8_t slices = -1;               // KR_VIDEO_SLICES, -1 Auto
    uint8_t decode_incomplete_frames = 0;  // KR_VIDEO_DECODE_INCOMPLETE_FRAMES, 0 Auto, 1 on, 2 off
    uint8_t inputs_use_udp = 1;       // "Inputs" KR_INPUTS_USE_UDP, 0 TCP
    bool show_on_start = false;       // "Configurator" KR_CONFIGURATOR_SHOW_ON_START
    uint8_t vsync = 1;                // KR_VIDEO_VSYNC, no widget: kept as read
    uint8_t additional_data = 1;      // KR_VIDEO_ADDITIONAL_DATA, no widget: kept as read

    bool operator==(const configurator_values& other) const;
    bool operator!=(const configurator_values& other) const { return !(*this == other); }
};

// Bitrates the dialog offers besides Auto, in Mbit/s.
constexpr uint8_t kLowestBitrate = 4;
constexpr uint8_t kHighestBitrate = 25;
// Frame slices the dialog offers besides Auto: 1 to this.
constexpr int8_t kMostSlices = 16;

// Whether a minimum and a maximum bitrate (0 for Auto) contradict each other: only two rates
// can, the maximum below the minimum.
constexpr bool bitrates_cross(int min_bitrate, int max_bitrate)
{
    return min_bitrate != 0 && max_bitrate != 0 && max_bitrate < min_bitrate;
}

// Values the file gives replace the defaults one by one: a missing key, a text that is not a
// number or a number the dialog does not offer keeps the default. A minimum bitrate above the
// maximum is lowered to the maximum. A missing or unreadable file gives the defaults.
configurator_values read_configurator_values(const QString& path);

// Writes all fourteen keys; every other key of the file keeps its value. Failures go unreported
// (the dialog has no use for them).
void write_configurator_values(const QString& path, const configurator_values& values);
