#pragma once
// The updater's questions as dialogs on the X display: the message with an error sign and the
// Retry and Cancel buttons. Enter answers Retry; Esc and the dialog's close button answer
// Cancel. One question at a time (see AbstractUpdaterQuestions); each waits for its answer, as
// a message box does. A question whose display goes away meanwhile is asked on the terminal
// instead.

#include <string>

#include "updater_questions.h"

class X11Questions final : public AbstractUpdaterQuestions {
public:
    // The DISPLAY variable's display when the name is empty. A question that cannot be shown
    // is asked on the terminal instead.
    explicit X11Questions(std::string display_name = "") : display_name_(std::move(display_name)) {}

    bool ask_close_client(NativeWindowHandle owner) override;
    bool ask_retry(NativeWindowHandle owner, const std::string& failure) override;

private:
    enum class Answer { retry, cancel, unavailable };
    Answer ask(NativeWindowHandle owner, const std::string& caption, const std::string& message);

    std::string display_name_;
    TerminalQuestions fallback_;
};
