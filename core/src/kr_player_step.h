#pragma once
// The step interface between the platform shell and the player core: one plain function the
// shell's player thread calls once per turn, and the block both sides exchange through.
//
// Threads: everything here runs on the shell's player thread. The shell fills and reads the
// block between steps on the same thread that calls kr_player_step, so the block has no lock.
// Other threads reach the core only through the Player's message pool.

#include <cstdint>

#include "desktop/kr_args.h"
#include "input/input_devices.h"
#include "input/input_state.h"

struct kr_context;

constexpr uint32_t KR_PLAYER_COMMAND_TEXT_SIZE = 2048;  // 2047 characters and the terminator
constexpr uint8_t KR_PLAYER_INPUT_SLOTS = 12;
constexpr uint8_t KR_PLAYER_OUTPUT_SLOTS = 4;

// Host commands (shell to core).
enum kr_player_host_command : uint32_t {
    KR_PLAYER_CMD_STOP = 1,
    KR_PLAYER_CMD_ACTIVATE = 2,
    KR_PLAYER_CMD_MOUSEACTIVATE = 3,  // param1 x, param2 y
    KR_PLAYER_CMD_DEACTIVATE = 4,
    KR_PLAYER_CMD_INPUT_EVENT = 5,     // param1 device kind, param2 connected flag or gamepad index, text name
    KR_PLAYER_CMD_MOUSE_POSITION = 6,  // param1 x, param2 y
    KR_PLAYER_CMD_QUIT = 7,
    KR_PLAYER_CMD_SET_CLIPBOARD = 8,   // text
    KR_PLAYER_CMD_CHANGE_LOCALE = 9,   // text such as "en-US"
    KR_PLAYER_CMD_SCREEN_MODE = 10,
    KR_PLAYER_CMD_OPEN_SITE = 11,
    KR_PLAYER_CMD_NOTIFY = 12,  // text
};

// Device kinds of KR_PLAYER_CMD_INPUT_EVENT.
enum : int32_t {
    KR_CMD_INPUT_EVENT_KEYBOARD = 1,
    KR_CMD_INPUT_EVENT_MOUSE = 2,
    KR_CMD_INPUT_EVENT_GAMEPAD = 3,
};

// Output commands (core to shell), at most four per step.
enum kr_player_output_command : uint32_t {
    KR_PLAYER_OUT_OPEN_URL = 1,
    KR_PLAYER_OUT_UPDATE = 2,
    KR_PLAYER_OUT_RESET_GRAPHICS = 3,
    // Always followed in the same step by KR_PLAYER_OUT_OPEN_URL with the same text.
    KR_PLAYER_OUT_OPEN_PAYMENT_URL = 4,
    KR_PLAYER_OUT_SET_CLIPBOARD = 5,
    KR_PLAYER_OUT_SET_SESSION_ID = 6,
};

// Step results. The shell ends its loop on anything but KR_PLAYER_STEP_CONTINUE; with every
// other result the Player is already gone.
enum kr_player_step_result : int {
    KR_PLAYER_STEP_STOP = 1,
    KR_PLAYER_STEP_CONTINUE = 2,
    KR_PLAYER_STEP_BAD_BEHAVIOUR = 3,
    KR_PLAYER_STEP_UPDATE = 5,  // KR_PLAYER_OUT_UPDATE is the last output command
};

// Results of the two push functions.
enum { KR_PLAYER_PUSH_OK = 0, KR_PLAYER_PUSH_QUEUE_FULL = 1 };

struct kr_player_command {
    uint32_t type;
    int32_t param1;
    int32_t param2;
    char text[KR_PLAYER_COMMAND_TEXT_SIZE];
};

// Owned by the shell, zeroed before the first step. The counts are single bytes: the layout is
// shared with the shell.
struct kr_player_io {
    kr_args args;
    uint8_t input_count;
    kr_player_command input[KR_PLAYER_INPUT_SLOTS];
    uint8_t output_count;
    kr_player_command output[KR_PLAYER_OUTPUT_SLOTS];
    kr_input_state input_state;
    kr_input_devices input_devices;
};

// Queues a host command (the shell). KR_PLAYER_PUSH_QUEUE_FULL, with nothing changed, when 12
// are queued. A null text leaves the slot's text as it was; a longer one is cut to 2047 bytes.
int kr_player_push_input_command(kr_player_io* io, uint32_t type, int32_t param1, int32_t param2, const char* text);
// Queues an output command (the core). KR_PLAYER_PUSH_QUEUE_FULL, with nothing changed, when 4
// are queued. A null text stores an empty text; a longer one is cut to 2047 bytes.
int kr_player_push_output_command(kr_player_io* io, uint32_t type, int32_t param1, int32_t param2,
                                  const char* text);

// One turn of the core: creates the Player on the first call, runs its step and destroys it
// when the step ends the core. The delta is the time in seconds since the previous turn; the
// render flag tells the shell whether to present the frame. Never throws.
int kr_player_step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render);
