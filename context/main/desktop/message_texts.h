#pragma once
// The shell's own texts (message boxes, window title, status line) in English or Russian,
// chosen once from the launch language.
//
// Threads: loaded on the UI thread before the player thread starts; afterwards only read.

#include <string>

enum MessageTextId {
    MT_EMPTY = 0,
    MT_ERROR_CAPTION = 1,
    MT_CONTEXT_FAILED = 2,
    MT_STATUS_BEFORE_VERSION = 3,
    MT_PROGRAM_CAPTION = 4,
    MT_FIREWALL_QUESTION = 5,
    MT_WINDOW_FAILED = 6,
    MT_DRWEB_ADVICE = 7,
    MT_GAMING_SOFTWARE_ADVICE = 8,
    MT_STATUS_BEFORE_SESSION = 9,
};

// Russian for exactly "ru", "rus" or "russian"; English for anything else. Loading the choice
// already loaded changes nothing.
void LoadMessageTexts(const std::string& language);
// The text of the id; the empty text of id 0 for an unknown id.
const std::string& GetMessageText(int id);
// True once the Russian set was loaded.
bool RussianTexts();
// The UI language the texts were chosen for, as a Windows language id (0x0409 or 0x0419);
// 0 before the first load. Programs we start are told the same language by their arguments.
int UILanguageId();
