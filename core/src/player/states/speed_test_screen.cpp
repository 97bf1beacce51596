/*
 * Creates the speed-test widgets in show(), writes the measurements into them and takes them down
 * in hide(). The widget pointers are empty before the first show() and after hide(), and the
 * update methods test them, so a call that comes too early or too late does nothing. Loading and
 * releasing both need the kr_context passed in by the caller.
 */
#include "player/states/speed_test_screen.h"

#include "network.server-client.pb.h"
#include "player/player_gui.h"
#include "ui/background_widget.h"
#include "ui/button.h"
#include "ui/gui_texts.h"
#include "ui/player_gui.h"
#include "ui/speed_test_widget.h"

namespace {

// The panel's mark for the verdict's; 0 keeps the panel's mark.
int panelMark(int verdict_mark)
{
    switch (verdict_mark) {
    case jx::network::protocol::sc::QualityVerdict::Bad:
        return SpeedTestWidget::kBad;
    case jx::network::protocol::sc::QualityVerdict::Normal:
        return SpeedTestWidget::kNormal;
    case jx::network::protocol::sc::QualityVerdict::Good:
        return SpeedTestWidget::kGood;
    default:
        return 0;
    }
}

}  // namespace

// The result is not null in either case: when the GUI, its widget root or its resources are
// missing, the base screen's empty methods stand in, so callers need no test.
std::unique_ptr<SpeedTestScreen> makeSpeedTestScreen(AbstractPlayerGUI* gui)
{
    if (!gui || !gui->widgetRoot() || !gui->resources())
        return std::make_unique<SpeedTestScreen>();
    return std::make_unique<SpeedTestWidgetScreen>(*gui->widgetRoot(), *gui->resources(),
                                                   gui->text(static_cast<int32_t>(GUIText::BTN_EXIT)));
}

SpeedTestWidgetScreen::SpeedTestWidgetScreen(PlayerGUI& gui, ResourceManager& resources, std::string quit_caption)
    : mGui(gui), mResources(resources), mQuitCaption(std::move(quit_caption))
{
}

// Defined here because the header only forward-declares the widgets, and unique_ptr needs their
// full types to delete them.
SpeedTestWidgetScreen::~SpeedTestWidgetScreen() = default;

void SpeedTestWidgetScreen::show(kr_context* context, int32_t ping)
{
    mGui.closeModal();
    mBackground = std::make_unique<BackgroundWidget>(&mGui);
    mBackground->load(context, mResources, kBackground);

    mPanel = std::make_unique<SpeedTestWidget>(&mGui);
    mPanel->load(context, mResources);
    mPanel->setAlignment(Widget::kAlignCentre, Widget::kAlignNone);
    mPanel->setY(kPanelTop);
    mPanel->setState(SpeedTestWidget::kRunning);
    mPanel->show_ping = true;
    mPanel->ping = ping;

    mQuit = std::make_unique<Button>(&mGui, mQuitCaption, kQuitCommand, 0, 0, 1);
    mQuit->setMargins(kQuitMargin, kQuitMargin, kQuitMargin, kQuitMargin);
    mQuit->setAlignment(Widget::kAlignRight, Widget::kAlignBottom);
    mQuit->setVisible(false);
    mQuit->setEnabled(false);
}

void SpeedTestWidgetScreen::setSpeed(float kbps)
{
    // The fraction is cut off, not rounded: 1536.9 becomes 1536.
    if (mPanel)
        mPanel->speed = static_cast<int>(kbps);
}

void SpeedTestWidgetScreen::showVerdict(const jx::network::protocol::sc::QualityVerdict& verdict)
{
    if (mPanel) {
        mPanel->setState(SpeedTestWidget::kResults);
        mPanel->verdict_text = verdict.text();
        if (verdict.has_hint())
            mPanel->extra_text = verdict.hint();
        mPanel->losses = static_cast<float>(verdict.percent_lost());
        if (const int mark = panelMark(verdict.mark()))
            mPanel->verdict = mark;
    }
    if (mQuit) {
        mQuit->setEnabled(true);
        mQuit->setVisible(true);
    }
}

void SpeedTestWidgetScreen::disableQuit()
{
    // The button stays visible, and showVerdict() is what enables it again.
    if (mQuit)
        mQuit->setEnabled(false);
}

void SpeedTestWidgetScreen::hide(kr_context* context)
{
    // Releasing comes before the resets, while the widgets still exist; once they are destroyed
    // there is nothing left to call release() on.
    if (mBackground)
        mBackground->release(context, mResources);
    if (mPanel)
        mPanel->release(context, mResources);
    mBackground.reset();
    mPanel.reset();
    mQuit.reset();
}
