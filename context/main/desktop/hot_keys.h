#pragma once
// The shell's hot keys, read from the input snapshot before the core sees it: Ctrl+Alt
// releases the player, Alt+Enter toggles full screen, Ctrl+F2 releases the player and opens the
// configurator. A hot key that fires is taken out of the snapshot (its keys' transitions of this
// snapshot undone), so neither the core nor the game sees it. Player thread.

#include <array>

struct kr_input_state;

enum class HotKey { ctrl_alt, alt_enter, ctrl_f2 };

// The order in which the hot keys are tested each turn: Ctrl+Alt first, so Ctrl+Alt+Enter
// pressed together is Ctrl+Alt only.
constexpr std::array<HotKey, 3> kHotKeyOrder = {HotKey::ctrl_alt, HotKey::alt_enter, HotKey::ctrl_f2};

// True when the hot key is held with one of its keys changed in this snapshot; its keys are then
// suppressed in the snapshot.
bool TakeHotKey(HotKey hot_key, kr_input_state& state);
