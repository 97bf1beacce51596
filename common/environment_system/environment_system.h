#pragma once
// The process-wide settings store. It starts with the built-in defaults, is loaded once from
// "settings.ini" at start-up and then read by id from any thread; a run-time override layer
// lets code replace a value for the rest of the process. The file is never written here.
//
// Besides the integer settings the store holds texts given by the build: the secrets (ids 39 to
// 44, section "Security" of "settings.ini") and the deployment's addresses (ids 45 to 50).
// Their defaults come from CMake cache variables of the same name without "ENV_" (empty unless
// the build sets them), for example
//     cmake -DKR_SECURITY_PASSWORD_SALT=... ;
// a non-empty value in the file overrides the build's. Read them with
// environment_system::get_string. They are never logged. (The support e-mail addresses are part
// of the GUI texts and so fixed by the build: KR_SUPPORT_EMAIL_EN/RU.)

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kr_ini {
struct IniFile;
}

enum environment_id : int32_t {
    KR_ENV_VIDEO_CLIENT_QUALITY = 1,
    KR_ENV_VIDEO_SERVER_QUALITY = 2,
    KR_ENV_VIDEO_RESOLUTION = 3,
    KR_ENV_VIDEO_FPS = 4,
    KR_ENV_VIDEO_DECODER = 5,
    KR_ENV_VIDEO_MAX_BITRATE = 6,
    KR_ENV_VIDEO_RCVBUF_LENGTH = 7,
    KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS = 8,
    KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS2 = 9,
    KR_ENV_INPUTS_VERBOSE_CAPTURE = 10,
    KR_ENV_INPUTS_VERBOSE_STREAM = 11,
    KR_ENV_STATISTIC_SEND_COUNT = 12,
    KR_ENV_PLAYER_KEEP_ALIVE_TIMEOUT_IN_SEC = 13,
    KR_ENV_PLAYER_DISABLE_NETTEST = 14,
    KR_ENV_INPUTS_USE_UDP = 15,
    KR_ENV_INPUTS_RESEND_INTERVAL = 16,
    KR_ENV_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION = 17,
    KR_ENV_VIDEO_USE_CHECKSUM = 18,
    KR_ENV_VIDEO_SLOW_PC_AUTODETECT = 19,
    KR_ENV_VIDEO_FORCE_BITRATE_START = 20,
    KR_ENV_VIDEO_FORCE_BITRATE_MIN = 21,
    KR_ENV_VIDEO_FORCE_BITRATE_MAX = 22,
    KR_ENV_VIDEO_ENCODER_PRESET = 23,
    KR_ENV_VIDEO_RATE_CONTROL = 24,
    KR_ENV_VIDEO_DEBLOCKING_FILTER = 25,
    KR_ENV_VIDEO_SLICES = 26,
    KR_ENV_VIDEO_VBV_BUFFER_SCALE = 27,
    KR_ENV_VIDEO_VBV_DELAY_SCALE = 28,
    KR_ENV_VIDEO_ALLOWED_LOSSESS = 29,
    KR_ENV_VIDEO_NUM_REF_FRAMES = 30,
    KR_ENV_NETWORK_AUDIO_DSCP = 31,
    KR_ENV_NETWORK_VIDEO_DSCP = 32,
    KR_ENV_AUDIO_BUFFERS_COUNT = 33,
    KR_ENV_VIDEO_ADAPTER = 34,
    KR_ENV_VIDEO_DECODE_INCOMPLETE_FRAMES = 35,
    KR_ENV_CONFIGURATOR_SHOW_ON_START = 36,
    KR_ENV_VIDEO_VSYNC = 37,
    KR_ENV_VIDEO_ADDITIONAL_DATA = 38,

    // Secrets (texts, section "Security").
    KR_ENV_SECURITY_MANAGER_RSA_MODULUS = 39,      // Base64 modulus of the manager link's RSA key
    KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS = 40,  // Base64 modulus of the game-server link's key
    KR_ENV_SECURITY_INPUT_RSA_MODULUS = 41,        // Base64 modulus of the TCP input link's key
    KR_ENV_SECURITY_PASSWORD_SALT = 42,            // the 7-character login salt
    KR_ENV_SECURITY_CRASH_UPLOAD_TOKEN = 43,       // the crash collector's upload token
    KR_ENV_SECURITY_PARTNER_API_KEY = 44,          // the partner API's signing key

    // The deployment's addresses (texts, section "Service"; the CA file in "Network").
    KR_ENV_SERVICE_SITE_URL = 45,              // the web site root, ending with "/"; also the referer
    KR_ENV_SERVICE_API_HOST = 46,              // host of the REST API addresses
    KR_ENV_SERVICE_CRASH_COLLECTOR_HOST = 47,  // host of the crash-report collector
    KR_ENV_NETWORK_CA_FILE = 48,               // PEM certificate authorities for HTTPS; empty: the system's
    KR_ENV_SERVICE_STATISTICS_URL = 49,        // base address the session statistics are posted to
    KR_ENV_SERVICE_ANALYTICS_URL = 50,         // the analytics collection address, path included
};

// The name of the settings file in the user's data folder.
constexpr const char* kSettingsFileName = "settings.ini";

class environment_system {
public:
    // The static operations create the store, filled with defaults, on first use. Any thread.
    static environment_system* instance();
    // Shutdown only, when no other thread uses the store any more.
    static void destroy_instance();
    static std::string get_string(environment_id id);
    static int get_int(environment_id id);
    // get_int, except that `to` replaces a value equal to `from` (readers pass 0 as `from` to
    // put their own default in place of an unset value).
    static int get_int_mapped(environment_id id, int from, int to);
    static std::string get_loaded_string(environment_id id);
    static int get_loaded_int(environment_id id);
    static void set_int(environment_id id, int value);

    environment_system(const environment_system&) = delete;
    environment_system& operator=(const environment_system&) = delete;

    // Start-up thread, before other threads read settings. True when the file was read; on a
    // failure one error line is logged and the settings not yet read keep their defaults.
    bool load_environment(const std::string& path);
    // Writes nothing (the configurator owns the file); false.
    bool save_environment(const std::string& path);

    // Any thread; each returns a copy.
    std::string string_value(environment_id id);
    int int_value(environment_id id);
    std::string loaded_string_value(environment_id id);
    void set_override_int(environment_id id, int value);
    void set_override_string(environment_id id, const std::string& text);

    // Parsed-file lookups by "Section.Key" path: the value when present, a whole 32-bit
    // decimal integer and accepted, else the default.
    static int read_int_in_range(const kr_ini::IniFile& file, const std::string& path, int min, int max,
                                 int default_value);
    static int read_int_from_list(const kr_ini::IniFile& file, const std::string& path,
                                  const std::vector<int>& allowed, int default_value);

private:
    environment_system();

    // Unlocked: creation, and the load while it holds the mutex.
    void set_loaded_int(environment_id id, int value);
    void set_loaded_string(environment_id id, const std::string& text);
    void set_defaults();

    std::map<int32_t, std::string> loaded_;
    std::map<int32_t, std::string> overrides_;
    std::mutex mutex_;  // guards both maps; not recursive: no locked operation calls another
};
