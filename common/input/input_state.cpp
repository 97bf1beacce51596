/*
 * Applies input events to a record owned by the caller, so a reader sees both the current state
 * and what happened since the last reset. Keys and buttons keep a level and a transition count,
 * mouse and wheel sum relative motion, and gamepad axes keep the last reading and the summed
 * change. Functions that take an index check it before touching the record. kr_input_reset starts
 * a new interval by clearing counts and sums but not levels. The updates are plain unlocked
 * writes, so callers must keep threads apart; kr_utf8_decode is independent of the record.
 */
#include "input/input_state.h"

#include "input/scan_codes.h"
#include "logger/logger.h"

namespace {

// Gates the trace of accepted events per record, in addition to the log level. Warnings about
// rejected events do not depend on it.
bool verbose(const kr_input_state* state)
{
    return state->verbosity > 4;
}

// Accumulators are 16-bit and wrap by design; the sum is taken in 32 bits and cut.
void accumulate(int16_t& accumulator, int32_t value)
{
    // Adding 1 to 32767 gives 0x8000, which reads as -32768 after the cut. The unsigned types keep
    // the addition free of signed overflow.
    accumulator = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(accumulator) + static_cast<uint32_t>(value)));
}

// The count reveals a tap that begins and ends between two reads: the level is 0 again, but the
// count has risen by 2. It is 8 bits wide, so 256 transitions read as 0. The key must already be
// range-checked, as it indexes both arrays.
void set_key(kr_input_state* state, uint32_t key, uint8_t down, uint8_t locks)
{
    ++state->key_transitions[key];
    state->key_states[key] = down;
    // Replaced as a whole by each accepted key event, press or release.
    state->lock_keys = locks;
}

void set_mouse_button(kr_input_state* state, uint32_t button, uint8_t down)
{
    ++state->mouse_button_transitions[button];
    state->mouse_button_states[button] = down;
}

// Expects both indices checked by the caller; levels and counts are separate for each gamepad.
void set_gamepad_button(kr_input_state* state, uint8_t gamepad, uint32_t button, uint8_t down)
{
    kr_gamepad_state& pad = state->gamepads[gamepad];
    ++pad.button_transitions[button];
    pad.button_states[button] = down;
}

}  // namespace

int kr_input_key_press(kr_input_state* state, uint32_t key, uint8_t locks)
{
    // The index is unsigned, so this one comparison also catches a negative number converted by
    // the caller. A rejected key leaves the lock state unchanged too.
    if (key >= KR_INPUT_KEY_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Key press. Index %d out of range: 0..%d, will be ignored.", static_cast<int>(key),
               static_cast<int>(KR_INPUT_KEY_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    // Comes before the trace, which prints the updated level and count.
    set_key(state, key, 1, locks);
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "Key 0x%x pressed, state %d, trans %d, locks %d", key, state->key_states[key],
               state->key_transitions[key], locks);
    return KR_INPUT_OK;
}

int kr_input_key_release(kr_input_state* state, uint32_t key, uint8_t locks)
{
    if (key >= KR_INPUT_KEY_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Key released. Index %d out of range: 0..%d, will be ignored.", static_cast<int>(key),
               static_cast<int>(KR_INPUT_KEY_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    // Not paired with a press: releasing a key that is already up still adds a transition.
    set_key(state, key, 0, locks);
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "Key 0x%x released, state %d, trans %d, locks %d", key, state->key_states[key],
               state->key_transitions[key], locks);
    return KR_INPUT_OK;
}

// Sums raw and accelerated motion separately, so a reader can use either. The trace shows this
// event's movement, not the totals.
int kr_input_mouse_move(kr_input_state* state, int32_t dx, int32_t dy, int32_t accelerated_dx, int32_t accelerated_dy)
{
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "      Mouse move x:%+d y%+d, accelerated x:%+d y%+d", dx, dy, accelerated_dx,
               accelerated_dy);
    accumulate(state->mouse_dx, dx);
    accumulate(state->mouse_dy, dy);
    accumulate(state->mouse_accelerated_dx, accelerated_dx);
    accumulate(state->mouse_accelerated_dy, accelerated_dy);
    return KR_INPUT_OK;
}

int kr_input_mouse_press(kr_input_state* state, uint32_t button)
{
    if (button >= KR_INPUT_MOUSE_BUTTON_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Mouse pressed. Index %d out of range: 0..%d, will be ignored.",
               static_cast<int>(button), static_cast<int>(KR_INPUT_MOUSE_BUTTON_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "     Mouse button %d pressed", static_cast<int>(button));
    // A repeated press leaves the level at 1 but still counts as a transition.
    set_mouse_button(state, button, 1);
    return KR_INPUT_OK;
}

int kr_input_mouse_release(kr_input_state* state, uint32_t button)
{
    if (button >= KR_INPUT_MOUSE_BUTTON_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Mouse released. Index %d out of range: 0..%d, will be ignored.",
               static_cast<int>(button), static_cast<int>(KR_INPUT_MOUSE_BUTTON_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "   Mouse button %d released", static_cast<int>(button));
    set_mouse_button(state, button, 0);
    return KR_INPUT_OK;
}

int kr_input_mouse_wheel(kr_input_state* state, int32_t vertical, int32_t horizontal)
{
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "     Mouse wheel v:%+d h%+d", vertical, horizontal);
    // Several wheel events between resets add up, and opposite turns cancel out: 120 and then -120
    // leave 0.
    accumulate(state->wheel_vertical, vertical);
    accumulate(state->wheel_horizontal, horizontal);
    return KR_INPUT_OK;
}

int kr_input_gamepad_press(kr_input_state* state, uint8_t gamepad, uint32_t button)
{
    // Both indices have to pass before set_gamepad_button, which uses the first to pick the pad
    // and the second to pick the button within it.
    if (gamepad >= KR_INPUT_GAMEPAD_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad %d pressed. Gamepad id %d out of range: 0..%d, will be ignored.",
               static_cast<int>(button), gamepad, static_cast<int>(KR_INPUT_GAMEPAD_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (button >= KR_INPUT_GAMEPAD_BUTTON_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad pressed. Index %d out of range: %d..%d, will be ignored.",
               static_cast<int>(button), 0, static_cast<int>(KR_INPUT_GAMEPAD_BUTTON_COUNT - 1));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "   Gamepad %d button %d pressed", gamepad, static_cast<int>(button));
    set_gamepad_button(state, gamepad, button, 1);
    return KR_INPUT_OK;
}

int kr_input_gamepad_release(kr_input_state* state, uint8_t gamepad, uint32_t button)
{
    if (gamepad >= KR_INPUT_GAMEPAD_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad %d released. Gamepad id %d out of range: 0..%d, will be ignored.",
               static_cast<int>(button), gamepad, static_cast<int>(KR_INPUT_GAMEPAD_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (button >= KR_INPUT_GAMEPAD_BUTTON_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad released. Index %d out of range: %d..%d, will be ignored.",
               static_cast<int>(button), 0, static_cast<int>(KR_INPUT_GAMEPAD_BUTTON_COUNT - 1));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, " Gamepad %d button %d released", gamepad, static_cast<int>(button));
    set_gamepad_button(state, gamepad, button, 0);
    return KR_INPUT_OK;
}

// Takes an absolute reading and turns it into a change against the stored one. From 100, readings
// of 130 and 120 add 30 and -10, leaving 20, the distance from the reading held at the last reset.
int kr_input_gamepad_axis(kr_input_state* state, uint8_t gamepad, uint32_t axis, int32_t value)
{
    if (gamepad >= KR_INPUT_GAMEPAD_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad axis %d moved to %d value. Gamepad id %d out of range: 0..%d, will be ignored.",
               static_cast<int>(axis), value, gamepad, static_cast<int>(KR_INPUT_GAMEPAD_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (axis >= KR_INPUT_GAMEPAD_AXIS_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad %d axis %d moved to %d value. Index %d out of range: %d..%d, will be ignored.",
               gamepad, static_cast<int>(axis), value, static_cast<int>(axis), 0,
               static_cast<int>(KR_INPUT_GAMEPAD_AXIS_COUNT - 1));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "    Gamepad %d axis %d moved to %d value.", gamepad, static_cast<int>(axis), value);
    kr_gamepad_state& pad = state->gamepads[gamepad];
    // Axis values are full 32-bit readings; their differences are accumulated modulo 2^32.
    pad.axis_deltas[axis] = static_cast<int32_t>(static_cast<uint32_t>(pad.axis_deltas[axis]) +
                                                 static_cast<uint32_t>(value) -
                                                 static_cast<uint32_t>(pad.axis_values[axis]));
    // Must follow the subtraction above, which needs the previous reading; stored earlier, every
    // change would come out as 0.
    pad.axis_values[axis] = value;
    return KR_INPUT_OK;
}

int kr_input_gamepad_pov(kr_input_state* state, uint8_t gamepad, int32_t value)
{
    if (gamepad >= KR_INPUT_GAMEPAD_COUNT) {
        KR_LOG(KR_LOG_WARNING, "Gamepad %d POV moved to %d value. Gamepad id %d out of range: 0..%d, will be ignored.",
               gamepad, value, gamepad, static_cast<int>(KR_INPUT_GAMEPAD_COUNT));
        return KR_INPUT_OUT_OF_RANGE;
    }
    if (verbose(state))
        KR_LOG(KR_LOG_DEBUG, "     Gamepad %d POV moved to %d value.", gamepad, value);
    kr_gamepad_state& pad = state->gamepads[gamepad];
    // Counts each event, even one that repeats the current position.
    ++pad.pov_changes;
    // Keeps the low 16 bits only, so -1 is stored as 65535.
    pad.pov = static_cast<uint16_t>(value);
    return KR_INPUT_OK;
}

// Levels survive: a key or button held across the reset still reads as down, and lock keys and the
// POV position stay. Motion not read before this call is lost.
void kr_input_reset(kr_input_state* state)
{
    for (uint8_t& transitions : state->key_transitions)
        transitions = 0;
    for (uint8_t& transitions : state->mouse_button_transitions)
        transitions = 0;
    state->mouse_dx = state->mouse_dy = 0;
    state->mouse_accelerated_dx = state->mouse_accelerated_dy = 0;
    state->wheel_vertical = state->wheel_horizontal = 0;
    for (kr_gamepad_state& pad : state->gamepads) {
        for (uint8_t& transitions : pad.button_transitions)
            transitions = 0;
        // Only the sums are cleared. axis_values has to stay, because the next reading is measured
        // against it.
        for (int32_t& delta : pad.axis_deltas)
            delta = 0;
        pad.pov_changes = 0;
    }
}

// Reads one character and moves cursor and remaining past it. At the end of input or on a
// malformed sequence it returns -1 and moves neither, so a loop must stop there, as a retry would
// give the same answer.
int32_t kr_utf8_decode(const uint8_t** cursor, int32_t* remaining)
{
    if (*remaining <= 0)
        return -1;
    const uint8_t* bytes = *cursor;
    const uint8_t lead = bytes[0];
    int32_t length = 0;
    // The leading one bits of the first byte give the sequence length. A stray continuation byte,
    // 0xFE or 0xFF matches no case and gives -1.
    if ((lead & 0x80) == 0x00)
        length = 1;
    else if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    else if ((lead & 0xFC) == 0xF8)
        length = 5;
    else if ((lead & 0xFE) == 0xFC)
        length = 6;
    else
        return -1;
    // A sequence cut off by the end of the buffer is refused before its missing bytes could be
    // read.
    if (length > *remaining)
        return -1;
    for (int32_t i = 1; i < length; ++i)
        if ((bytes[i] & 0xC0) != 0x80)
            return -1;
    *cursor += length;
    *remaining -= length;
    // bytes still points at the start of the sequence although the cursor has moved on.
    switch (length) {
    case 1: return lead & 0x7F;
    case 2: return ((lead & 0x1F) << 6) | (bytes[1] & 0x3F);
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    case 3: return ((lead & 0x0F) << 12) | ((bytes[1] & 0x3F) << 6) | (bytes[2] & 0x3F);
    // Since 0 is also the result for a real null character, it does not mark the end of the text;
    // only -1 does.
    default: return 0;  // beyond the basic multilingual plane: consumed, read as 0
    }
}

// The named scan codes index the record.
static_assert(scan_code::kApplications < KR_INPUT_KEY_COUNT, "scan codes beyond the key record");
