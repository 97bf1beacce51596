/*
 * Asks the updater's questions on the terminal and builds the retry message. Both questions go
 * through ask, which sorts the typed line into three answers; each question decides for itself
 * what an unrecognised line means.
 */
#include "updater_questions.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "updater_texts.h"
#include "utf8_text.h"

namespace {

enum class Answer { retry, cancel, other };

Answer ask(const std::string& caption, const std::string& message)
{
    std::cout << caption << "\n" << message << "\n[Retry/Cancel] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line))
        return Answer::cancel;
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    if (line == "retry" || line == "r")
        return Answer::retry;
    if (line == "cancel" || line == "c")
        return Answer::cancel;
    return Answer::other;
}

// The start of the text: as many characters (code points) and lines as the bounds allow.
std::string shown_failure(const std::string& failure)
{
    const std::string text = with_replacement_characters(failure);
    size_t characters = 0, lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        // Cuts thus fall only on the first byte of a character, never inside one.
        if ((byte & 0xC0) == 0x80)
            continue;  // inside a character
        // Lines count from 1, so the eighth newline cuts the text unless it is the very last byte.
        // A text of exactly 400 characters stays whole, as the limit is tested only when another
        // one follows.
        const bool more_lines = byte == '\n' && lines == kShownFailureLines && i + 1 < text.size();
        if (characters == kShownFailureCharacters || more_lines)
            return text.substr(0, i) + "…";
        ++characters;
        lines += byte == '\n';
    }
    return text;
}

}  // namespace

std::string retry_question_message(const std::string& failure)
{
    return get_text(UPDATER_TEXT_RETRY_MESSAGE) + "\n\n" + get_text(UPDATER_TEXT_ERROR) + ": \"" +
           shown_failure(failure) + "\"\n" + get_text(UPDATER_TEXT_CONTACT_SUPPORT);
}

bool TerminalQuestions::ask_close_client(NativeWindowHandle)
{
    return ask(get_text(UPDATER_TEXT_CLOSE_CAPTION), get_text(UPDATER_TEXT_CLOSE_CLIENT)) == Answer::retry;
}

bool TerminalQuestions::ask_retry(NativeWindowHandle, const std::string& failure)
{
    // An unrecognised line counts as Retry here, but as a refusal in ask_close_client.
    return ask(get_text(UPDATER_TEXT_RETRY_CAPTION), retry_question_message(failure)) != Answer::cancel;
}
