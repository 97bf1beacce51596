#include "clipboard_text.h"

std::string ClipboardTextForGame(const std::string& utf8)
{
    if (utf8.size() <= kClipboardTextLimit)
        return utf8;
    // Step back over continuation bytes so the cut never splits a character.
    size_t cut = kClipboardTextLimit;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xc0) == 0x80)
        --cut;
    return utf8.substr(0, cut);
}
