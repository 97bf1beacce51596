#pragma once
// The explanations behind the settings dialog's help marks. GUI thread.

#include <QString>

enum class help_topic {
    client_quality,
    video_profile,
    video_resolution,
    video_fps,
    video_decoder,
    bitrate_range,
    slices_count,
    decode_incomplete_frames,
    inputs_transport,
    slow_pc,
    show_on_start,
};

// The topic's text as a rich-text document, translated in the context "dialog_configurator".
QString help_text(help_topic topic);
