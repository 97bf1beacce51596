/*
 * Picks the updater's window and questions by whether DISPLAY names a display. The constructor
 * settles the kind of questions for the object's lifetime, while open_window checks the variable
 * again on each call and returns a window object either way, so callers can send it events without
 * a null check.
 */
#include "updater_display.h"

#include <cstdlib>

#include "updater_progress.h"
#include "x11_questions.h"
#include "x11_updater_window.h"

namespace {

// Runs without a display: follows the events so that a later window could show them, draws
// nothing.
class WindowlessUpdaterWindow final : public AbstractUpdaterWindow {
public:
    void on_update(const event_update& event) override { progress_.apply(event); }

private:
    UpdaterProgress progress_;
};

}  // namespace

UpdaterDisplay::UpdaterDisplay()
{
    if (has_display())
        questions_ = std::make_unique<X11Questions>();
    else
        questions_ = std::make_unique<TerminalQuestions>();
}

UpdaterDisplay::~UpdaterDisplay() = default;

std::unique_ptr<AbstractUpdaterWindow> UpdaterDisplay::open_window(const std::string& title)
{
    if (has_display()) {
        // A named display may still not open: a null window falls through to the windowless one.
        if (std::unique_ptr<X11UpdaterWindow> window = X11UpdaterWindow::open(title))
            return window;
    }
    return std::make_unique<WindowlessUpdaterWindow>();
}

bool UpdaterDisplay::has_display()
{
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

AbstractUpdaterQuestions& UpdaterDisplay::questions()
{
    return *questions_;
}
