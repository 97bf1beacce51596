// The CM_VIDEO_SETTINGS body: forced encoder fields, the slow-PC detection with the overrides it
// leaves in the settings, and the four readable parameters. The builder reads a settings view
// that each case holds itself, so no case leaves anything behind for the next.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "desktop/kr_args.h"
#include "log_capture.h"
#include "player/dispatchers/video_settings.h"
#include "player/settings_view.h"

namespace {

using namespace jx::network::protocol;

// Every setting the builder reads, at its default (the store's defaults for ids 2 to 7 and 19
// to 30).
const std::map<environment_id, int> kDefaults = {
    {KR_ENV_VIDEO_SERVER_QUALITY, 3},       {KR_ENV_VIDEO_RESOLUTION, 1},
    {KR_ENV_VIDEO_FPS, 1},                  {KR_ENV_VIDEO_DECODER, 1},
    {KR_ENV_VIDEO_MAX_BITRATE, 0},          {KR_ENV_VIDEO_RCVBUF_LENGTH, 0},
    {KR_ENV_VIDEO_SLOW_PC_AUTODETECT, 0},   {KR_ENV_VIDEO_FORCE_BITRATE_START, 0},
    {KR_ENV_VIDEO_FORCE_BITRATE_MIN, 0},    {KR_ENV_VIDEO_FORCE_BITRATE_MAX, 0},
    {KR_ENV_VIDEO_ENCODER_PRESET, 0},       {KR_ENV_VIDEO_RATE_CONTROL, 0},
    {KR_ENV_VIDEO_DEBLOCKING_FILTER, 0},    {KR_ENV_VIDEO_SLICES, -1},
    {KR_ENV_VIDEO_VBV_BUFFER_SCALE, 0},     {KR_ENV_VIDEO_VBV_DELAY_SCALE, 0},
    {KR_ENV_VIDEO_ALLOWED_LOSSESS, 0},      {KR_ENV_VIDEO_NUM_REF_FRAMES, 0},
};

// The builder's settings: the defaults with the case's changes; the overrides it writes stay
// here.
class TestSettings : public SettingsView {
public:
    // Starts from a copy of `kDefaults` and lays the case's changes over it, so a case names just
    // what differs: `{{KR_ENV_VIDEO_DECODER, 2}}` leaves the server quality at 3 and the slices at
    // -1.
    explicit TestSettings(const std::map<environment_id, int>& changes) : values_(kDefaults)
    {
        for (const auto& [id, value] : changes)
            values_[id] = value;
    }

    // An id that is in neither map reads as 0 instead of failing. If the builder comes to read
    // another setting whose default is not 0, it has to be added to `kDefaults`, or the cases
    // would quietly run with 0.
    int integer(environment_id id) const override
    {
        const auto found = values_.find(id);
        return found == values_.end() ? 0 : found->second;
    }
    std::string text(environment_id id) const override { return std::to_string(integer(id)); }
    // The write lands in this object's own map, so a later `integer()` returns the overridden
    // value. The tests use that to check what a run left behind.
    void overrideInteger(environment_id id, int value) const override { values_[id] = value; }

private:
    // Mutable because `overrideInteger` is const in the interface, while a run must still be able
    // to change the values.
    mutable std::map<environment_id, int> values_;
};

// System-information texts; the pairs point into them, so they are made where they are used.
struct SystemInfo {
    // Owns the characters that the result of `pairs()` points at.
    std::vector<std::pair<std::string, std::string>> texts;

    // The returned pointers are valid while this object lives and `texts` is unchanged, so callers
    // keep the `SystemInfo` in a named variable for as long as they use the pairs.
    std::vector<kr_system_info_pair> pairs() const
    {
        std::vector<kr_system_info_pair> result;
        // Iterating by reference matters: `c_str()` of a per-iteration copy would dangle as soon
        // as the iteration ended.
        for (const auto& [key, value] : texts)
            result.push_back({key.c_str(), value.c_str()});
        return result;
    }
};

// The figures are passed as text because the builder parses them itself, which lets a case supply
// "fast" or "-1000". The decoder flags default to "0", so `machine("2000", "1")` describes a
// single 2000 MHz processor without hardware decoding.
SystemInfo machine(const std::string& mhz, const std::string& count, const std::string& hw = "0",
                   const std::string& hd = "0", const std::string& full_hd = "0")
{
    return SystemInfo{{{"os", "Debian"},
                       {"processor-mhz", mhz},
                       {"processor-count", count},
                       {"decoder-hw", hw},
                       {"decoder-720p", hd},
                       {"decoder-1080p", full_hd}}};
}

// Flattens the readable parameters to "name=value" in message order, so one vector comparison
// catches a wrong name, value or order as well as a missing or extra parameter.
std::vector<std::string> params_of(const VideoSettings& message)
{
    std::vector<std::string> params;
    for (const auto& param : message.video_params())
        params.push_back(param.name() + "=" + param.value());
    return params;
}

// Builds the expected counterpart of `params_of`; names and order here must stay the same as in
// the message, since the vectors are compared element by element.
std::vector<std::string> params(const char* resolution, const char* fps, const char* decoder, const char* bitrate)
{
    return {std::string("Resolution=") + resolution, std::string("FPS=") + fps, std::string("Decoder=") + decoder,
            std::string("Max bitrate (Mbit/s)=") + bitrate};
}

// The cases fill this by position, and eight plain ints stand side by side at the end. A field
// inserted or moved among them shifts the expected values without a compile error.
struct MachineCase {
    const char* label;
    SystemInfo info;
    std::map<environment_id, int> settings;
    // `None` also means that no detection line may appear in the log.
    SlowPcMode mode;
    std::vector<std::string> params;
    // Message fields: -1 for absent.
    int profile, preset, rate_control, deblocking, slices, entropy;
    // The settings after the run.
    int server_quality, receive_buffer;
};

TEST(VideoSettings, MachineCasesGiveTheParametersAndTheLoweredSettings)
{
    // The mode comes from the clock and from clock times count. One processor at 2000 MHz is a
    // turtle, but two give a total of 4000 and are very slow, and four give 8000 and are not slow
    // at all. The profile follows the server quality from before the run: the turtle case expects
    // 100, which belongs to quality 3, although the setting ends at 1. Detection runs with the
    // autodetect setting at its default 0; the value 1 turns it off.
    const MachineCase cases[] = {
        {"turtle", machine("2000", "1"), {}, SlowPcMode::Turtle, params("1280x720", "30", "Auto", "8000"),
         100, 1, 1, 3, 1, 0, 1, 512},
        {"very slow by clock", machine("2400", "1"), {}, SlowPcMode::VerySlow,
         params("1280x720", "30", "Auto", "10000"), 100, 1, 1, 2, 1, 0, 1, 1024},
        {"very slow by total", machine("2000", "2"), {}, SlowPcMode::VerySlow,
         params("1280x720", "30", "Auto", "10000"), 100, 1, 1, 2, 2, 0, 1, 1024},
        {"slow keeps frame rate and buffer", machine("2800", "1"), {}, SlowPcMode::Slow,
         params("1280x720", "Auto", "Auto", "12000"), 100, 1, 1, 2, 1, 0, 2, 0},
        {"fast clock", machine("3000", "1"), {}, SlowPcMode::None, params("Auto", "Auto", "Auto", "0"), 100, -1,
         -1, -1, -1, -1, 3, 0},
        {"many slow cores", machine("2000", "4"), {}, SlowPcMode::None, params("Auto", "Auto", "Auto", "0"), 100,
         -1, -1, -1, -1, -1, 3, 0},
        {"hardware decoding at both sizes", machine("2000", "1", "1", "1", "1"), {}, SlowPcMode::None,
         params("Auto", "Auto", "Auto", "0"), 100, -1, -1, -1, -1, -1, 3, 0},
        {"no hardware decoding at 1080p", machine("2000", "1", "1", "1", "0"), {}, SlowPcMode::Turtle,
         params("1280x720", "30", "Auto", "8000"), 100, 1, 1, 3, 1, 0, 1, 512},
        {"software decoding forced", machine("2000", "1", "1", "1", "1"), {{KR_ENV_VIDEO_DECODER, 2}},
         SlowPcMode::Turtle, params("1280x720", "30", "Software", "8000"), 100, 1, 1, 3, 1, 0, 1, 512},
        {"clock missing", SystemInfo{{{"processor-count", "2"}}}, {}, SlowPcMode::None,
         params("Auto", "Auto", "Auto", "0"), 100, -1, -1, -1, -1, -1, 3, 0},
        {"clock not a number", machine("fast", "2"), {}, SlowPcMode::None, params("Auto", "Auto", "Auto", "0"), 100,
         -1, -1, -1, -1, -1, 3, 0},
        // Two negatives multiply to a positive total; they are as unusable as missing values.
        {"negative figures", machine("-1000", "-2"), {}, SlowPcMode::None, params("Auto", "Auto", "Auto", "0"),
         100, -1, -1, -1, -1, -1, 3, 0},
        // A clock large enough to overflow a 32-bit total is simply fast.
        {"huge figures", machine("2147483647", "64"), {}, SlowPcMode::None, params("Auto", "Auto", "Auto", "0"),
         100, -1, -1, -1, -1, -1, 3, 0},
        {"user's choices are kept",
         machine("2000", "1"),
         {{KR_ENV_VIDEO_SERVER_QUALITY, 1}, {KR_ENV_VIDEO_RESOLUTION, 3}, {KR_ENV_VIDEO_FPS, 3},
          {KR_ENV_VIDEO_RCVBUF_LENGTH, 2048}, {KR_ENV_VIDEO_FORCE_BITRATE_MAX, 15000}, {KR_ENV_VIDEO_MAX_BITRATE, 20000},
          {KR_ENV_VIDEO_ENCODER_PRESET, 2}, {KR_ENV_VIDEO_DEBLOCKING_FILTER, 1}, {KR_ENV_VIDEO_SLICES, 3}},
         SlowPcMode::Turtle,
         params("1920x1080", "60", "Auto", "20000"),
         66, 2, 1, 1, 3, 0, 1, 2048},
        // With no usable server quality the mode's own profile reaches the message.
        {"mode profile without server quality", machine("2800", "1"), {{KR_ENV_VIDEO_SERVER_QUALITY, 0}},
         SlowPcMode::Slow, params("1280x720", "Auto", "Auto", "12000"), 77, 1, 1, 2, 1, 0, 0, 0},
        {"detection off", machine("2000", "1"), {{KR_ENV_VIDEO_SLOW_PC_AUTODETECT, 1}}, SlowPcMode::None,
         params("Auto", "Auto", "Auto", "0"), 100, -1, -1, -1, -1, -1, 3, 0},
    };

    for (const MachineCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Made anew for each case because `Build` writes overrides into it; a shared object would
        // hand one case's lowered quality and buffer length to the next.
        const TestSettings settings(c.settings);
        LogCapture log;
        std::string log_text;
        // Kept in a variable because `Build` gets a bare pointer and a count. The texts behind it
        // belong to `c.info`, which outlives the call.
        const auto pairs = c.info.pairs();
        const VideoSettings message =
            VideoSettingsBuilder::Build(settings, pairs.data(), static_cast<int>(pairs.size()), log_text);
        // Flushed before the search, so that finding no detection line means none was logged, not
        // that one is still on its way.
        log.flush();

        EXPECT_EQ(params_of(message), c.params);
        const auto detected = log.matching("Auto detected CPU MODE: ");
        if (c.mode == SlowPcMode::None) {
            EXPECT_TRUE(detected.empty());
        } else {
            // An assertion rather than an expectation, because the next statement indexes
            // `detected[0]`. A failure here leaves the whole test, so the remaining cases do not
            // run.
            ASSERT_EQ(detected.size(), 1u);
            EXPECT_NE(detected[0].find(std::string("Auto detected CPU MODE: ") + VideoSettingsBuilder::ModeName(c.mode)),
                      std::string::npos);
        }
        // The getter of an absent field returns its default, so presence is checked first and
        // absence is mapped to -1. The entropy mode shows why: the slow modes expect it present
        // with the value 0, the others expect it absent.
        EXPECT_EQ(message.has_profile() ? message.profile() : -1, c.profile);
        EXPECT_EQ(message.has_preset() ? message.preset() : -1, c.preset);
        EXPECT_EQ(message.has_rate_control() ? message.rate_control() : -1, c.rate_control);
        EXPECT_EQ(message.has_deblocking_mode() ? message.deblocking_mode() : -1, c.deblocking);
        EXPECT_EQ(message.has_number_of_slices() ? static_cast<int>(message.number_of_slices()) : -1, c.slices);
        EXPECT_EQ(message.has_entropy_encoding_mode() ? message.entropy_encoding_mode() : -1, c.entropy);
        // Even when a slow mode limits the frame rate, the limit travels as the readable "FPS=30"
        // parameter and not in this field.
        EXPECT_FALSE(message.has_max_fps());
        EXPECT_FALSE(message.has_gop_size());
        // Read back from the settings, not from the message: this is where the overrides show. A
        // turtle lowers the quality from 3 to 1 and raises the buffer from 0 to 512, while a
        // quality of 1 and a buffer of 2048 chosen by the user stay as they were.
        EXPECT_EQ(settings.integer(KR_ENV_VIDEO_SERVER_QUALITY), c.server_quality);
        EXPECT_EQ(settings.integer(KR_ENV_VIDEO_RCVBUF_LENGTH), c.receive_buffer);
    }
}

TEST(VideoSettings, DetectionRulesAtTheirLimits)
{
    struct Case {
        MachineProfile machine;
        // 1 is automatic, 2 forces software and 3 forces hardware decoding. With 2 the machine's
        // hardware support no longer counts, so the processor figures decide.
        int decoder_setting;
        SlowPcMode expected;
    };
    // Rows sit on both sides of the limits. With one processor the mode changes at 2300 MHz, and
    // 2999 is still slow. With two, the total lifts a machine whose clock alone is too low: 1800 x
    // 2 = 3600 is very slow and 2200 x 2 = 4400 is slow, though both clocks are below 2300. A
    // total of 5000 ends the slow range. The decoder figures are in the form `ReadMachineProfile`
    // gives them: 11 for a "1", 0 for a missing key.
    const Case cases[] = {
        {{2299, 1, 0, 0, 0}, 1, SlowPcMode::Turtle},
        {{2300, 1, 0, 0, 0}, 1, SlowPcMode::VerySlow},
        {{1799, 2, 0, 0, 0}, 1, SlowPcMode::Turtle},      // total 3598
        {{1800, 2, 0, 0, 0}, 1, SlowPcMode::VerySlow},    // total 3600
        {{2200, 2, 0, 0, 0}, 1, SlowPcMode::Slow},        // total 4400
        {{2499, 2, 0, 0, 0}, 1, SlowPcMode::Slow},        // total 4998
        {{2999, 1, 0, 0, 0}, 1, SlowPcMode::Slow},
        {{2500, 2, 0, 0, 0}, 1, SlowPcMode::None},        // total 5000
        {{2000, 1, 11, 11, 11}, 1, SlowPcMode::None},
        {{2000, 1, 11, 11, 11}, 3, SlowPcMode::None},     // hardware forced: still hardware
        {{2000, 1, 11, 11, 11}, 2, SlowPcMode::Turtle},
        {{2000, 1, 11, 11, 0}, 1, SlowPcMode::Turtle},    // 1080p key missing
        {{2000, 0, 0, 0, 0}, 1, SlowPcMode::None},
    };
    for (const Case& c : cases) {
        // The cases have no label, so the clock and the count in the failure message tell them
        // apart.
        EXPECT_EQ(VideoSettingsBuilder::DetectSlowPcMode(c.machine, c.decoder_setting), c.expected)
            << c.machine.processor_mhz << " MHz x " << c.machine.processor_count;
    }
}

// Calls `FillVideoSettings` directly, without machine information, so the fields come from the
// settings alone.
TEST(VideoSettings, ForcedFieldsAppearOnlyUnderTheirConditions)
{
    const TestSettings forced({{KR_ENV_VIDEO_SLOW_PC_AUTODETECT, 1},
                               {KR_ENV_VIDEO_SERVER_QUALITY, 2},
                               {KR_ENV_VIDEO_ENCODER_PRESET, 2},
                               {KR_ENV_VIDEO_RATE_CONTROL, 2},
                               {KR_ENV_VIDEO_DEBLOCKING_FILTER, 3},
                               {KR_ENV_VIDEO_FORCE_BITRATE_START, 5000},
                               {KR_ENV_VIDEO_FORCE_BITRATE_MIN, 3000},
                               {KR_ENV_VIDEO_FORCE_BITRATE_MAX, 9000},
                               {KR_ENV_VIDEO_SLICES, 0},
                               {KR_ENV_VIDEO_VBV_BUFFER_SCALE, 20},
                               {KR_ENV_VIDEO_VBV_DELAY_SCALE, 30},
                               {KR_ENV_VIDEO_ALLOWED_LOSSESS, 40},
                               {KR_ENV_VIDEO_NUM_REF_FRAMES, 4}});
    VideoSettings all;
    VideoSettingsBuilder::FillVideoSettings(forced, all);
    EXPECT_EQ(all.preset(), ENCODERPRESET_HIGHQUALITY);
    EXPECT_EQ(all.profile(), ENCODERPROFILE_MAIN);
    EXPECT_EQ(all.rate_control(), RATECONTROL_VBR);
    EXPECT_EQ(all.deblocking_mode(), DEBLOCKINGMODE_NONE);
    EXPECT_EQ(all.bitrate_start_kbps(), 5000u);
    EXPECT_EQ(all.bitrate_min_kbps(), 3000u);
    EXPECT_EQ(all.bitrate_max_kbps(), 9000u);
    // Zero slices is a value to send; the default -1 is what leaves the field out. The getter
    // would return 0 in both cases, so presence is checked separately.
    EXPECT_TRUE(all.has_number_of_slices());
    EXPECT_EQ(all.number_of_slices(), 0u);
    EXPECT_EQ(all.vbv_buffer_scale(), 20u);
    EXPECT_EQ(all.vbv_delay_scale(), 30u);
    EXPECT_EQ(all.allowed_losses(), 40u);
    EXPECT_EQ(all.number_of_ref_frames(), 4u);
    // The entropy mode has no setting in this list; in the machine cases it appears together with
    // a detected slow mode.
    EXPECT_FALSE(all.has_entropy_encoding_mode());

    // Values outside what each field takes leave it absent.
    const TestSettings out_of_range({{KR_ENV_VIDEO_SERVER_QUALITY, 0}, {KR_ENV_VIDEO_ENCODER_PRESET, 3},
                                     {KR_ENV_VIDEO_RATE_CONTROL, 3}, {KR_ENV_VIDEO_DEBLOCKING_FILTER, 4}});
    VideoSettings none;
    VideoSettingsBuilder::FillVideoSettings(out_of_range, none);
    // A size of zero proves that no field at all is set, which also covers the settings left at
    // their defaults, such as the forced bitrates at 0 and the slices at -1. The debug string
    // names any field that slipped in.
    EXPECT_EQ(none.ByteSizeLong(), 0u) << none.ShortDebugString();
}

TEST(VideoSettings, LogTextAndASecondRunSeeTheEarlierOverrides)
{
    // One settings object serves both runs on purpose, so the second starts from what the first
    // wrote.
    const TestSettings settings({});
    const SystemInfo info = machine("2000", "1");
    const auto pairs = info.pairs();
    std::string log_text;
    VideoSettingsBuilder::Build(settings, pairs.data(), static_cast<int>(pairs.size()), log_text);
    EXPECT_EQ(log_text, "\nresolution: 2 (720p)\nfps: 2 (30 FPS)\ndecoder: 1 (auto)\nmax_bitrate: 8000");

    // The lowered server quality is now the setting's value: the profile follows it, and the
    // overrides that need the original values are not repeated.
    settings.overrideInteger(KR_ENV_VIDEO_MAX_BITRATE, 0);
    // `log_text` still holds the first run's text when it is passed in again. The comparison at
    // the end expects a single copy, so `Build` has to replace the text and not append to it.
    const VideoSettings second =
        VideoSettingsBuilder::Build(settings, pairs.data(), static_cast<int>(pairs.size()), log_text);
    // The first run had quality 3 to go by; this one reads the lowered 1 and so takes the baseline
    // profile.
    EXPECT_EQ(second.profile(), ENCODERPROFILE_BASELINE);
    EXPECT_EQ(settings.integer(KR_ENV_VIDEO_SERVER_QUALITY), 1);
    EXPECT_EQ(settings.integer(KR_ENV_VIDEO_RCVBUF_LENGTH), 512);
    EXPECT_EQ(log_text, "\nresolution: 2 (720p)\nfps: 2 (30 FPS)\ndecoder: 1 (auto)\nmax_bitrate: 8000");
}

TEST(VideoSettings, MachineProfileReadingIsExactAndSafe)
{
    // Keys must match exactly, so the one with a trailing space is ignored, and a pair with a null
    // key or value is skipped: the count comes from the later "4". Values are read more loosely,
    // as " 2600 MHz" gives 2600.
    const kr_system_info_pair pairs[] = {
        {"processor-mhz ", "1000"},  // not the key
        {nullptr, "5"},
        {"processor-count", nullptr},
        {"processor-mhz", " 2600 MHz"},
        {"decoder-hw", "0"},
        {"processor-count", "4"},
        {"decoder-720p", "1"},
        {"decoder-1080p", "1"},
        {"processor-mhz", "100"},  // after all five are known: not read
    };
    // The 9 is the length of `pairs` and has to change with it: too small a number drops the last
    // entries, too large a one allows reading past the array.
    const MachineProfile machine = VideoSettingsBuilder::ReadMachineProfile(pairs, 9);
    EXPECT_EQ(machine.processor_mhz, 2600);
    EXPECT_EQ(machine.processor_count, 4);
    // A "0" is stored as 10 and a "1" as 11, which keeps 0 free to mean that the key was never
    // seen.
    EXPECT_EQ(machine.decoder_hw, 10);
    EXPECT_EQ(machine.decoder_720p, 11);
    EXPECT_EQ(machine.decoder_1080p, 11);

    // A null list gives the zero profile even when the count claims three entries, so the pointer
    // has to be checked before the count is used.
    const MachineProfile empty = VideoSettingsBuilder::ReadMachineProfile(nullptr, 3);
    EXPECT_EQ(empty.processor_mhz, 0);
}

}  // namespace
