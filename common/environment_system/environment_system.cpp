/*
 * Keeps each setting as text in two layers, loaded values and run-time overrides, and converts to
 * an integer on reading. One table drives both the defaults stored at construction and the later
 * load from the ini file, so a setting's range, default and kind are stated once. Reads take the
 * override if there is one, else the loaded text; the "loaded" getters skip the overrides. The
 * static functions go through a lazily created instance guarded by its own mutex, while a second
 * mutex inside the object guards the two maps.
 */
#include "environment_system/environment_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <exception>

#include "common/parse_integer.h"
#include "environment_system/build_texts.h"
#include "environment_system/ini_reader.h"
#include "helpers/string_helpers.h"
#include "logger/logger.h"

namespace {

enum class ValueKind {
    Range,     // an integer from min to max
    DscpList,  // an integer from kDscpValues
    BuildText, // a text from the build, overridable in the file; never logged (some are secrets)
};

// One row of the table. min and max count for Range rows alone, and BuildText rows ignore
// default_value as well. The default is not checked against the range: KR_VIDEO_RCVBUF_LENGTH
// accepts 32 to 16384 but defaults to 0, so a reader can tell 0 apart from any value accepted from
// the file.
struct SettingDefinition {
    environment_id id;
    const char* section;
    const char* key;
    ValueKind kind;
    int min;
    int max;
    int default_value;
};

// The differentiated-services code points the media sockets may carry.
const std::vector<int> kDscpValues = {0, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26,
                                      28, 30, 32, 34, 36, 38, 40, 46, 48, 56};

// In the order of loading, which is also the order of the log lines.
const SettingDefinition kSettings[] = {
    {KR_ENV_VIDEO_SLOW_PC_AUTODETECT, "Graphics", "KR_VIDEO_SLOW_PC_AUTODETECT", ValueKind::Range, 0, 1, 0},
    {KR_ENV_VIDEO_CLIENT_QUALITY, "Graphics", "KR_VIDEO_CLIENT_QUALITY", ValueKind::Range, 1, 6, 6},
    {KR_ENV_VIDEO_SERVER_QUALITY, "Graphics", "KR_VIDEO_SERVER_QUALITY", ValueKind::Range, 1, 3, 3},
    {KR_ENV_VIDEO_RESOLUTION, "Graphics", "KR_VIDEO_RESOLUTION", ValueKind::Range, 1, 3, 1},
    {KR_ENV_VIDEO_FPS, "Graphics", "KR_VIDEO_FPS", ValueKind::Range, 1, 3, 1},
    {KR_ENV_VIDEO_DECODER, "Graphics", "KR_VIDEO_DECODER", ValueKind::Range, 1, 3, 1},
    {KR_ENV_VIDEO_MAX_BITRATE, "Graphics", "KR_VIDEO_MAX_BITRATE", ValueKind::Range, 0, 81920, 0},
    {KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS, "Graphics", "KR_VIDEO_CODEC_CONTEXT_FLAGS", ValueKind::Range, 0, INT_MAX, 0},
    {KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS2, "Graphics", "KR_VIDEO_CODEC_CONTEXT_FLAGS2", ValueKind::Range, 0, INT_MAX, 0},
    {KR_ENV_VIDEO_RCVBUF_LENGTH, "Graphics", "KR_VIDEO_RCVBUF_LENGTH", ValueKind::Range, 32, 16384, 0},
    {KR_ENV_VIDEO_USE_CHECKSUM, "Graphics", "KR_VIDEO_USE_CHECKSUM", ValueKind::Range, 0, 1, 0},
    {KR_ENV_VIDEO_FORCE_BITRATE_START, "Graphics", "KR_VIDEO_FORCE_BITRATE_START", ValueKind::Range, 0, 81920, 0},
    {KR_ENV_VIDEO_FORCE_BITRATE_MIN, "Graphics", "KR_VIDEO_FORCE_BITRATE_MIN", ValueKind::Range, 0, 81920, 0},
    {KR_ENV_VIDEO_FORCE_BITRATE_MAX, "Graphics", "KR_VIDEO_FORCE_BITRATE_MAX", ValueKind::Range, 0, 81920, 0},
    {KR_ENV_VIDEO_ADAPTER, "Graphics", "KR_VIDEO_ADAPTER", ValueKind::Range, 0, 16, 0},
    {KR_ENV_VIDEO_ENCODER_PRESET, "Graphics", "KR_VIDEO_ENCODER_PRESET", ValueKind::Range, 0, 2, 0},
    {KR_ENV_VIDEO_RATE_CONTROL, "Graphics", "KR_VIDEO_RATE_CONTROL", ValueKind::Range, 0, 2, 0},
    {KR_ENV_VIDEO_DEBLOCKING_FILTER, "Graphics", "KR_VIDEO_DEBLOCKING_FILTER", ValueKind::Range, 0, 3, 0},
    {KR_ENV_VIDEO_SLICES, "Graphics", "KR_VIDEO_SLICES", ValueKind::Range, -1, 16, -1},
    {KR_ENV_VIDEO_VBV_BUFFER_SCALE, "Graphics", "KR_VIDEO_VBV_BUFFER_SCALE", ValueKind::Range, 10, 10000, 0},
    {KR_ENV_VIDEO_VBV_DELAY_SCALE, "Graphics", "KR_VIDEO_VBV_DELAY_SCALE", ValueKind::Range, 10, 100000, 0},
    {KR_ENV_VIDEO_ALLOWED_LOSSESS, "Graphics", "KR_VIDEO_ALLOWED_LOSSESS", ValueKind::Range, 0, 10000, 0},
    {KR_ENV_VIDEO_NUM_REF_FRAMES, "Graphics", "KR_VIDEO_NUM_REF_FRAMES", ValueKind::Range, 0, 16, 0},
    {KR_ENV_VIDEO_DECODE_INCOMPLETE_FRAMES, "Graphics", "KR_VIDEO_DECODE_INCOMPLETE_FRAMES", ValueKind::Range, 0, 2, 0},
    {KR_ENV_VIDEO_VSYNC, "Graphics", "KR_VIDEO_VSYNC", ValueKind::Range, 0, 1, 1},
    {KR_ENV_VIDEO_ADDITIONAL_DATA, "Graphics", "KR_VIDEO_ADDITIONAL_DATA", ValueKind::Range, 0, 1, 1},
    {KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC, "Player", "KR_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC", ValueKind::Range, 0, 60, 0},
    {KR_ENV_PLAYER_DISABLE_NETTEST, "Player", "KR_PLAYER_DISABLE_NETTEST", ValueKind::Range, 0, 1, 0},
    {KR_ENV_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION, "Player", "KR_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION",
     ValueKind::Range, 0, 30, 0},
    {KR_ENV_STATISTIC_SEND_COUNT, "Statistic", "KR_STATISTIC_SEND_COUNT", ValueKind::Range, 0, 60, 0},
    {KR_ENV_INPUTS_USE_UDP, "Inputs", "KR_INPUTS_USE_UDP", ValueKind::Range, 0, 1, 1},
    {KR_ENV_INPUTS_RESEND_INTERVAL, "Inputs", "KR_INPUTS_RESEND_INTERVAL", ValueKind::Range, 0, 50, 0},
    {KR_ENV_INPUTS_VERBOSE_CAPTURE, "Inputs", "KR_INPUTS_VERBOSE_CAPTURE", ValueKind::Range, 0, 5, 0},
    {KR_ENV_INPUTS_VERBOSE_STREAM, "Inputs", "KR_INPUTS_VERBOSE_STREAM", ValueKind::Range, 0, 5, 0},
    {KR_ENV_NETWORK_VIDEO_DSCP, "Network", "KR_NETWORK_VIDEO_DSCP", ValueKind::DscpList, 0, 0, 0},
    {KR_ENV_NETWORK_AUDIO_DSCP, "Network", "KR_NETWORK_AUDIO_DSCP", ValueKind::DscpList, 0, 0, 0},
    {KR_ENV_AUDIO_BUFFERS_COUNT, "Audio", "KR_AUDIO_BUFFERS_COUNT", ValueKind::Range, 1, 20, 0},
    {KR_ENV_CONFIGURATOR_SHOW_ON_START, "Configurator", "KR_CONFIGURATOR_SHOW_ON_START", ValueKind::Range, 0, 1, 0},
    {KR_ENV_SECURITY_MANAGER_RSA_MODULUS, "Security", "KR_SECURITY_MANAGER_RSA_MODULUS", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS, "Security", "KR_SECURITY_GAME_SERVER_RSA_MODULUS", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SECURITY_INPUT_RSA_MODULUS, "Security", "KR_SECURITY_INPUT_RSA_MODULUS", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SECURITY_PASSWORD_SALT, "Security", "KR_SECURITY_PASSWORD_SALT", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN, "Security", "KR_SECURITY_CRASH_UPLOAD_TOKEN", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SECURITY_PARTNER_API_KEY, "Security", "KR_SECURITY_PARTNER_API_KEY", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SERVICE_SITE_URL, "Service", "KR_SERVICE_SITE_URL", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SERVICE_API_HOST, "Service", "KR_SERVICE_API_HOST", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SERVICE_CRASH_COLLECTOR_HOST, "Service", "KR_SERVICE_CRASH_COLLECTOR_HOST", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_NETWORK_CA_FILE, "Network", "KR_NETWORK_CA_FILE", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SERVICE_STATISTICS_URL, "Service", "KR_SERVICE_STATISTICS_URL", ValueKind::BuildText, 0, 0, 0},
    {KR_ENV_SERVICE_ANALYTICS_URL, "Service", "KR_SERVICE_ANALYTICS_URL", ValueKind::BuildText, 0, 0, 0},
};

// The leading number of a text as atoi reads it (blanks, sign, digits; 0 when there is none),
// held to the int range rather than left undefined beyond it.
int leading_int(const std::string& text)
{
    return static_cast<int>(parse_integer(text, IntegerRules::leading_decimal_clamped()).value_or(0));
}

// Cuts the path at its first dot, so "Graphics.KR_VIDEO_FPS" looks up key "KR_VIDEO_FPS" in
// section "Graphics". A path without a dot, a missing key and a text that is not a whole number
// all give nullopt, which the callers turn into the default.
std::optional<int> read_int(const kr_ini::IniFile& file, const std::string& path)
{
    const size_t dot = path.find('.');
    if (dot == std::string::npos)
        return std::nullopt;
    const std::optional<std::string> text = file.value(path.substr(0, dot), path.substr(dot + 1));
    // A whole decimal integer that fits 32 bits: an optional sign and digits, nothing else.
    const std::optional<int64_t> value = text ? parse_integer(*text, IntegerRules::whole_decimal()) : std::nullopt;
    if (!value)
        return std::nullopt;
    return static_cast<int>(*value);
}

// Guards the creation and destruction of the instance, not its contents; those have mutex_.
std::mutex g_instance_mutex;
std::unique_ptr<environment_system> g_instance;

}  // namespace

environment_system::environment_system()
{
    // Runs without mutex_, because no other thread can reach the object until instance() has
    // stored it and released g_instance_mutex.
    set_defaults();
}

environment_system* environment_system::instance()
{
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    // Plain new, since std::make_unique could not call the private constructor.
    if (!g_instance)
        g_instance.reset(new environment_system);
    // The pointer is used after this lock is released, so callers must be finished with it before
    // destroy_instance runs.
    return g_instance.get();
}

void environment_system::destroy_instance()
{
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    // A later call of instance() builds a fresh store holding the defaults alone: values from the
    // file and overrides are gone.
    g_instance.reset();
}

std::string environment_system::get_string(environment_id id)
{
    return instance()->string_value(id);
}

int environment_system::get_int(environment_id id)
{
    return instance()->int_value(id);
}

// With from 0 and to 5, a stored 0 reads as 5 and a stored 3 stays 3. A 0 written explicitly in
// the file or set as an override is replaced too, because the comparison sees just the final
// value.
int environment_system::get_int_mapped(environment_id id, int from, int to)
{
    const int value = get_int(id);
    return value == from ? to : value;
}

std::string environment_system::get_loaded_string(environment_id id)
{
    return instance()->loaded_string_value(id);
}

int environment_system::get_loaded_int(environment_id id)
{
    return leading_int(get_loaded_string(id));
}

// Writes to the override layer, so get_loaded_int still returns the loaded value afterwards, and a
// later load_environment does not undo the change.
void environment_system::set_int(environment_id id, int value)
{
    instance()->set_override_int(id, value);
}

bool environment_system::load_environment(const std::string& path)
{
    // Held for the whole load, so readers on other threads wait and do not see a half-loaded
    // table. Code below must therefore use the unlocked set_loaded_* setters; string_value or
    // set_override_* would lock the same non-recursive mutex again.
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // Parsed completely before the first setting is stored, so an exception from here leaves
        // the store as it was.
        const kr_ini::IniFile file = kr_ini::read_ini_file(path);
        for (const SettingDefinition& setting : kSettings) {
            const std::string setting_path = std::string(setting.section) + "." + setting.key;
            switch (setting.kind) {
            case ValueKind::Range: {
                const int value =
                    read_int_in_range(file, setting_path, setting.min, setting.max, setting.default_value);
                set_loaded_int(setting.id, value);
                KR_LOG(KR_LOG_INFO, "Set variable %s = %d", setting.key, value);
                break;
            }
            case ValueKind::DscpList: {
                const int value = read_int_from_list(file, setting_path, kDscpValues, setting.default_value);
                set_loaded_int(setting.id, value);
                KR_LOG(KR_LOG_INFO, "Set variable %s = %d", setting.key, value);
                break;
            }
            case ValueKind::BuildText: {
                // Only where the value came from is logged, never the value.
                const std::optional<std::string> text = file.value(setting.section, setting.key);
                // An empty text in the file counts as absent: the text that set_defaults took from
                // the build stays in loaded_, and a blank key cannot erase it.
                if (text && !text->empty()) {
                    set_loaded_string(setting.id, *text);
                    KR_LOG(KR_LOG_INFO, "Set variable %s from the settings file", setting.key);
                } else {
                    // Looks at the first character just to tell whether the build gave a text; the
                    // text itself stays out of the log.
                    KR_LOG(KR_LOG_INFO, "Set variable %s %s", setting.key,
                           kr_build_text(setting.id)[0] != '\0' ? "from the build" : "to nothing: no value given");
                }
                break;
            }
            }
        }
        return true;
    } catch (const std::exception& error) {
        // Settings stored before the exception are not rolled back.
        KR_LOG(KR_LOG_ERROR, "Failed to load environment. Error = %s", error.what());
        return false;
    }
}

bool environment_system::save_environment(const std::string& /*path*/)
{
    KR_LOG(KR_LOG_DEBUG, "It is not need now in save environment!");
    return false;
}

std::string environment_system::string_value(environment_id id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // find rather than operator[], which would insert an empty override and hide the loaded value
    // from then on. An override that is itself empty still wins over the loaded text.
    const auto override_value = overrides_.find(id);
    if (override_value != overrides_.end())
        return override_value->second;
    // operator[] adds an empty text for an id with no entry, so even this read changes the map and
    // needs the lock. Such an id reads as "" and, through int_value, as 0.
    return loaded_[id];
}

int environment_system::int_value(environment_id id)
{
    // Takes no lock here: string_value locks mutex_ itself and returns a copy, which is parsed
    // after the release.
    return leading_int(string_value(id));
}

std::string environment_system::loaded_string_value(environment_id id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_[id];
}

void environment_system::set_override_int(environment_id id, int value)
{
    // Stored as decimal text, so 5 becomes "5" and both string_value and int_value see the same
    // override.
    set_override_string(id, string_format("%d", value));
}

void environment_system::set_override_string(environment_id id, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an earlier override of the id. No operation of this class removes one, so it lasts
    // as long as the instance.
    overrides_[id] = text;
}

void environment_system::set_loaded_int(environment_id id, int value)
{
    set_loaded_string(id, string_format("%d", value));
}

void environment_system::set_loaded_string(environment_id id, const std::string& text)
{
    // emplace leaves an existing entry untouched. Without the erase, the default stored at
    // construction would stay and the value from the file would be dropped.
    loaded_.erase(id);
    loaded_.emplace(id, text);
}

void environment_system::set_defaults()
{
    // Gives every id in the table an entry, so the load needs to replace a build text only where
    // the file has one of its own.
    for (const SettingDefinition& setting : kSettings) {
        if (setting.kind == ValueKind::BuildText)
            set_loaded_string(setting.id, kr_build_text(setting.id));
        else
            set_loaded_int(setting.id, setting.default_value);
    }
}

int environment_system::read_int_in_range(const kr_ini::IniFile& file, const std::string& path, int min, int max,
                                          int default_value)
{
    const std::optional<int> value = read_int(file, path);
    // A value outside the range is replaced by the default, not moved to the nearest limit: for
    // KR_VIDEO_FPS, with range 1 to 3 and default 1, a 7 in the file gives 1 and not 3. Both
    // limits are accepted. The value is dereferenced only after the check that it is present.
    return value && *value >= min && *value <= max ? *value : default_value;
}

int environment_system::read_int_from_list(const kr_ini::IniFile& file, const std::string& path,
                                           const std::vector<int>& allowed, int default_value)
{
    const std::optional<int> value = read_int(file, path);
    // The value must equal a listed one; nothing is rounded. With kDscpValues and default 0, 46 is
    // kept and 47 gives 0.
    return value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end() ? *value : default_value;
}
