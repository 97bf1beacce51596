/*
 * Answers which character and scan code sit at a grid position and where the selection goes from
 * there. The text table and the two code tables run in parallel, so adding or moving a character
 * in one needs the same change in the other. The length of a row's text sets its last column, and
 * code lookup, clamping and sideways wrapping rest on that. The moves return a new selection and
 * leave the caller's as it was.
 */
#include "input/onscreen/onscreen_keyboard_layout.h"

#include <algorithm>
#include <array>

namespace onscreen_keyboard {
namespace {

// The flags are ORed into a scan code: on a US layout, 3 | S types '@' even in the lower-case set,
// and 52 | N keeps '.' from turning into '>' in the upper-case set.
constexpr uint32_t S = KeyEntry::kAlwaysShifted;
constexpr uint32_t N = KeyEntry::kNeverShifted;
constexpr size_t kTableSize = 16;
using KeyTable = std::array<uint32_t, kTableSize>;

// [character row 1..3][lower, upper, symbols]
const std::array<std::array<std::string, 3>, 3> kRowTexts = {{
    {"qwertyuiop", "QWERTYUIOP", "!@#$%^&*()?"},
    {"asdfghjkl.", "ASDFGHJKL.", "~`-=_+\\|/:;"},
    {"zxcvbnm@/", "ZXCVBNM@/", "[]{}<>,.\"'"},
}};

// [character row 1..3]: the letter sets' codes, indexed by the character's place in the row.
constexpr std::array<KeyTable, 3> kLetterCodes = {{
    {16, 17, 18, 19, 20, 21, 22, 23, 24, 25},
    {30, 31, 32, 33, 34, 35, 36, 37, 38, 52 | N},
    {44, 45, 46, 47, 48, 49, 50, 3 | S, 53 | N},
}};

constexpr std::array<KeyTable, 3> kSymbolCodes = {{
    {2 | S, 3 | S, 4 | S, 5 | S, 6 | S, 7 | S, 8 | S, 9 | S, 10 | S, 11 | S, 53 | S},
    {41 | S, 41, 12, 13, 12 | S, 13 | S, 43, 43 | S, 53, 39 | S, 39},
    {26, 27, 26 | S, 27 | S, 51 | S, 52 | S, 51, 52, 40 | S, 40},
}};

bool isCharacterRow(int row) { return row >= 1 && row <= 3; }

}  // namespace

const std::string& rowText(int row, KeySet set)
{
    // Static, because the returned reference must outlive the call.
    static const std::string kNone;
    const auto set_index = static_cast<size_t>(set);
    if (!isCharacterRow(row) || set_index >= 3)
        return kNone;
    return kRowTexts[static_cast<size_t>(row - 1)][set_index];
}

int characterCount(int row, KeySet set) { return static_cast<int>(rowText(row, set).size()); }

int lastColumn(int row, KeySet set)
{
    if (row == kDigitRow)
        return kDigitColumns - 1;
    // The characters fill columns 1 to count, so Backspace or Enter sits at count + 1: column 11
    // after the ten letters of row 1, column 12 after its eleven symbols.
    if (isCharacterRow(row))
        return characterCount(row, set) + 1;
    return 0;
}

bool isEnter(const KeySelection& key, KeySet set)
{
    return (key.row == 2 || key.row == 3) && key.column == lastColumn(key.row, set);
}

bool isSpecial(const KeySelection& key) { return isCharacterRow(key.row) && key.column == 0; }

KeyEntry entryAt(const KeySelection& key, KeySet set)
{
    // Columns 0 to 9 give codes 2 to 11, the keys 1 to 9 and then 0.
    if (key.row == kDigitRow)
        return key.column >= 0 && key.column < kDigitColumns ? KeyEntry{static_cast<uint32_t>(key.column) + 2}
                                                              : KeyEntry{};
    if (key.row == kSpaceRow)
        return KeyEntry{kCodeSpace};
    if (!isCharacterRow(key.row) || key.column <= 0)
        return KeyEntry{};
    if (key.column == lastColumn(key.row, set))
        return KeyEntry{key.row == 1 ? kCodeBackspace : kCodeEnter};
    const int index = key.column - 1;
    if (index >= characterCount(key.row, set))
        return KeyEntry{};
    const auto& table = set == KeySet::Symbols ? kSymbolCodes : kLetterCodes;
    return KeyEntry{table[static_cast<size_t>(key.row - 1)][static_cast<size_t>(index)]};
}

KeySelection clamped(KeySelection key, KeySet set)
{
    // The row goes first, since the column's limit depends on it.
    key.row = std::clamp(key.row, 0, kRows - 1);
    key.column = std::clamp(key.column, 0, lastColumn(key.row, set));
    return key;
}

KeySelection moveLeft(KeySelection key, KeySet set)
{
    if (key.row == kSpaceRow)
        return key;
    key.column = key.column == 0 ? lastColumn(key.row, set) : key.column - 1;
    return key;
}

KeySelection moveRight(KeySelection key, KeySet set)
{
    if (key.row == kSpaceRow)
        return key;
    key.column = key.column >= lastColumn(key.row, set) ? 0 : key.column + 1;
    return key;
}

namespace {

// The column on the new row after an up or down move: an ordinary key stays above or below
// itself (the digit row sits half a key to the left), a key at either end of its row goes to
// the end of the new row.
KeySelection fitColumn(const KeySelection& old_key, int new_row, KeySet set)
{
    const int old_count = characterCount(old_key.row, set);
    const bool ordinary = old_key.row == kDigitRow || old_key.row == kSpaceRow ||
                          (old_key.column >= 1 && old_key.column <= old_count);
    KeySelection key{new_row, old_key.column};
    if (old_key.row == kDigitRow)
        ++key.column;
    if (new_row == kDigitRow && key.column > 0)
        --key.column;
    // The column is carried along unclamped, so going down from column 5 of row 3 and back up
    // returns to column 5; clamped would reset it to 0.
    if (new_row == kSpaceRow)
        return key;
    if (ordinary) {
        if (new_row == kDigitRow)
            key.column = std::clamp(key.column, 0, kDigitColumns - 1);
        else
            key.column = std::clamp(key.column, 1, characterCount(new_row, set));
    } else if (old_key.column != 0) {
        key.column = lastColumn(new_row, set);
    }
    return clamped(key, set);
}

}  // namespace

KeySelection moveUp(KeySelection key, KeySet set)
{
    // Enter covers rows 2 and 3, so a move from either half must leave both. Without this, going
    // up from its row 3 half would end on the same key.
    if (isEnter(key, set))
        return fitColumn(key, 1, set);
    return fitColumn(key, key.row == 0 ? kSpaceRow : key.row - 1, set);
}

KeySelection moveDown(KeySelection key, KeySet set)
{
    if (isEnter(key, set))
        return fitColumn(key, kSpaceRow, set);
    return fitColumn(key, key.row == kSpaceRow ? 0 : key.row + 1, set);
}

}  // namespace onscreen_keyboard
