#pragma once
// The on-screen keyboard's grid and its key codes (PC set-1 scan codes), and how the selection
// moves over it. Pure data and arithmetic: no input, no drawing.
//
// Row 0 holds the ten digits. Rows 1 to 3 start with a special key in column 0 (language, shift,
// symbol switch), then the characters of the row in the current key set, then Backspace (row 1)
// or Enter (rows 2 and 3 share one). Row 4 is the space bar alone. The rows of the symbol set
// are one character longer or shorter than those of the letters, so the last column depends on
// the key set.

#include <cstdint>
#include <string>

enum class KeySet : uint8_t { Lower = 0, Upper = 1, Symbols = 2 };

struct KeySelection {
    int row = 1;
    int column = 1;
    bool operator==(const KeySelection& other) const { return row == other.row && column == other.column; }
};

// One key-table entry: the scan code and whether the character always or never needs Shift.
struct KeyEntry {
    static constexpr uint32_t kAlwaysShifted = 1u << 31;
    static constexpr uint32_t kNeverShifted = 1u << 30;
    static constexpr uint32_t kCodeMask = 0x0fffffffu;

    uint32_t bits = 0;

    uint32_t code() const { return bits & kCodeMask; }
    bool alwaysShifted() const { return (bits & kAlwaysShifted) != 0; }
    bool neverShifted() const { return (bits & kNeverShifted) != 0; }
};

namespace onscreen_keyboard {

constexpr int kRows = 5;
constexpr int kDigitRow = 0;
constexpr int kSpaceRow = 4;
constexpr int kDigitColumns = 10;

constexpr uint32_t kCodeBackspace = 14;
constexpr uint32_t kCodeEnter = 28;
constexpr uint32_t kCodeSpace = 57;
constexpr uint32_t kCodeLeftShift = 42;

// The characters of a character row (1 to 3) in the key set; empty for other rows.
const std::string& rowText(int row, KeySet set);
// The number of characters of a character row; 0 for other rows.
int characterCount(int row, KeySet set);
int lastColumn(int row, KeySet set);
bool isEnter(const KeySelection& key, KeySet set);
// Column 0 of a character row: the language, shift and symbol-switch keys.
bool isSpecial(const KeySelection& key);
// The table entry of the selected key; a zero entry for the special keys and outside the grid.
KeyEntry entryAt(const KeySelection& key, KeySet set);
// A column beyond the row's last one (after the key set changed) moves back onto the last key.
KeySelection clamped(KeySelection key, KeySet set);

KeySelection moveLeft(KeySelection key, KeySet set);
KeySelection moveRight(KeySelection key, KeySet set);
KeySelection moveUp(KeySelection key, KeySet set);
KeySelection moveDown(KeySelection key, KeySet set);

}  // namespace onscreen_keyboard
