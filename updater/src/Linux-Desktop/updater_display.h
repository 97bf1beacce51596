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

private:
    std::unique_ptr<AbstractUpdaterQuestions> questions_;
};
