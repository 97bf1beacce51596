#pragma once
// The two questions the updater asks the user. Called on one thread at a time: the main
// thread, or an update attempt's thread while the main thread waits for the attempt.

#include <string>

#include "updater_window.h"

// Each question is owned by the given window (0: none), so that it stays above it.
class AbstractUpdaterQuestions {
public:
    virtual ~AbstractUpdaterQuestions() = default;
    // "Please close the Korvane application.": true only for Retry.
    virtual bool ask_close_client(NativeWindowHandle owner) = 0;
    // The failed attempt's text: false only for Cancel.
    virtual bool ask_retry(NativeWindowHandle owner, const std::string& failure) = 0;
};

// The retry question's message: text 16, an empty line, text 9 with the failure in quotes, and
// text 17 on the next line. Bytes of the failure that are no UTF-8 show as U+FFFD. The failure
// text comes from the update service, so only its start is shown: at most
// kShownFailureLines lines and kShownFailureCharacters characters, cut ones ending in "…".
constexpr size_t kShownFailureLines = 8;
constexpr size_t kShownFailureCharacters = 400;
std::string retry_question_message(const std::string& failure);

// The questions on a terminal, for runs without a display: the question goes to standard
// output and the answer is the next line of standard input ("retry" or "r" for Retry, "cancel"
// or "c" for Cancel, any letter case). The end of the input answers Cancel, so that a run
// nobody watches ends instead of retrying for ever.
class TerminalQuestions final : public AbstractUpdaterQuestions {
public:
    bool ask_close_client(NativeWindowHandle owner) override;
    bool ask_retry(NativeWindowHandle owner, const std::string& failure) override;
};
