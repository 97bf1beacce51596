/*
 * Feeds hand-built keyboard snapshots to TakeHotKeys and checks two results of each call: the hot
 * keys it returns, and the snapshot it leaves behind, which it changes in place so that the keys
 * of a fired combination look untouched.
 */
#include "hot_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/scan_codes.h"

namespace {

struct KeyChange {
    int key;
    uint8_t state;        // after the snapshot's transitions
    uint8_t transitions;  // in this snapshot
};

struct HotKeyCase {
    const char* name;
    std::vector<KeyChange> keys;
    std::vector<HotKey> fired;
};

TEST(HotKeysTest, FireByTheTableAndNeverReachTheGame)
{
    using namespace scan_code;
    // A combination needs its keys down and at least one transition among them in this snapshot:
    // Alt held from before with Enter newly pressed fires, Ctrl and Alt both merely held do not.
    const HotKeyCase cases[] = {
        {"ctrl then alt", {{kLeftControl, 1, 0}, {kLeftAlt, 1, 1}}, {HotKey::ctrl_alt}},
        {"right keys", {{kRightControl, 1, 1}, {kRightAlt, 1, 1}}, {HotKey::ctrl_alt}},
        {"both held, nothing changed", {{kLeftControl, 1, 0}, {kLeftAlt, 1, 0}}, {}},
        {"alt enter", {{kLeftAlt, 1, 0}, {kEnter, 1, 1}}, {HotKey::alt_enter}},
        {"alt keypad enter", {{kRightAlt, 1, 1}, {kKeypadEnter, 1, 1}}, {HotKey::alt_enter}},
        {"enter again while alt is held", {{kLeftAlt, 1, 0}, {kEnter, 1, 2}}, {HotKey::alt_enter}},
        {"ctrl alt enter together is ctrl alt only", {{kLeftControl, 1, 1}, {kLeftAlt, 1, 1}, {kEnter, 1, 1}},
         {HotKey::ctrl_alt}},
        {"ctrl f2", {{kLeftControl, 1, 0}, {kF2, 1, 1}}, {HotKey::ctrl_f2}},
        {"f2 alone", {{kF2, 1, 1}}, {}},
        {"enter alone", {{kEnter, 1, 1}}, {}},
    };
    for (const HotKeyCase& test : cases) {
        SCOPED_TRACE(test.name);
        kr_input_state state;
        // Keys a case does not list must read as up and unchanged.
        std::memset(&state, 0, sizeof(state));
        for (const KeyChange& key : test.keys) {
            state.key_states[key.key] = key.state;
            state.key_transitions[key.key] = key.transitions;
        }
        EXPECT_EQ(TakeHotKeys(state), test.fired);
        if (test.fired.empty())
            continue;
        // Every transition of a suppressed key is undone: an odd count flips the key back.
        for (const KeyChange& key : test.keys) {
            if (key.key == kEnter && test.fired[0] == HotKey::ctrl_alt)
                continue;  // not one of Ctrl+Alt's keys: the game sees it
            EXPECT_EQ(state.key_transitions[key.key], 0) << key.key;
            // Alt with state 1 and one transition goes back to 0; Enter with state 1 and two
            // transitions was already down before the snapshot, so it stays 1.
            EXPECT_EQ(state.key_states[key.key], key.transitions % 2 ? 0 : key.state) << key.key;
        }
    }
}

}  // namespace
