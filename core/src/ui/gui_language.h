#pragma once
// The in-player GUI's language table: 111 UTF-8 texts looked up by index (GUIText). It starts
// with the built-in English texts; Russian overwrites them from the program's resource
// "rus.txt", one "KEY<TAB>text" line per entry. PlayerGUI holds one; the player states read it.
// Player thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kr_context.h"
#include "ui/gui_texts.h"

class ResourceManager;

// 0 built-in English, 1 Russian; other values are accepted and change no text.
enum GUILanguage : int32_t {
    GUI_LANGUAGE_ENGLISH = 0,
    GUI_LANGUAGE_RUSSIAN = 1,
};

class GUILanguageTable {
public:
    // The name of the Russian resource.
    static constexpr const char* kRussianResource = "rus.txt";

    GUILanguageTable();

    // Switches the texts. True when the language was current already (nothing changes) or the
    // Russian resource was applied; false for English (built-in texts restored), for a missing
    // resource (texts kept, warning) and for any other value (texts kept). The language is
    // stored in every case.
    bool setLanguage(GUILanguage language, kr_context* context, ResourceManager& resources);
    GUILanguage language() const { return language_; }

    // The entry; the empty entry for an index outside the table.
    const std::string& text(GUIText id) const;
    const std::string& text(int32_t index) const;
    // The text of a session error code (PlayerError); the empty entry for codes without one.
    const std::string& getErrorText(int32_t code) const;

    // Applies a language resource's bytes (optionally starting with a UTF-8 byte-order mark)
    // to the table. Lines end at LF (a CR before it is dropped); a line is KEY, TAB, text, and
    // the text is what follows the last TAB, with every backslash-n made a line break. Lines
    // without TAB or with an unknown key are skipped, as are texts whose printf conversions
    // differ from the English entry's (they would make the callers' formatting read missing or
    // wrongly typed arguments). Answers the number of entries set.
    size_t applyLanguageText(const uint8_t* data, size_t size);

    // The printf conversions of a text in order ("%%" included), e.g. "%.1f%%" -> {"%.1f", "%%"}.
    static std::vector<std::string> formatConversions(const std::string& text);
    static const char* englishText(GUIText id);
    static const char* key(GUIText id);

private:
    void restoreEnglish();

    GUILanguage language_ = GUI_LANGUAGE_ENGLISH;
    std::string texts_[kGUITextCount];
};
