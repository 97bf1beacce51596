#pragma once
// Where the updater shows itself: its window and dialog questions on the X display when there
// is one, else no window and the questions on the terminal. Main thread only.

#include <memory>
#include <string>

#include "updater_questions.h"
#include "updater_window.h"

class UpdaterDisplay {
public:
    UpdaterDisplay();
    ~UpdaterDisplay();

    std::unique_ptr<AbstractUpdaterWindow> open_window(const std::string& title);
    AbstractUpdaterQuestions& questions();

    // A display is named (the DISPLAY variable is set and not empty).
    static bool has_display();

private:
    std::unique_ptr<AbstractUpdaterQuestions> questions_;
};
