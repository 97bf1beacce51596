/*
 * Fills one VideoSettings message in three passes. Values forced in the settings go in first, then
 * the slow-PC detection fills the encoder fields still at their defaults and overrides some
 * settings, and last the readable parameters are taken from the settings as they then stand. The
 * order matters: detection must see which fields were forced, and the parameters must see its
 * overrides. The passes share the message and the settings behind the view, and the log text comes
 * from the last one.
 */
#include "player/dispatchers/video_settings.h"

#include <cstring>

#include "common/parse_integer.h"
#include "desktop/kr_args.h"
#include "logger/logger.h"

namespace {

using jx::network::protocol::VideoSettings;

constexpr const char* kProcessorMhzKey = "processor-mhz";
constexpr const char* kProcessorCountKey = "processor-count";
constexpr const char* kDecoderHwKey = "decoder-hw";
constexpr const char* kDecoder720pKey = "decoder-720p";
constexpr const char* kDecoder1080pKey = "decoder-1080p";

// Decoder keys are stored as value + 10: a present "0" must differ from a missing key.
constexpr int64_t kDecoderValueOffset = 10;
// A reported 1 is stored as 11, a reported 0 as 10 and a missing key stays 0, so comparing with
// this value accepts nothing but a reported 1.
constexpr int64_t kDecoderAvailable = 1 + kDecoderValueOffset;

// Setting values (KR_VIDEO_RESOLUTION, KR_VIDEO_FPS, KR_VIDEO_DECODER share 1 = auto).
constexpr int kAuto = 1;
constexpr int kResolution720p = 2;
constexpr int kResolution1080p = 3;
constexpr int kFps30 = 2;
constexpr int kFps60 = 3;
constexpr int kDecoderSoftware = 2;
constexpr int kDecoderHardware = 3;
constexpr int kServerQualityHighest = 3;
// Any other value of the autodetect setting, 0 included, lets the detection run.
constexpr int kDetectionOff = 1;

// The slow-PC modes, slowest first: the first whose limits the processor stays under wins.
struct SlowPcLimits {
    SlowPcMode mode;
    // Both limits are exclusive and both must hold: a fast clock or a large total alone rules the
    // mode out.
    int64_t below_mhz;
    int64_t below_total_mhz;  // clock x logical processors
};
// The limits rise from row to row, so a processor that fits Turtle fits the later rows too and the
// order decides. 1600 MHz x 2 = 3200 is Turtle. 2200 MHz x 2 = 4400 misses Turtle on the total and
// VerySlow because 4400 is not below 4400, and so ends as Slow.
constexpr SlowPcLimits kSlowPcLimits[] = {
    {SlowPcMode::Turtle, 2300, 3600},
    {SlowPcMode::VerySlow, 2500, 4400},
    {SlowPcMode::Slow, 3000, 5000},
};

// What a mode lowers. 0 in receive_buffer_kb leaves the receive buffer unchanged.
struct SlowPcProfile {
    // Replaces the quality setting only where that is at the highest value; a lower choice is
    // kept.
    int server_quality;
    int receive_buffer_kb;
    int max_bitrate_kbps;
    // When true, an automatic frame rate becomes 30 FPS; a rate the user picked is kept.
    bool lower_frame_rate;
    jx::network::protocol::EncoderProfile encoder_profile;
    jx::network::protocol::DeblockingMode deblocking;
};

// None shares the values of Slow only so that each path returns something; RunSlowPcDetection
// leaves before asking for the profile of None.
SlowPcProfile profile_of(SlowPcMode mode)
{
    using namespace jx::network::protocol;
    switch (mode) {
    case SlowPcMode::Turtle:
        return {1, 512, 8000, true, ENCODERPROFILE_BASELINE, DEBLOCKINGMODE_NONE};
    case SlowPcMode::VerySlow:
        return {1, 1024, 10000, true, ENCODERPROFILE_BASELINE, DEBLOCKINGMODE_SLICES};
    case SlowPcMode::Slow:
    case SlowPcMode::None:
        break;
    }
    return {2, 0, 12000, false, ENCODERPROFILE_MAIN, DEBLOCKINGMODE_SLICES};
}

// The leading decimal number of a text (optional blanks and sign, then digits), 0 when there
// is none; clamped to the int range, as the shell writes plain int values.
// The leading decimal number of a system-information value, held to 32 bits.
int64_t decimal_value(const char* text)
{
    // Null and text without a leading number both give 0, so callers can't tell them from a real
    // "0"; the decoder keys need their offset for that reason.
    return text ? parse_integer(text, IntegerRules::leading_decimal_clamped()).value_or(0) : 0;
}


// Both pointers refer to string literals, so the struct can be copied and kept freely. The first
// text goes into the message, the second follows the raw setting value in the log.
struct ParamText {
    const char* value;
    const char* log_suffix;
};

// Values other than 2 and 3, including the 0 of an empty or unreadable setting, are shown as Auto.
// The frame rate and decoder texts follow the same rule.
ParamText resolution_text(int value)
{
    if (value == kResolution720p)
        return {"1280x720", " (720p)"};
    if (value == kResolution1080p)
        return {"1920x1080", " (1080p)"};
    return {"Auto", " (auto)"};
}

ParamText fps_text(int value)
{
    if (value == kFps30)
        return {"30", " (30 FPS)"};
    if (value == kFps60)
        return {"60", " (60 FPS)"};
    return {"Auto", " (auto)"};
}

ParamText decoder_text(int value)
{
    if (value == kDecoderSoftware)
        return {"Software", " (Software)"};
    if (value == kDecoderHardware)
        return {"Hardware", " (Hardware)"};
    return {"Auto", " (auto)"};
}

// Appends an entry without looking for one of the same name, so calling it twice with a name would
// send both. The message owns the new entry.
void add_param(VideoSettings& message, const std::string& name, const std::string& value)
{
    VideoSettings::VideoSettingsParam* param = message.add_video_params();
    param->set_name(name);
    param->set_value(value);
}

}  // namespace

VideoSettings VideoSettingsBuilder::Build(const SettingsView& settings, const kr_system_info_pair* pairs, int count,
                                          std::string& log_text)
{
    VideoSettings message;
    FillVideoSettings(settings, message);
    if (settings.integer(KR_ENV_VIDEO_SLOW_PC_AUTODETECT) != kDetectionOff)
        RunSlowPcDetection(settings, pairs, count, message);
    // The caller's text is replaced, not appended to.
    log_text = AddVideoParams(settings, message);
    return message;
}

void VideoSettingsBuilder::FillVideoSettings(const SettingsView& settings, VideoSettings& message)
{
    using namespace jx::network::protocol;
    // Only the two named presets are accepted; with another number the field stays absent, which
    // later lets the detection choose.
    const int preset = settings.integer(KR_ENV_VIDEO_ENCODER_PRESET);
    if (preset == ENCODERPRESET_HIGHPERFORMANCE || preset == ENCODERPRESET_HIGHQUALITY)
        message.set_preset(static_cast<EncoderPreset>(preset));

    // The quality setting 1, 2 or 3 selects the baseline, main or high profile. This reads the
    // setting before the detection may lower it.
    switch (settings.integer(KR_ENV_VIDEO_SERVER_QUALITY)) {
    case 1: message.set_profile(ENCODERPROFILE_BASELINE); break;
    case 2: message.set_profile(ENCODERPROFILE_MAIN); break;
    case 3: message.set_profile(ENCODERPROFILE_HIGH); break;
    default: break;
    }

    const int rate_control = settings.integer(KR_ENV_VIDEO_RATE_CONTROL);
    if (rate_control == RATECONTROL_CBR || rate_control == RATECONTROL_VBR)
        message.set_rate_control(static_cast<RateControl>(rate_control));

    // The range test relies on the deblocking modes being numbered without gaps from FULL to NONE;
    // a new mode outside that range would be ignored here.
    const int deblocking = settings.integer(KR_ENV_VIDEO_DEBLOCKING_FILTER);
    if (deblocking >= DEBLOCKINGMODE_FULL && deblocking <= DEBLOCKINGMODE_NONE)
        message.set_deblocking_mode(static_cast<DeblockingMode>(deblocking));

    // The sign is tested before the cast because a negative number would turn into a huge unsigned
    // one: -1 would be sent as 4294967295.
    if (const int value = settings.integer(KR_ENV_VIDEO_FORCE_BITRATE_MIN); value > 0)
        message.set_bitrate_min_kbps(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_FORCE_BITRATE_MAX); value > 0)
        message.set_bitrate_max_kbps(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_FORCE_BITRATE_START); value > 0)
        message.set_bitrate_start_kbps(static_cast<uint32_t>(value));
    // -1 (the default) leaves the slice count to the service; 0 is a valid forced value.
    if (const int value = settings.integer(KR_ENV_VIDEO_SLICES); value >= 0)
        message.set_number_of_slices(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_VBV_BUFFER_SCALE); value > 0)
        message.set_vbv_buffer_scale(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_VBV_DELAY_SCALE); value > 0)
        message.set_vbv_delay_scale(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_ALLOWED_LOSSESS); value > 0)
        message.set_allowed_losses(static_cast<uint32_t>(value));
    if (const int value = settings.integer(KR_ENV_VIDEO_NUM_REF_FRAMES); value > 0)
        message.set_number_of_ref_frames(static_cast<uint32_t>(value));
}

MachineProfile VideoSettingsBuilder::ReadMachineProfile(const kr_system_info_pair* pairs, int count)
{
    MachineProfile machine;
    // With null pairs the loop doesn't run and the zeroed profile comes back, which
    // DetectSlowPcMode treats as an unknown processor.
    for (int i = 0; pairs && i < count; ++i) {
        // A decoder reported as 0 counts as known, since it is stored as 10, while a clock or
        // count of 0 still counts as unknown and keeps the search going. Until all five are known,
        // a repeated key overwrites the earlier value.
        if (machine.processor_mhz > 0 && machine.processor_count > 0 && machine.decoder_hw > 0 &&
            machine.decoder_720p > 0 && machine.decoder_1080p > 0)
            break;
        const char* key = pairs[i].key;
        const char* value = pairs[i].value;
        // strcmp needs real strings, so incomplete pairs are passed over first.
        if (!key || !value)
            continue;
        if (std::strcmp(key, kProcessorMhzKey) == 0)
            machine.processor_mhz = decimal_value(value);
        else if (std::strcmp(key, kProcessorCountKey) == 0)
            machine.processor_count = decimal_value(value);
        else if (std::strcmp(key, kDecoderHwKey) == 0)
            machine.decoder_hw = decimal_value(value) + kDecoderValueOffset;
        else if (std::strcmp(key, kDecoder720pKey) == 0)
            machine.decoder_720p = decimal_value(value) + kDecoderValueOffset;
        else if (std::strcmp(key, kDecoder1080pKey) == 0)
            machine.decoder_1080p = decimal_value(value) + kDecoderValueOffset;
    }
    return machine;
}

SlowPcMode VideoSettingsBuilder::DetectSlowPcMode(const MachineProfile& machine, int decoder_setting)
{
    // All three decoder keys must have been reported as 1; one missing key is enough to move on to
    // the processor figures. With software decoding forced, the hardware is no help and this exit
    // is skipped.
    if (decoder_setting != kDecoderSoftware && machine.decoder_hw == kDecoderAvailable &&
        machine.decoder_720p == kDecoderAvailable && machine.decoder_1080p == kDecoderAvailable)
        return SlowPcMode::None;
    // A negative clock or count is as unusable as a missing one: two negatives would otherwise
    // make a positive total and a negative slice count.
    if (machine.processor_mhz <= 0 || machine.processor_count <= 0)
        return SlowPcMode::None;
    // Both factors are held to 32 bits, so the product fits in 64 bits.
    const int64_t total = machine.processor_mhz * machine.processor_count;
    // 2400 MHz x 2 = 4800 fails Turtle on the clock and VerySlow on the total, then matches Slow.
    // At 3000 MHz or more no row matches, whatever the count.
    for (const SlowPcLimits& limits : kSlowPcLimits) {
        if (machine.processor_mhz < limits.below_mhz && total < limits.below_total_mhz)
            return limits.mode;
    }
    return SlowPcMode::None;
}

const char* VideoSettingsBuilder::ModeName(SlowPcMode mode)
{
    switch (mode) {
    case SlowPcMode::Turtle: return "KR_VIDEO_SLOW_PC_TURTLE";
    case SlowPcMode::VerySlow: return "KR_VIDEO_SLOW_PC_VERY_SLOW";
    case SlowPcMode::Slow: return "KR_VIDEO_SLOW_PC_SLOW";
    case SlowPcMode::None: break;
    }
    return "";
}

// Works on two targets: overrides for later readers of the settings, then defaults for this
// message. In both, a value the user chose generally stands, the highest server quality being the
// exception.
void VideoSettingsBuilder::RunSlowPcDetection(const SettingsView& settings, const kr_system_info_pair* pairs, int count,
                                              VideoSettings& message)
{
    using namespace jx::network::protocol;
    // The values before this run's overrides decide which overrides apply.
    const int server_quality = settings.integer(KR_ENV_VIDEO_SERVER_QUALITY);
    const int resolution = settings.integer(KR_ENV_VIDEO_RESOLUTION);
    const int fps = settings.integer(KR_ENV_VIDEO_FPS);
    const int decoder = settings.integer(KR_ENV_VIDEO_DECODER);
    const int receive_buffer = settings.integer(KR_ENV_VIDEO_RCVBUF_LENGTH);
    const int forced_max_bitrate = settings.integer(KR_ENV_VIDEO_FORCE_BITRATE_MAX);

    const MachineProfile machine = ReadMachineProfile(pairs, count);
    const SlowPcMode mode = DetectSlowPcMode(machine, decoder);
    // Leaving here keeps both the settings and the message as they were.
    if (mode == SlowPcMode::None)
        return;
    KR_LOG(KR_LOG_INFO, "Auto detected CPU MODE: %s", ModeName(mode));

    const SlowPcProfile profile = profile_of(mode);
    // On Turtle a quality of 3 drops to 1, while 1 and 2 stay.
    if (server_quality == kServerQualityHighest)
        settings.overrideInteger(KR_ENV_VIDEO_SERVER_QUALITY, profile.server_quality);
    // An override needs a buffer length that is not set and a mode that asks for one; Slow
    // doesn't.
    if (receive_buffer == 0 && profile.receive_buffer_kb != 0)
        settings.overrideInteger(KR_ENV_VIDEO_RCVBUF_LENGTH, profile.receive_buffer_kb);
    // A forced maximum is left to stand alone. Otherwise the override set here is what
    // AddVideoParams later sends as the maximum bitrate.
    if (forced_max_bitrate == 0)
        settings.overrideInteger(KR_ENV_VIDEO_MAX_BITRATE, profile.max_bitrate_kbps);
    // Only auto is lowered; an explicit 1080p stays.
    if (resolution == kAuto)
        settings.overrideInteger(KR_ENV_VIDEO_RESOLUTION, kResolution720p);
    if (fps == kAuto && profile.lower_frame_rate)
        settings.overrideInteger(KR_ENV_VIDEO_FPS, kFps30);

    // FillVideoSettings has already written the forced values, so a field still at its default is
    // one the user left open. This check and those below fill only such fields.
    if (message.profile() == ENCODERPROFILE_DEFAULT)
        message.set_profile(profile.encoder_profile);
    if (message.preset() == ENCODERPRESET_DEFAULT)
        message.set_preset(ENCODERPRESET_HIGHPERFORMANCE);
    if (message.rate_control() == RATECONTROL_DEFAULT)
        message.set_rate_control(RATECONTROL_CBR);
    if (message.deblocking_mode() == DEBLOCKINGMODE_DEFAULT)
        message.set_deblocking_mode(profile.deblocking);
    // One slice per logical processor, so a count of 2 gives 2 slices. The count is positive here,
    // because a mode is found only for a positive one, and the cast can't wrap.
    if (message.number_of_slices() == 0)
        message.set_number_of_slices(static_cast<uint32_t>(machine.processor_count));
    // Never set before this point; sent present, as the default, like the other mode fields.
    message.set_entropy_encoding_mode(ENTROPYENCODINGMODE_DEFAULT);
}

// Sends the readable values and returns the raw ones for the log. A resolution setting of "2" goes
// out as "1280x720" and is logged as "resolution: 2 (720p)".
std::string VideoSettingsBuilder::AddVideoParams(const SettingsView& settings, VideoSettings& message)
{
    // Read after the detection: its overrides are what the service must hear.
    const std::string resolution = settings.text(KR_ENV_VIDEO_RESOLUTION);
    const std::string fps = settings.text(KR_ENV_VIDEO_FPS);
    const std::string decoder = settings.text(KR_ENV_VIDEO_DECODER);
    const std::string max_bitrate = settings.text(KR_ENV_VIDEO_MAX_BITRATE);

    // The narrowing to int loses nothing because decimal_value stays within 32 bits.
    const ParamText resolution_param = resolution_text(static_cast<int>(decimal_value(resolution.c_str())));
    const ParamText fps_param = fps_text(static_cast<int>(decimal_value(fps.c_str())));
    const ParamText decoder_param = decoder_text(static_cast<int>(decimal_value(decoder.c_str())));

    add_param(message, "Resolution", resolution_param.value);
    add_param(message, "FPS", fps_param.value);
    add_param(message, "Decoder", decoder_param.value);
    add_param(message, "Max bitrate (Mbit/s)", max_bitrate);

    // Each line begins with a line break and the last has none after it, so the text can be put
    // straight behind a heading.
    return "\nresolution: " + resolution + resolution_param.log_suffix + "\nfps: " + fps + fps_param.log_suffix +
           "\ndecoder: " + decoder + decoder_param.log_suffix + "\nmax_bitrate: " + max_bitrate;
}
