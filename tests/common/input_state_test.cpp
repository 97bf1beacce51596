/*
 * Drives the input record through its event functions and checks the fields they leave behind,
 * then checks the UTF-8 decoder. Each test starts from a zeroed record. Events write current
 * states and add to counters, and a reset clears the counters while the states stay. An accepted
 * event returns 0; one with an index out of range returns 3.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "log_capture.h"

namespace {

// Uses memset so that padding bytes are zero too; the tests compare whole records with memcmp,
// which would otherwise see differences between equal fields.
kr_input_state fresh()
{
    kr_input_state state;
    std::memset(&state, 0, sizeof state);
    return state;
}

// A refused event leaves the whole record as it was.
bool unchanged(const kr_input_state& state)
{
    const kr_input_state untouched = fresh();
    return std::memcmp(&state, &untouched, sizeof state) == 0;
}

TEST(InputState, EventsAndRangeChecks)
{
    // The event returns the result of its last call, and holds then looks at the record that all
    // its calls left.
    struct Case {
        const char* name;
        std::function<int(kr_input_state&)> event;
        int result;
        std::function<bool(const kr_input_state&)> holds;
    };
    // Indexes are accepted below 238 for keys, 9 for mouse buttons, 4 for gamepads, 13 for their
    // buttons and 6 for axes. A transition is counted for each accepted press or release, even a
    // press of a key already down. Mouse sums are 16 bits wide: 32767 + 1 becomes -32768, and
    // -32768 - 1 becomes 32767. The pov keeps its low 16 bits, so 0x10009 is stored as 9.
    const std::vector<Case> cases = {
        {"press and release of key 30", [](kr_input_state& s) { kr_input_key_press(&s, 30, 0); return kr_input_key_release(&s, 30, 2); },
         0, [](const kr_input_state& s) { return s.key_states[30] == 0 && s.key_transitions[30] == 2 && s.lock_keys == 2; }},
        {"two presses without release", [](kr_input_state& s) { kr_input_key_press(&s, 30, 0); return kr_input_key_press(&s, 30, 0); },
         0, [](const kr_input_state& s) { return s.key_states[30] == 1 && s.key_transitions[30] == 2; }},
        {"key 237 accepted", [](kr_input_state& s) { return kr_input_key_press(&s, 237, 0); },
         0, [](const kr_input_state& s) { return s.key_states[237] == 1; }},
        {"key 238 refused", [](kr_input_state& s) { return kr_input_key_release(&s, 238, 1); },
         3, [](const kr_input_state& s) { return s.lock_keys == 0; }},
        {"mouse button 8 and 9", [](kr_input_state& s) { kr_input_mouse_press(&s, 8); return kr_input_mouse_release(&s, 9); },
         3, [](const kr_input_state& s) { return s.mouse_button_states[8] == 1 && s.mouse_button_transitions[8] == 1; }},
        {"gamepad 4 refused", [](kr_input_state& s) { return kr_input_gamepad_press(&s, 4, 0); },
         3, unchanged},
        // Only the low byte of the pad number counts: 260 is pad 4, refused like it.
        {"gamepad 260 is 4", [](kr_input_state& s) { return kr_input_gamepad_press(&s, static_cast<uint8_t>(260), 0); },
         3, unchanged},
        {"gamepad 256 is 0", [](kr_input_state& s) { return kr_input_gamepad_release(&s, static_cast<uint8_t>(256), 12); },
         0, [](const kr_input_state& s) { return s.gamepads[0].button_transitions[12] == 1; }},
        {"gamepad button 13 refused", [](kr_input_state& s) { return kr_input_gamepad_press(&s, 1, 13); },
         3, [](const kr_input_state& s) { return s.gamepads[1].button_transitions[0] == 0; }},
        {"axis 100 -> 300 -> 50", [](kr_input_state& s) {
             // The delta is the sum of moves since the last reset, not the last move. The reset
             // clears the first 100 but keeps the value, so the next two calls add 200 and -250,
             // which leaves -50.
             kr_input_gamepad_axis(&s, 2, 5, 100);
             kr_input_reset(&s);
             kr_input_gamepad_axis(&s, 2, 5, 300);
             return kr_input_gamepad_axis(&s, 2, 5, 50); },
         0, [](const kr_input_state& s) { return s.gamepads[2].axis_values[5] == 50 && s.gamepads[2].axis_deltas[5] == -50; }},
        {"axis 6 refused", [](kr_input_state& s) { return kr_input_gamepad_axis(&s, 0, 6, 1); },
         3, [](const kr_input_state& s) { return s.gamepads[0].axis_values[0] == 0; }},
        {"pov cut to 16 bits", [](kr_input_state& s) { kr_input_gamepad_pov(&s, 3, 0x12345); return kr_input_gamepad_pov(&s, 3, 0x10009); },
         0, [](const kr_input_state& s) { return s.gamepads[3].pov == 9 && s.gamepads[3].pov_changes == 2; }},
        {"mouse accumulator wraps", [](kr_input_state& s) { kr_input_mouse_move(&s, 32767, 0, 0, -32768); return kr_input_mouse_move(&s, 1, -1, 0, -1); },
         0, [](const kr_input_state& s) { return s.mouse_dx == -32768 && s.mouse_dy == -1 && s.mouse_accelerated_dy == 32767; }},
        {"wheel accumulates", [](kr_input_state& s) { kr_input_mouse_wheel(&s, 3, -1); return kr_input_mouse_wheel(&s, -1, -1); },
         0, [](const kr_input_state& s) { return s.wheel_vertical == 2 && s.wheel_horizontal == -2; }},
        {"transition counter wraps after 255", [](kr_input_state& s) {
             // The counter has 8 bits, so the 256th press brings it from 255 back to 0 while the
             // key still counts as down. An even count alone therefore does not tell that nothing
             // happened.
             for (int i = 0; i < 256; ++i) kr_input_key_press(&s, 1, 0);
             return 0; },
         0, [](const kr_input_state& s) { return s.key_transitions[1] == 0 && s.key_states[1] == 1; }},
    };
    for (const Case& c : cases) {
        // A new record per case, so that no counter carries over to the next one.
        kr_input_state state = fresh();
        EXPECT_EQ(c.event(state), c.result) << c.name;
        EXPECT_TRUE(c.holds(state)) << c.name;
    }
}

TEST(InputState, ResetClearsCountersAndKeepsStates)
{
    kr_input_state state = fresh();
    // Verbosity is a setting kept in the same record, and the reset must leave it alone.
    state.verbosity = 3;
    kr_input_key_press(&state, 42, KR_INPUT_LOCK_CAPS);
    kr_input_mouse_press(&state, 1);
    kr_input_mouse_move(&state, 5, 6, 7, 8);
    kr_input_mouse_wheel(&state, 1, 2);
    kr_input_gamepad_press(&state, 1, 3);
    kr_input_gamepad_axis(&state, 1, 2, 99);
    kr_input_gamepad_pov(&state, 1, 4500);
    kr_input_reset(&state);

    // Names only what outlives the reset: held keys and buttons, locks, axis and pov positions.
    // Transitions, deltas, mouse movement and wheel sums stay at the zero that fresh() gave them.
    kr_input_state expected = fresh();
    expected.verbosity = 3;
    expected.key_states[42] = 1;
    expected.lock_keys = KR_INPUT_LOCK_CAPS;
    expected.mouse_button_states[1] = 1;
    expected.gamepads[1].button_states[3] = 1;
    expected.gamepads[1].axis_values[2] = 99;
    expected.gamepads[1].pov = 4500;
    // Comparing all bytes also catches a counter that the reset forgets and this test does not
    // name.
    EXPECT_EQ(std::memcmp(&state, &expected, sizeof state), 0);
}

TEST(InputState, WarningsAndVerboseDebugLines)
{
    LogCapture log;
    kr_input_state state = fresh();
    kr_input_key_press(&state, 238, 0);
    kr_input_gamepad_axis(&state, 9, 1, 5);
    // This press logs nothing but is still counted, which is why the line logged for the next one
    // says "trans 2".
    kr_input_key_press(&state, 0x1e, 0);  // quiet at verbosity 0
    state.verbosity = 5;
    kr_input_key_press(&state, 0x1e, 4);
    log.flush();
    // One warning for the key and one for the gamepad; refused events warn even at verbosity 0.
    EXPECT_EQ(log.matching("WW ").size(), 2u);
    // The upper bound in these messages is exclusive: 238 is itself refused, and so is gamepad 4
    // where the text says 0..4.
    EXPECT_EQ(log.matching("Key press. Index 238 out of range: 0..238, will be ignored.").size(), 1u);
    EXPECT_EQ(log.matching("Gamepad axis 1 moved to 5 value. Gamepad id 9 out of range: 0..4, will be ignored.").size(), 1u);
    const auto debug = log.matching("Key 0x1e pressed");
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_NE(debug[0].find("DD "), std::string::npos);
    EXPECT_NE(debug[0].find("Key 0x1e pressed, state 1, trans 2, locks 4"), std::string::npos);
}

TEST(Utf8Decode, Sequences)
{
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t remaining;
        int32_t code_point;
        int32_t consumed;
    };
    // Two bytes C3 A9 give 3 * 64 + 41 = 233. A four-byte sequence is consumed but yields 0, which
    // a caller must keep apart from -1, the error that consumes nothing. The third row from the
    // end has both bytes in memory but only 1 remaining, so the count, not the buffer, sets the
    // limit.
    const Case cases[] = {
        {{'A'}, 1, 65, 1},
        {{0xC3, 0xA9}, 2, 233, 2},
        {{0xE2, 0x82, 0xAC}, 3, 8364, 3},
        {{0xF0, 0x9F, 0x98, 0x80}, 4, 0, 4},
        {{0x80}, 1, -1, 0},
        {{0xC3, 0x41}, 2, -1, 0},
        {{0xC3, 0xA9}, 1, -1, 0},
        {{0xFF}, 1, -1, 0},
        {{'A'}, 0, -1, 0},
    };
    for (const Case& c : cases) {
        // The decoder advances the cursor and lowers the remaining count together, so both are
        // given as local copies and checked against the same number of consumed bytes.
        const uint8_t* cursor = c.bytes.data();
        int32_t remaining = c.remaining;
        EXPECT_EQ(kr_utf8_decode(&cursor, &remaining), c.code_point);
        EXPECT_EQ(cursor - c.bytes.data(), c.consumed);
        EXPECT_EQ(remaining, c.remaining - c.consumed);
    }
}

}  // namespace
