/*
 * Loads the settings from the client's INI file into a struct and stores them back. Reading starts
 * from the struct's defaults and lets a number replace one only after it has parsed and passed its
 * check; the plain unsigned graphics settings go through a table of key, member and limits.
 * Writing puts out each field under the same three groups, so a key or group renamed on one side
 * must be renamed on the other.
 */
#include "configurator_values.h"

#include <QSettings>

#include <optional>

#include "client_ini_format.h"

namespace {

constexpr const char* kGraphics = "Graphics";
constexpr const char* kInputs = "Inputs";
constexpr const char* kConfigurator = "Configurator";

// The byte-sized settings that accept a plain range of unsigned numbers.
struct ranged_setting {
    const char* key;
    // A pointer to member lets one loop fill different fields. The fields are uint8_t, so max must
    // not exceed 255.
    uint8_t configurator_values::*member;
    unsigned min;
    unsigned max;
};

const ranged_setting kRangedGraphics[] = {
    {"KR_VIDEO_CLIENT_QUALITY", &configurator_values::client_quality, 1, 6},
    {"KR_VIDEO_SERVER_QUALITY", &configurator_values::video_profile, 1, 3},
    {"KR_VIDEO_RESOLUTION", &configurator_values::video_resolution, 1, 3},
    {"KR_VIDEO_FPS", &configurator_values::video_fps, 1, 3},
    {"KR_VIDEO_DECODER", &configurator_values::video_decoder, 1, 3},
    {"KR_VIDEO_FORCE_BITRATE_MIN", &configurator_values::min_bitrate, kLowestBitrate, kHighestBitrate},
    {"KR_VIDEO_FORCE_BITRATE_MAX", &configurator_values::max_bitrate, kLowestBitrate, kHighestBitrate},
    {"KR_VIDEO_DECODE_INCOMPLETE_FRAMES", &configurator_values::decode_incomplete_frames, 1, 2},
    // The client's default is 1; only an explicit 0 switches these off.
    {"KR_VIDEO_VSYNC", &configurator_values::vsync, 0, 0},
    {"KR_VIDEO_ADDITIONAL_DATA", &configurator_values::additional_data, 0, 0},
};

std::optional<unsigned> read_unsigned(const QSettings& settings, const char* key)
{
    bool converted = false;
    // A missing key gives an empty string, which fails to convert just as "abc" or "-1" does, so
    // the caller keeps its default.
    const unsigned value = settings.value(key).toString().toUInt(&converted, 10);
    return converted ? std::optional<unsigned>(value) : std::nullopt;
}

std::optional<int> read_signed(const QSettings& settings, const char* key)
{
    bool converted = false;
    const int value = settings.value(key).toString().toInt(&converted, 10);
    return converted ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

// The dialog detects changes with this comparison, so a new field must be added here too or an
// edit to it alone would not be saved.
bool configurator_values::operator==(const configurator_values& other) const
{
    return slow_pc_box_checked == other.slow_pc_box_checked && client_quality == other.client_quality &&
           video_profile == other.video_profile && video_resolution == other.video_resolution &&
           video_fps == other.video_fps && video_decoder == other.video_decoder &&
           min_bitrate == other.min_bitrate && max_bitrate == other.max_bitrate && slices == other.slices &&
           decode_incomplete_frames == other.decode_incomplete_frames && inputs_use_udp == other.inputs_use_udp &&
           show_on_start == other.show_on_start && vsync == other.vsync && additional_data == other.additional_data;
}

configurator_values read_configurator_values(const QString& path)
{
    configurator_values values;
    QSettings settings(path, client_ini_format());
    settings.beginGroup(kGraphics);
    // The meaning is inverted: 0 ticks the box, and any other number, such as 1, clears it.
    if (const std::optional<unsigned> slow_pc = read_unsigned(settings, "KR_VIDEO_SLOW_PC_AUTODETECT"))
        values.slow_pc_box_checked = *slow_pc == 0;
    for (const ranged_setting& setting : kRangedGraphics) {
        const std::optional<unsigned> value = read_unsigned(settings, setting.key);
        // The range is checked before the cast, because 260 would otherwise wrap to 4 and look
        // like a valid bitrate.
        if (value && *value >= setting.min && *value <= setting.max)
            values.*setting.member = static_cast<uint8_t>(*value);
    }
    // Both rates are needed, so this waits for the loop: 20 and 10 become 10 and 10, while 20 and
    // 0 stay, since 0 is Auto.
    if (bitrates_cross(values.min_bitrate, values.max_bitrate))
        values.min_bitrate = values.max_bitrate;
    const std::optional<int> slices = read_signed(settings, "KR_VIDEO_SLICES");
    // A stored -1 fails this test, but the default it leaves in place is -1 as well.
    if (slices && *slices >= 1 && *slices <= kMostSlices)
        values.slices = static_cast<int8_t>(*slices);
    settings.endGroup();

    settings.beginGroup(kInputs);
    const std::optional<unsigned> use_udp = read_unsigned(settings, "KR_INPUTS_USE_UDP");
    if (use_udp && *use_udp <= 1)
        values.inputs_use_udp = static_cast<uint8_t>(*use_udp);
    settings.endGroup();

    settings.beginGroup(kConfigurator);
    if (const std::optional<unsigned> show = read_unsigned(settings, "KR_CONFIGURATOR_SHOW_ON_START"))
        values.show_on_start = *show != 0;
    settings.endGroup();
    return values;
}

void write_configurator_values(const QString& path, const configurator_values& values)
{
    // Opening the existing file first is what preserves the other keys: QSettings merges the new
    // values into it when it is destroyed at the end of the function.
    QSettings settings(path, client_ini_format());
    settings.beginGroup(kGraphics);
    settings.setValue("KR_VIDEO_SLOW_PC_AUTODETECT", values.slow_pc_box_checked ? 0 : 1);
    settings.setValue("KR_VIDEO_CLIENT_QUALITY", int(values.client_quality));
    settings.setValue("KR_VIDEO_SERVER_QUALITY", int(values.video_profile));
    settings.setValue("KR_VIDEO_RESOLUTION", int(values.video_resolution));
    settings.setValue("KR_VIDEO_FPS", int(values.video_fps));
    settings.setValue("KR_VIDEO_DECODER", int(values.video_decoder));
    // Auto is written as 0. On the next read 0 lies outside the table's range of 4 to 25, so the
    // default stands, which is 0 again.
    settings.setValue("KR_VIDEO_FORCE_BITRATE_MIN", int(values.min_bitrate));
    settings.setValue("KR_VIDEO_FORCE_BITRATE_MAX", int(values.max_bitrate));
    settings.setValue("KR_VIDEO_SLICES", int(values.slices));
    settings.setValue("KR_VIDEO_DECODE_INCOMPLETE_FRAMES", int(values.decode_incomplete_frames));
    settings.setValue("KR_VIDEO_VSYNC", values.vsync != 0 ? 1 : 0);
    settings.setValue("KR_VIDEO_ADDITIONAL_DATA", values.additional_data != 0 ? 1 : 0);
    settings.endGroup();
    settings.beginGroup(kInputs);
    settings.setValue("KR_INPUTS_USE_UDP", int(values.inputs_use_udp));
    settings.endGroup();
    settings.beginGroup(kConfigurator);
    settings.setValue("KR_CONFIGURATOR_SHOW_ON_START", values.show_on_start ? 1 : 0);
    settings.endGroup();
}
