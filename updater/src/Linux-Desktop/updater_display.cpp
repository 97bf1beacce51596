#include "updater_display.h"

#include "updater_progress.h"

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

UpdaterDisplay::UpdaterDisplay() : questions_(std::make_unique<TerminalQuestions>()) {}

UpdaterDisplay::~UpdaterDisplay() = default;

std::unique_ptr<AbstractUpdaterWindow> UpdaterDisplay::open_window(const std::string&)
{
    return std::make_unique<WindowlessUpdaterWindow>();
}

AbstractUpdaterQuestions& UpdaterDisplay::questions()
{
    return *questions_;
}
