/*
 * Builds a small set of widgets on activation and pages through four fixed screens by switching
 * those widgets on and off. Button clicks arrive as command ids in processCommand, which either
 * ends the state machine or asks setScreen for the neighbouring screen. setScreen checks the
 * number, applies one row of the layout table and rebuilds the caption. The widgets live from
 * activate to deactivate, and setScreen refuses to work outside that span.
 */
#include "player/states/context_test_state.h"

#include <string>

#include "logger/logger.h"
#include "player/in_player_gui.h"
#include "player/state_host.h"
#include "ui/background_widget.h"
#include "ui/button.h"
#include "ui/speed_test_widget.h"
#include "ui/static.h"

namespace {

constexpr int kMargin = 20;
constexpr int kPreviousRaise = 50;
constexpr int kSpeedTestTop = 250;
constexpr int kCaptionTop = 100;
constexpr uint32_t kWhite = 0xffffffff;
constexpr int kPrimaryStyle = 1;
constexpr int kPlainStyle = 0;

// One row per screen, filled by position, so the field order must match the table's rows. The
// first row reads: Previous off, Next on, background visible, loader off, speed test visible.
struct ScreenLayout {
    bool previous_enabled;
    bool next_enabled;
    bool background_visible;
    bool loader_shown;
    bool speed_test_visible;
};

// Screens 1 to 4.
constexpr ScreenLayout kScreenLayouts[PlayerStateContextTest::kScreens] = {
    {false, true, true, false, true},
    {true, true, false, true, false},
    {true, true, true, false, false},
    {true, false, true, false, false},
};

std::unique_ptr<Button> makeButton(PlayerGUI& gui, const std::string& caption, int command, int style,
                                   int horizontal)
{
    auto button = std::make_unique<Button>(&gui, caption, command, 0, 0, style);
    button->setMargins(kMargin, kMargin, kMargin, kMargin);
    button->setAlignment(horizontal, Widget::kAlignBottom);
    button->setVisible(true);
    button->setEnabled(true);
    return button;
}

}  // namespace

PlayerStateContextTest::PlayerStateContextTest(StateHost* host, InPlayerGui& gui) : AbstractPlayerState(host), mGui(gui)
{
}

// Defined here because the header only forward-declares the widget classes, and destroying their
// unique_ptr members needs the complete types.
PlayerStateContextTest::~PlayerStateContextTest() = default;

void PlayerStateContextTest::activate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    KR_LOG(KR_LOG_INFO, "Player now in PlayerStateContextTest state");
    mContext = context.context;
    // 0 means that no screen has been shown yet; setScreen stores 1 to 4 once a request passes its
    // check.
    mScreen = 0;
    mGui.loader().deactivate();

    PlayerGUI& gui = mGui.gui();
    mBackground = std::make_unique<BackgroundWidget>(&gui);
    mBackground->load(mContext, *mGui.resources(), "rate_bg.txt");

    mSpeedTest = std::make_unique<SpeedTestWidget>(&gui);
    mSpeedTest->load(mContext, *mGui.resources());
    mSpeedTest->setAlignment(Widget::kAlignCentre, Widget::kAlignTop);
    mSpeedTest->setMargins(0, kSpeedTestTop, 0, 0);
    mSpeedTest->setState(SpeedTestWidget::kRunning);

    mQuit = makeButton(gui, gui.text(GUIText::BTN_EXIT), kCommandQuit, kPrimaryStyle, Widget::kAlignCentre);
    mPrevious = makeButton(gui, "Previous", kCommandPrevious, kPlainStyle, Widget::kAlignLeft);
    mPrevious->setEnabled(false);
    // Replaces the margins set by makeButton: the last one becomes 20 + 50 = 70, which lifts
    // Previous above the other bottom-aligned buttons.
    mPrevious->setMargins(kMargin, kMargin, kMargin, kMargin + kPreviousRaise);
    mNext = makeButton(gui, "Next", kCommandNext, kPlainStyle, Widget::kAlignRight);

    // Must come last, since setScreen dereferences the background, the speed test and both paging
    // buttons.
    setScreen(1);
}

void PlayerStateContextTest::deactivate(const PlayerStateContext& context)
{
    KR_CHECK_THREAD(mPlayerThread);
    // The background and the speed test loaded resources with a context, so they are released with
    // one before their objects are destroyed. The null checks let this run when activate never
    // built them.
    if (mBackground)
        mBackground->release(context.context, *mGui.resources());
    if (mSpeedTest)
        mSpeedTest->release(context.context, *mGui.resources());
    mBackground.reset();
    mCaption.reset();
    mSpeedTest.reset();
    mQuit.reset();
    mPrevious.reset();
    mNext.reset();
    mContext = nullptr;
}

void PlayerStateContextTest::processCommand(int32_t command)
{
    KR_CHECK_THREAD(mPlayerThread);
    switch (command) {
    case kCommandQuit:
        KR_LOG(KR_LOG_INFO, "The SPEEDTEST_CMD_DONE command received!");
        if (mQuit)
            mQuit->setEnabled(false);
        mHost->setNextState(nullptr);
        break;
    case kCommandPrevious:
        KR_LOG(KR_LOG_INFO, "The SPEEDTEST_CMD_PREV command received!");
        // On screen 1 this asks for 0, which setScreen rejects, so the first screen stays.
        setScreen(mScreen - 1);
        break;
    case kCommandNext:
        KR_LOG(KR_LOG_INFO, "The SPEEDTEST_CMD_NEXT command received!");
        setScreen(mScreen + 1);
        break;
    default:
        break;
    }
}

void PlayerStateContextTest::setScreen(int requested)
{
    // The narrowing cannot let a number just below the range through: -1 becomes 255, which is
    // above 4 and is rejected.
    const auto screen = static_cast<uint8_t>(requested);
    KR_LOG(KR_LOG_INFO, "Showing screen %d", screen);
    // mQuit stands for the whole widget set, because activate creates the widgets together and
    // deactivate drops them together.
    if (screen < 1 || screen > kScreens || !mQuit) {
        KR_LOG(KR_LOG_ERROR, "Screen number (%d) out of range 1..4!", screen);
        return;
    }
    const ScreenLayout& layout = kScreenLayouts[screen - 1];
    mPrevious->setEnabled(layout.previous_enabled);
    mNext->setEnabled(layout.next_enabled);
    mBackground->setVisible(layout.background_visible);
    if (layout.loader_shown)
        mGui.loader().activate();
    else
        mGui.loader().deactivate();
    mSpeedTest->setVisible(layout.speed_test_visible);
    // Stored only after the range check, so a rejected request leaves the paging position intact.
    mScreen = screen;

    PlayerGUI& gui = mGui.gui();
    mCaptionText = "Экран #" + std::to_string(screen);
    mCaption = std::make_unique<Static>(&gui, mCaptionText, 0, gui.fontBlack21(), kWhite);
    mCaption->setAlignment(Widget::kAlignCentre, Widget::kAlignTop);
    mCaption->setMargins(0, kCaptionTop, 0, 0);
    mCaption->invalidateLayout();
}
