#pragma once
// The shell's hot keys, read from the input snapshot before the core sees it: Ctrl+Alt
// releases the player, Alt+Enter toggles full screen, Ctrl+F2 releases the player and opens the
// configurator. A hot key that fires is taken out of the snapshot (its keys' transitions of this
// snapshot undone), so neither the core nor the game sees it. Player thread.

#include <vector>

struct kr_input_state;

enum class HotKey { ctrl_alt, alt_enter, ctrl_f2 };

// The hot keys struck in this snapshot, in the order they are tested: Ctrl+Alt, Alt+Enter,
// Ctrl+F2. A hot key is struck when one of its two keys went down while the other was down at
// some moment of the snapshot, so a chord tapped whole between two steps counts. Each one struck
// is taken out of the snapshot before the next is tested: Ctrl+Alt+Enter pressed together is
// Ctrl+Alt only.
std::vector<HotKey> TakeHotKeys(kr_input_state& state);
