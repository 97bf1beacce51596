#include "hot_keys.h"

#include <initializer_list>

#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/scan_codes.h"

namespace {

using kr_input::KeyGroup;

const KeyGroup kAlt = {scan_code::kLeftAlt, scan_code::kRightAlt};
const KeyGroup kCtrl = {scan_code::kLeftControl, scan_code::kRightControl};
const KeyGroup kEnter = {scan_code::kEnter, scan_code::kKeypadEnter};
const KeyGroup kF2 = {scan_code::kF2};

// Each transition flipped the key's state once; flipping it back as often restores the state
// the key had before this snapshot.
void Suppress(kr_input_state& state, KeyGroup keys)
{
    for (const uint32_t key : keys) {
        if (state.key_transitions[key] % 2 != 0)
            state.key_states[key] = state.key_states[key] == 0 ? 1 : 0;
        state.key_transitions[key] = 0;
    }
}

// The shell's chords complete on either of their keys: Enter pressed with Alt held toggles the
// screen mode, and so does Alt pressed with Enter held.
bool Fire(kr_input_state& state, KeyGroup a, KeyGroup b)
{
    if (!kr_input::key_chord_struck(state, a, b) && !kr_input::key_chord_struck(state, b, a))
        return false;
    Suppress(state, a);
    Suppress(state, b);
    return true;
}

bool TakeHotKey(HotKey hot_key, kr_input_state& state)
{
    switch (hot_key) {
    case HotKey::ctrl_alt:
        return Fire(state, kAlt, kCtrl);
    case HotKey::alt_enter:
        return Fire(state, kAlt, kEnter);
    case HotKey::ctrl_f2:
        return Fire(state, kCtrl, kF2);
    }
    return false;
}

}  // namespace

std::vector<HotKey> TakeHotKeys(kr_input_state& state)
{
    std::vector<HotKey> taken;
    for (const HotKey hot_key : {HotKey::ctrl_alt, HotKey::alt_enter, HotKey::ctrl_f2})
        if (TakeHotKey(hot_key, state))
            taken.push_back(hot_key);
    return taken;
}
