#pragma once
// The body of CM_VIDEO_SETTINGS: how the service should encode the game's video for this
// client. It carries the encoder choices the user forced in the settings file, four readable
// parameters (resolution, frame rate, decoder, maximum bitrate) and, on a machine with a weak
// processor and no full hardware decoding, a lighter encoding chosen by the client. That choice
// also lowers the client's own settings for the rest of the process through run-time overrides
// of the settings behind the view (not saved), so later readers (the video service, the next
// manager session, the GUI) see the lowered values.
//
// Stateless apart from those overrides. Called on the player thread (the manager dispatcher);
// the overrides themselves are safe for readers on any thread.

#include <cstdint>
#include <string>

#include "network.pb.h"
#include "player/settings_view.h"

struct kr_system_info_pair;

enum class SlowPcMode { None, Turtle, VerySlow, Slow };

// What the system-information pairs say about the machine. Decoder values are the reported
// number + 10, so that a reported "0" is told apart from a missing key (0).
struct MachineProfile {
    int64_t processor_mhz = 0;
    int64_t processor_count = 0;
    int64_t decoder_hw = 0;
    int64_t decoder_720p = 0;
    int64_t decoder_1080p = 0;
};

class VideoSettingsBuilder {
public:
    using VideoSettings = jx::network::protocol::VideoSettings;

    // The whole message: forced fields, the slow-PC detection (unless KR_VIDEO_SLOW_PC_AUTODETECT
    // is 1; it may leave overrides behind) and the four parameters. log_text receives the
    // parameter lines the sender logs. pairs may be null when count is 0.
    static VideoSettings Build(const SettingsView& settings, const kr_system_info_pair* pairs, int count,
                               std::string& log_text);

    // The encoder fields the settings force; a field stays absent unless its setting asks for it.
    static void FillVideoSettings(const SettingsView& settings, VideoSettings& message);

    // Walks the pairs in order, comparing keys exactly; stops once all five values are known.
    // Null keys or values count as absent.
    static MachineProfile ReadMachineProfile(const kr_system_info_pair* pairs, int count);

    // None when software decoding is not forced and the machine decodes in hardware at both
    // sizes, when the processor figures are missing, or when the processor is fast enough.
    static SlowPcMode DetectSlowPcMode(const MachineProfile& machine, int decoder_setting);

    // The setting name logged for a mode ("KR_VIDEO_SLOW_PC_TURTLE", ...); empty for None.
    static const char* ModeName(SlowPcMode mode);

private:
    static void RunSlowPcDetection(const SettingsView& settings, const kr_system_info_pair* pairs, int count,
                                   VideoSettings& message);
    static std::string AddVideoParams(const SettingsView& settings, VideoSettings& message);
};
