#pragma once
// The start-up argument block: filled once at start-up from a launch URL or from command-line
// options, then copied to the player core. Also parsed again by the core in the run-demo mode.

#include <cstdint>
#include <cstdio>

struct kr_context;

// Launch behaviours: the values of kr_args::behaviour (kept a plain 32-bit field, its layout is
// shared with the shell).
enum kr_launch_behaviour : uint32_t {
    KR_BEHAVIOUR_NONE = 0,
    KR_BEHAVIOUR_USERNAME = 1,      // user name and password at the manager
    KR_BEHAVIOUR_TOKEN = 2,         // token at the manager
    KR_BEHAVIOUR_DIRECT = 3,        // direct connection to a game server's streams
    KR_BEHAVIOUR_INPUT_PIPE = 5,    // never selected here
    KR_BEHAVIOUR_CONTEXT_TEST = 6,  // the information screens of the context test
    KR_BEHAVIOUR_PARTNER = 7,       // partner game-centre authorisation
    KR_BEHAVIOUR_RUN_DEMO = 8,      // launch text awaited on the local websocket
};

// Bits of kr_args::input_device_mask.
enum : uint8_t {
    KR_DEVICE_KEYBOARD = 1,
    KR_DEVICE_MOUSE = 2,
    KR_DEVICE_GAMEPAD = 4,
    KR_DEVICE_KEYBOARD_AND_MOUSE = 8,
};

constexpr uint16_t kDefaultManagerPort = 13000;

struct kr_system_info_pair {
    const char* key;
    const char* value;
};

typedef int (*kr_host_audio_callback)(kr_context* context, const uint8_t* payload, uint32_t length);

// Zero-filled by its owner before the first parse. Texts are zero-terminated and cut when
// longer than their array allows.
struct kr_args {
    char software_id[128];            // written by the shell
    uint16_t interface_version[4];    // written by the shell
    uint16_t build_number;            // written by the shell
    uint32_t behaviour;
    char host[256];
    uint16_t port;
    char token[256];
    char username[256];
    char password[256];
    char language[16];
    uint32_t game_id;
    uint16_t audio_port;
    uint32_t audio_token;
    uint16_t input_port;
    uint32_t input_token;
    uint16_t video_port;
    uint32_t video_token;
    uint8_t multi_instance;
    char launch_url[8192];
    char session_id[256];
    uint8_t input_device_mask;
    char device_uid[128];
    kr_host_audio_callback host_audio_callback;  // written by the shell
    char ga_tid[32];
    char ga_cid[32];
    uint16_t system_info_count;                  // written by the shell
    const kr_system_info_pair* system_info;      // written by the shell, owned by it
    char api_type[32];
    char partner_user_id[256];
    char partner_union_person_id[256];
    char partner_union_auth_token[256];
    char partner_remote_params[2048];
    char partner_game_id[256];
    char partner_play_config[256];
    uint8_t run_demo;
    uint8_t restart_flag;  // 0, or the first non-blank character of the URL's "restart-flag"
};

// Fills args from a single launch URL or else from the options, leaving the fields written by
// the shell as they are. 0 when a launch behaviour was recognised; 1 otherwise, or when help
// was asked for, after printing the usage text to usage when it is not null.
// One thread at a time (the option parser keeps global state).
int kr_args_parse(FILE* usage, int argc, const char* const argv[], kr_args* args);

// 0 when argv holds exactly one argument that is a launch URL giving a behaviour; 11
// otherwise. The argument is kept in args->launch_url in either case.
int parseURLCmdLine(int argc, const char* const argv[], kr_args* args);

// Writes the start-up parameters of the chosen behaviour to the log, secrets only by length.
void kr_args_show(const kr_args* args);

// Copies at most size - 1 characters and always terminates (size 0 writes nothing).
void safe_strncpy(char* destination, const char* source, size_t size);
