#pragma once
// The input record: what the keyboard, the mouse and up to four gamepads did since the last
// snapshot. States and transition counters are kept apart so that a snapshot loses no press or
// release even when a key changed several times between two steps. Changed only through the
// kr_input_* functions; no lock: the owner uses it on one thread.

#include <cstdint>

constexpr uint32_t KR_INPUT_KEY_COUNT = 238;
constexpr uint32_t KR_INPUT_MOUSE_BUTTON_COUNT = 9;
constexpr uint32_t KR_INPUT_GAMEPAD_COUNT = 4;
constexpr uint32_t KR_INPUT_GAMEPAD_BUTTON_COUNT = 13;
constexpr uint32_t KR_INPUT_GAMEPAD_AXIS_COUNT = 6;

// Lock-key bits.
constexpr uint8_t KR_INPUT_LOCK_SCROLL = 1 << 0;
constexpr uint8_t KR_INPUT_LOCK_NUM = 1 << 1;
constexpr uint8_t KR_INPUT_LOCK_CAPS = 1 << 2;

// Results of the kr_input_* functions.
enum { KR_INPUT_OK = 0, KR_INPUT_OUT_OF_RANGE = 3 };

struct kr_gamepad_state {
    uint8_t button_states[KR_INPUT_GAMEPAD_BUTTON_COUNT];
    uint8_t button_transitions[KR_INPUT_GAMEPAD_BUTTON_COUNT];
    int32_t axis_values[KR_INPUT_GAMEPAD_AXIS_COUNT];
    int32_t axis_deltas[KR_INPUT_GAMEPAD_AXIS_COUNT];
    uint16_t pov;
    uint16_t pov_changes;
};

struct kr_input_state {
    uint8_t key_states[KR_INPUT_KEY_COUNT];       // index = scan code; 0 reports lock-key changes
    uint8_t key_transitions[KR_INPUT_KEY_COUNT];  // wraps after 255
    uint8_t lock_keys;                            // from the last key event
    uint8_t mouse_button_states[KR_INPUT_MOUSE_BUTTON_COUNT];
    uint8_t mouse_button_transitions[KR_INPUT_MOUSE_BUTTON_COUNT];
    int16_t mouse_dx;
    int16_t mouse_dy;
    int16_t mouse_accelerated_dx;
    int16_t mouse_accelerated_dy;
    int16_t wheel_vertical;
    int16_t wheel_horizontal;
    kr_gamepad_state gamepads[KR_INPUT_GAMEPAD_COUNT];
    int32_t verbosity;  // 0..5; every accepted event is logged at debug level above 4
};

int kr_input_key_press(kr_input_state* state, uint32_t key, uint8_t locks);
int kr_input_key_release(kr_input_state* state, uint32_t key, uint8_t locks);
int kr_input_mouse_move(kr_input_state* state, int32_t dx, int32_t dy, int32_t accelerated_dx, int32_t accelerated_dy);
int kr_input_mouse_press(kr_input_state* state, uint32_t button);
int kr_input_mouse_release(kr_input_state* state, uint32_t button);
int kr_input_mouse_wheel(kr_input_state* state, int32_t vertical, int32_t horizontal);
int kr_input_gamepad_press(kr_input_state* state, uint8_t gamepad, uint32_t button);
int kr_input_gamepad_release(kr_input_state* state, uint8_t gamepad, uint32_t button);
int kr_input_gamepad_axis(kr_input_state* state, uint8_t gamepad, uint32_t axis, int32_t value);
int kr_input_gamepad_pov(kr_input_state* state, uint8_t gamepad, int32_t value);
// Clears the counters and accumulators; states, lock keys, axis values, hat values and the
// verbosity stay.
void kr_input_reset(kr_input_state* state);

// Reads one UTF-8 sequence: the code point, or -1 (cursor and count unchanged) for a missing,
// malformed or truncated sequence. Sequences of 4 to 6 bytes are consumed and read as 0.
int32_t kr_utf8_decode(const uint8_t** cursor, int32_t* remaining);
