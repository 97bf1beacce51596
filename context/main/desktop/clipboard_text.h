#pragma once
// How much of the host clipboard goes to the game: the command text holds 2047 bytes, so the
// text is cut to its longest beginning of whole UTF-8 characters that fits. Any thread.

#include <string>

constexpr size_t kClipboardTextLimit = 2047;

std::string ClipboardTextForGame(const std::string& utf8);
