#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "input/input_state.h"
#include "input/onscreen/onscreen_keyboard_layout.h"
#include "input/onscreen/virtual_device_keyboard.h"

namespace {

namespace kb = onscreen_keyboard;
constexpr uint32_t kShift = kb::kCodeLeftShift;

// A key the game saw change in one step: scan code and new state.
using KeyChange = std::pair<uint32_t, int>;

// Drives an opened keyboard step by step as the Player does: the gamepad input and the
// emulation, then the drawn frame's animation.
class KeyboardDriver {
public:
    KeyboardDriver()
    {
        keyboard.activateDevice();
        step(0.2);  // fully open
        written.clear();
    }

    std::vector<KeyChange> step(double dt, kr_input_state state = {})
    {
        keyboard.emulate(state, dt);
        keyboard.update(dt);
        std::vector<KeyChange> changes;
        for (uint32_t code = 1; code < KR_INPUT_KEY_COUNT; ++code)
            if (state.key_transitions[code] != 0)
                changes.emplace_back(code, state.key_states[code]);
        if (!changes.empty())
            written.push_back(changes);
        return changes;
    }

    void hat(uint16_t pov)
    {
        kr_input_state state{};
        state.gamepads[0].pov = pov;
        state.gamepads[0].pov_changes = 1;
        step(0.01, state);
        state = {};
        state.gamepads[0].pov_changes = 1;  // back to the centre
        step(0.01, state);
    }
    void up() { hat(0x0001); }
    void down() { hat(0x0010); }
    void right() { hat(0x0100); }
    void left() { hat(0x1000); }

    void button(bool pressed)
    {
        kr_input_state state{};
        state.gamepads[0].button_states[0] = pressed ? 1 : 0;
        state.gamepads[0].button_transitions[0] = 1;
        step(0.01, state);
    }
    void tap()
    {
        button(true);
        button(false);
    }
    // Steps until every queued event reached the game.
    void drain()
    {
        for (int i = 0; i < 100 && keyboard.queuedEvents() > 0; ++i)
            step(0.02);
    }
    std::vector<KeyChange> allWritten() const
    {
        std::vector<KeyChange> all;
        for (const auto& batch : written)
            all.insert(all.end(), batch.begin(), batch.end());
        return all;
    }

    VirtualDeviceKeyboard keyboard;
    std::vector<std::vector<KeyChange>> written;
};

TEST(OnScreenKeyboardLayout, SelectionMovesBetweenRows)
{
    struct Case {
        KeySelection from;
        char move;
        KeySet set;
        KeySelection to;
    } cases[] = {
        {{0, 0}, 'D', KeySet::Lower, {1, 1}},     // "1" down to "q"
        {{1, 1}, 'U', KeySet::Lower, {0, 0}},     // "q" up to "1"
        {{0, 9}, 'D', KeySet::Lower, {1, 10}},    // "0" down to "p"
        {{1, 11}, 'D', KeySet::Lower, {2, 11}},   // Backspace down to Enter
        {{2, 11}, 'U', KeySet::Lower, {1, 11}},   // Enter up to Backspace
        {{3, 10}, 'D', KeySet::Lower, {4, 10}},   // Enter down to the space bar
        {{4, 5}, 'D', KeySet::Lower, {0, 4}},     // wraps from the space bar to the digits
        {{0, 5}, 'U', KeySet::Lower, {4, 6}},     // and back up
        {{1, 0}, 'D', KeySet::Lower, {2, 0}},     // the special keys stay in column 0
        {{1, 0}, 'L', KeySet::Lower, {1, 11}},    // left of column 0 is the row's last column
        {{1, 11}, 'R', KeySet::Lower, {1, 0}},
        {{1, 12}, 'R', KeySet::Symbols, {1, 0}},  // the symbol rows are longer
        {{4, 3}, 'L', KeySet::Lower, {4, 3}},     // nothing moves on the space bar
    };
    for (const Case& c : cases) {
        KeySelection to;
        switch (c.move) {
        case 'U': to = kb::moveUp(c.from, c.set); break;
        case 'D': to = kb::moveDown(c.from, c.set); break;
        case 'L': to = kb::moveLeft(c.from, c.set); break;
        default: to = kb::moveRight(c.from, c.set); break;
        }
        EXPECT_EQ(to.row, c.to.row) << c.from.row << "," << c.from.column << " " << c.move;
        EXPECT_EQ(to.column, c.to.column) << c.from.row << "," << c.from.column << " " << c.move;
    }
}

TEST(OnScreenKeyboardLayout, AColumnPastTheShorterRowIsClampedWhenTheSetChanges)
{
    // Enter of the symbols' 11-character row 2 is column 12; the letters' row ends at 11.
    const KeySelection symbols_enter{2, kb::lastColumn(2, KeySet::Symbols)};
    EXPECT_EQ(symbols_enter.column, 12);
    const KeySelection clamped = kb::clamped(symbols_enter, KeySet::Lower);
    EXPECT_EQ(clamped.column, 11);
    EXPECT_EQ(kb::entryAt(clamped, KeySet::Lower).code(), kb::kCodeEnter);
    // Out of the grid there is no key, never a read past a table.
    EXPECT_EQ(kb::entryAt({2, 12}, KeySet::Lower).code(), 0u);
    EXPECT_EQ(kb::entryAt({7, 3}, KeySet::Lower).code(), 0u);
    EXPECT_EQ(kb::entryAt({0, 10}, KeySet::Lower).code(), 0u);
}

TEST(VirtualKeyboard, AnUpperCaseLetterThenALowerCaseOneSendsShiftAroundTheFirst)
{
    KeyboardDriver driver;
    driver.down();  // "a"
    driver.left();  // shift
    driver.tap();   // upper set, left Shift pressed
    driver.right(); // "A"
    driver.tap();
    EXPECT_EQ(driver.keyboard.keySet(), KeySet::Lower);  // one-shot shift
    driver.right(); // "s"
    driver.tap();
    driver.drain();
    const std::vector<KeyChange> all = driver.allWritten();
    // The step in which the game sees a change (keys of one step come together).
    auto at = [&driver](KeyChange change) {
        for (size_t i = 0; i < driver.written.size(); ++i)
            if (std::find(driver.written[i].begin(), driver.written[i].end(), change) != driver.written[i].end())
                return static_cast<int>(i);
        return -1;
    };
    EXPECT_EQ(std::count(all.begin(), all.end(), KeyChange{kShift, 1}), 1);
    ASSERT_GE(at({kShift, 1}), 0);
    EXPECT_LE(at({kShift, 1}), at({30, 1}));
    EXPECT_LT(at({30, 1}), at({kShift, 0}));
    EXPECT_LT(at({kShift, 0}), at({31, 1}));
    // Every step writes presses or releases, never both.
    for (const auto& batch : driver.written)
        for (const KeyChange& change : batch)
            EXPECT_EQ(change.second, batch.front().second);
}

TEST(VirtualKeyboard, ShiftFlagsOfTheCharacterTables)
{
    // "." in the upper set is never shifted; "@" is always shifted, also in the lower set;
    // "!" of the symbol set is Shift+1.
    struct Case {
        const char* name;
        bool upper;
        bool symbols;
        std::vector<char> path;
        uint32_t code;
        bool shifted;
    } cases[] = {
        {".", true, false, {'D', 'L', 'L', 'L'}, 52, false},
        {"@", false, false, {'D', 'D', 'R', 'R', 'R', 'R', 'R', 'R', 'R'}, 3, true},
        {"!", false, true, {}, 2, true},
        {"1", true, false, {'U'}, 2, false},
    };
    for (const Case& c : cases) {
        KeyboardDriver driver;
        if (c.symbols) {
            driver.down();
            driver.down();
            driver.left();  // the symbol switch
            driver.tap();
            driver.up();
            driver.up();    // row 1, column 1 of the symbols: "!"
            driver.right();
        }
        if (c.upper) {
            driver.down();
            driver.left();
            driver.tap();
            driver.up();
            driver.right();  // back on "q"
        }
        for (const char move : c.path) {
            switch (move) {
            case 'U': driver.up(); break;
            case 'D': driver.down(); break;
            case 'L': driver.left(); break;
            default: driver.right(); break;
            }
        }
        driver.button(true);
        driver.drain();
        const std::vector<KeyChange> after = driver.allWritten();
        // Shift as the game holds it when the key goes down.
        bool shift_down = false;
        for (const KeyChange& change : after)
            if (change.first == kShift)
                shift_down = change.second == 1;
        EXPECT_NE(std::find(after.begin(), after.end(), KeyChange{c.code, 1}), after.end()) << c.name;
        EXPECT_EQ(shift_down, c.shifted) << c.name;
    }
}

TEST(VirtualKeyboard, HoldingShiftTurnsCapsLockOnAfterTheRepeatDelay)
{
    KeyboardDriver driver;
    driver.down();
    driver.left();
    driver.button(true);
    EXPECT_EQ(driver.keyboard.keySet(), KeySet::Upper);
    double held = 0.0;
    while (held < 0.24) {
        driver.step(0.01);
        held += 0.01;
    }
    EXPECT_FALSE(driver.keyboard.capsLock());
    while (held < 0.35) {
        driver.step(0.01);
        held += 0.01;
    }
    EXPECT_TRUE(driver.keyboard.capsLock());
    driver.button(false);
    driver.right();
    driver.tap();
    EXPECT_EQ(driver.keyboard.keySet(), KeySet::Upper);  // caps lock: the set stays upper
}

TEST(VirtualKeyboard, AHeldMoveRepeatsAfter250MsThenEvery75Ms)
{
    KeyboardDriver driver;
    kr_input_state state{};
    state.gamepads[0].pov = 0x0100;  // right, held
    state.gamepads[0].pov_changes = 1;
    driver.step(0.005, state);
    EXPECT_EQ(driver.keyboard.selection().column, 2);
    // {time held, column}: the first repeat comes 75 ms after the 250 ms delay (at 325 ms),
    // then one every 75 ms (400, 475 ms); checked a few ms off each edge.
    const std::pair<double, int> checks[] = {
        {0.24, 2}, {0.31, 2}, {0.35, 3}, {0.39, 3}, {0.42, 4}, {0.46, 4}, {0.50, 5}};
    double held = 0.005;
    for (const auto& [until, column] : checks) {
        while (held < until - 1e-9) {
            driver.step(0.005);
            held += 0.005;
        }
        EXPECT_EQ(driver.keyboard.selection().column, column) << until;
    }
}

TEST(VirtualKeyboard, APressAndItsReleaseNeverReachTheGameInOneStep)
{
    KeyboardDriver driver;
    driver.button(true);   // "q"
    driver.button(false);  // 10 ms later
    driver.drain();
    ASSERT_EQ(driver.written.size(), 2u);
    EXPECT_EQ(driver.written[0], (std::vector<KeyChange>{{16, 1}}));
    EXPECT_EQ(driver.written[1], (std::vector<KeyChange>{{16, 0}}));
}

TEST(VirtualKeyboard, ShowingTakesOverThePhysicalCapsLock)
{
    VirtualDeviceKeyboard keyboard;
    kr_input_state state{};
    state.lock_keys = KR_INPUT_LOCK_CAPS;
    keyboard.syncOnShow(state);
    keyboard.activateDevice();
    EXPECT_TRUE(keyboard.capsLock());
    EXPECT_EQ(keyboard.keySet(), KeySet::Upper);
    EXPECT_EQ(state.lock_keys, 0);
    EXPECT_EQ(state.key_transitions[0], 2);
}

}  // namespace
