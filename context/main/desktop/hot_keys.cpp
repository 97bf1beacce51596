#include "hot_keys.h"

#include <initializer_list>

#include "input/input_state.h"
#include "input/scan_codes.h"

namespace {

using Keys = std::initializer_list<int>;

const Keys kAlt = {scan_code::kLeftAlt, scan_code::kRightAlt};
const Keys kCtrl = {scan_code::kLeftControl, scan_code::kRightControl};
const Keys kEnter = {scan_code::kEnter, scan_code::kKeypadEnter};
const Keys kF2 = {scan_code::kF2};

bool AnyDown(const kr_input_state& state, Keys keys)
{
    for (const int key : keys)
        if (state.key_states[key] != 0)
            return true;
    return false;
}

bool AnyChanged(const kr_input_state& state, Keys keys)
{
    for (const int key : keys)
        if (state.key_transitions[key] != 0)
            return true;
    return false;
}

// Each transition flipped the key's state once; flipping it back as often restores the state
// the key had before this snapshot.
void Suppress(kr_input_state& state, Keys keys)
{
    for (const int key : keys) {
        if (state.key_transitions[key] % 2 != 0)
            state.key_states[key] = state.key_states[key] == 0 ? 1 : 0;
        state.key_transitions[key] = 0;
    }
}

bool Fire(kr_input_state& state, Keys held_a, Keys held_b, std::initializer_list<Keys> suppressed)
{
    if (!AnyDown(state, held_a) || !AnyDown(state, held_b) ||
        !(AnyChanged(state, held_a) || AnyChanged(state, held_b)))
        return false;
    for (const Keys& keys : suppressed)
        Suppress(state, keys);
    return true;
}

}  // namespace

bool TakeHotKey(HotKey hot_key, kr_input_state& state)
{
    switch (hot_key) {
    case HotKey::ctrl_alt:
        return Fire(state, kAlt, kCtrl, {kAlt, kCtrl});
    case HotKey::alt_enter:
        return Fire(state, kAlt, kEnter, {kAlt, kEnter});
    case HotKey::ctrl_f2:
        return Fire(state, kCtrl, kF2, {kCtrl, kF2});
    }
    return false;
}
