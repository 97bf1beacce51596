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
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    if (line == "retry" || line == "r")
        return Answer::retry;
    if (line == "cancel" || line == "c")
        return Answer::cancel;
    return Answer::other;
}

}  // namespace

std::string retry_question_message(const std::string& failure)
{
    return get_text(UPDATER_TEXT_RETRY_MESSAGE) + "\n\n" + get_text(UPDATER_TEXT_ERROR) + ": \"" +
           with_replacement_characters(failure) + "\"\n" + get_text(UPDATER_TEXT_CONTACT_SUPPORT);
}

bool TerminalQuestions::ask_close_client()
{
    return ask(get_text(UPDATER_TEXT_CLOSE_CAPTION), get_text(UPDATER_TEXT_CLOSE_CLIENT)) == Answer::retry;
}

bool TerminalQuestions::ask_retry(const std::string& failure)
{
    return ask(get_text(UPDATER_TEXT_RETRY_CAPTION), retry_question_message(failure)) != Answer::cancel;
}
