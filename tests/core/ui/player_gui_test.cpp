#include <memory>

#include "gui_fixture.h"
#include "embedded_test_resources.h"
#include "input/scan_codes.h"
#include "ui/button.h"
#include "ui/image.h"
#include "ui/static.h"

namespace {

using scan_code::kEnter;
using scan_code::kEscape;
using scan_code::kKeypadEnter;

// Draws of the clock face: its quadrants and triangles take their source points inside the
// clock frame (and nowhere else does the GUI draw from there).
struct ClockParts {
    size_t quadrants = 0;
    size_t triangles = 0;
};

TEST_F(GuiTest, RemainingTimeBadgeShowsWholeMinutesUpToTheThreshold)
{
    const TileFrame clock = gui_.tile(GuiTile::BadgeClock).frames()[0];
    auto inside_clock = [&](int64_t x, int64_t y) {
        return x >= clock.x && x < clock.x + clock.width && y >= clock.y && y < clock.y + clock.height;
    };
    const struct {
        int seconds;
        bool visible;
        const char* text;
        ClockParts parts;
    } cases[] = {
        {3600, true, "60", {4, 0}},  // a full clock
        {3601, false, nullptr, {0, 0}},
        {59, true, "1", {0, 1}},  // 354 degrees cut away: one sliver is left
        {0, true, "0", {0, 0}},   // 360 degrees: the background alone
    };
    gui_.setShowRemainingTime(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        fake_.clear_calls();
        gui_.setRemainingSeconds(c.seconds);
        gui_.draw(context_);
        EXPECT_EQ(gui_.isRemainingTimeVisible(), c.visible);
        EXPECT_EQ(drawsOf(GuiTile::BadgeBackground, 0).size(), c.visible ? 1u : 0u);
        ClockParts parts;
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_surface))
            parts.quadrants += inside_clock(call.args[4], call.args[5]) ? 1 : 0;
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_surface_triangle))
            parts.triangles += inside_clock(call.args[6], call.args[7]) ? 1 : 0;
        EXPECT_EQ(parts.quadrants, c.parts.quadrants);
        EXPECT_EQ(parts.triangles, c.parts.triangles);
        if (c.text != nullptr) {
            EXPECT_EQ(textCall(c.text).color, 0xffffffffu);
        } else {
            EXPECT_TRUE(textsDrawn().empty());
        }
    }
    gui_.setShowRemainingTime(false);
    gui_.setRemainingSeconds(60);
    gui_.draw(context_);
    EXPECT_FALSE(gui_.isRemainingTimeVisible());
}

TEST_F(GuiTest, CursorMovesTwiceTheMotionAndStaysOnTheScreen)
{
    const struct {
        bool drawn_first;  // the screen size is known only from the first draw on
        int start_x, start_y;
        int dx, dy;
        int x, y;
    } cases[] = {
        {true, 640, 360, 1000, -1000, 1279, 0},
        {true, 640, 360, -3, 4, 634, 368},
        {true, 0, 0, -1, -1, 0, 0},
        // Before the first draw (screen 0 x 0) only the lower bound applies.
        {false, 640, 360, 10, -10, 660, 340},
        {false, 640, 360, -1000, -1000, 0, 0},
    };
    for (const auto& c : cases) {
        PlayerGUI gui;
        Button widget(&gui, "OK", 1, 0, 0, 1);  // the GUI routes input only while it has widgets
        gui.setActive(true);
        if (c.drawn_first)
            gui.draw(context_);
        gui.setCursorPosition(c.start_x, c.start_y);
        gui.processInput(InputSnapshot().move(c.dx, c.dy).state());
        EXPECT_EQ(gui.cursorX(), c.x) << c.dx << "," << c.dy;
        EXPECT_EQ(gui.cursorY(), c.y) << c.dx << "," << c.dy;
    }
}

TEST_F(GuiTest, AModalBlocksTheCursorButNotTheHotKeysOfWidgetsBelowIt)
{
    Button below(&gui_, "Continue", GUI_COMMAND_CONTINUE_GAME, 100, 100, 1);
    gui_.setCursorPosition(110, 110);
    EXPECT_EQ(gui_.hoveredWidget(), &below);

    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 5, 0, {}, std::string());
    EXPECT_TRUE(gui_.isModalOpen());
    gui_.setCursorPosition(110, 110);
    EXPECT_NE(gui_.hoveredWidget(), &below);
    EXPECT_TRUE(input(InputSnapshot().press(0)));
    EXPECT_FALSE(below.isPressed());

    // Enter and keypad Enter both reach the button below the modal.
    EXPECT_TRUE(input(InputSnapshot().key(kEnter)));
    EXPECT_TRUE(input(InputSnapshot().key(kKeypadEnter)));
    EXPECT_EQ(commands_, (std::vector<int>{GUI_COMMAND_CONTINUE_GAME, GUI_COMMAND_CONTINUE_GAME}));
    EXPECT_TRUE(gui_.isModalOpen());  // 15 leaves the modal to the state
}

TEST_F(GuiTest, OpeningAModalCancelsThePressInProgress)
{
    Button below(&gui_, "Continue", GUI_COMMAND_CONTINUE_GAME, 100, 100, 1);
    gui_.setCursorPosition(110, 110);
    input(InputSnapshot().press(0));
    ASSERT_TRUE(below.isPressed());

    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 5, 1, {}, std::string());
    EXPECT_FALSE(below.isPressed());
    EXPECT_EQ(gui_.captureWidget(), nullptr);
    input(InputSnapshot().release(0));
    EXPECT_TRUE(commands_.empty());

    // Nor does the cancelled press come back once the modal has gone.
    gui_.closeModal();
    gui_.setCursorPosition(112, 112);
    input(InputSnapshot().release(0));
    EXPECT_TRUE(commands_.empty());
}

Button* modalButton(PlayerGUI& gui, int command)
{
    for (const auto& widget : gui.modalWidgets())
        if (auto* button = dynamic_cast<Button*>(widget.get()); button && button->command() == command)
            return button;
    return nullptr;
}

TEST_F(GuiTest, RetryClosesTheModalBeforeItIsEmittedAndQuitLeavesItOpen)
{
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 2, 1, {}, std::string());
    drawFrame();
    click(*modalButton(gui_, GUI_COMMAND_QUIT));
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_QUIT});
    EXPECT_EQ(modal_open_at_command_, std::vector<bool>{true});
    ASSERT_TRUE(gui_.isModalOpen());

    // The Retry button is deleted by its own click while the GUI still routes the snapshot; the
    // right button changing in the same snapshot must not reach the deleted button.
    Button* retry = modalButton(gui_, GUI_COMMAND_RETRY);
    gui_.setCursorPosition(retry->x() + 5, retry->y() + 5);
    input(InputSnapshot().press(0));
    input(InputSnapshot().release(0).press(1));
    EXPECT_EQ(commands_, (std::vector<int>{GUI_COMMAND_QUIT, GUI_COMMAND_RETRY}));
    EXPECT_EQ(modal_open_at_command_, (std::vector<bool>{true, false}));
    EXPECT_FALSE(gui_.isModalOpen());
    EXPECT_TRUE(gui_.modalWidgets().empty());
    EXPECT_TRUE(gui_.widgets().empty());
    EXPECT_EQ(gui_.hoveredWidget(), nullptr);
    EXPECT_EQ(gui_.captureWidget(), nullptr);
}

// The error screen's buttons as a quick click (shorter than a player step) reaches them.
TEST_F(GuiTest, TheModalsButtonsAnswerAClickWithinOneSnapshot)
{
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 2, 1, {}, std::string());
    drawFrame();
    click(*modalButton(gui_, GUI_COMMAND_QUIT), ClickSnapshots::One);
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_QUIT});
    ASSERT_TRUE(gui_.isModalOpen());
    click(*modalButton(gui_, GUI_COMMAND_RETRY), ClickSnapshots::One);
    EXPECT_EQ(commands_, (std::vector<int>{GUI_COMMAND_QUIT, GUI_COMMAND_RETRY}));
    EXPECT_FALSE(gui_.isModalOpen());
    EXPECT_EQ(gui_.captureWidget(), nullptr);
}

TEST_F(GuiTest, ASlotThatReplacesTheModalNeitherTouchesTheOldButtonsNorLetsTheKeyAnswerTheNewOne)
{
    // The state answers OK by showing the next message, whose OK has the same hot key.
    int shown = 0;
    auto next = gui_.connectCommand([&](int command) {
        if (command == GUI_COMMAND_QUIT)
            gui_.closeModal();  // a slot deleting the button that is still being routed
        if (command == GUI_COMMAND_OK && shown++ == 0)
            gui_.showModalMessage(context_, TextBlock(), TextBlock(), 0, 1, {}, std::string());
    });
    // Without an icon the first OK stands earlier in the widget list than the next one's.
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 0, 0, {}, std::string());
    input(InputSnapshot().key(kEnter).pad(0, 0).pad(1, 0));
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_OK});
    EXPECT_TRUE(gui_.isModalOpen());
    input(InputSnapshot().key(kEnter));
    EXPECT_EQ(commands_, (std::vector<int>{GUI_COMMAND_OK, GUI_COMMAND_OK}));

    // Quit (Escape and pad button B together) closes through the slot: one command.
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 11, 1, {}, std::string());
    input(InputSnapshot().key(kEscape).pad(0, 1).pad(2, 1));
    EXPECT_EQ(commands_.back(), GUI_COMMAND_QUIT);
    EXPECT_EQ(commands_.size(), 3u);
    EXPECT_FALSE(gui_.isModalOpen());
    next.disconnect();
}

TEST_F(GuiTest, ClickSemantics)
{
    enum Step { kPress, kRelease, kRightPress, kRightRelease, kOut, kIn };
    const struct {
        const char* name;
        std::vector<Step> steps;  // starting with the cursor on the button
        bool enabled;
        bool visible;
        bool emitted;
    } cases[] = {
        {"press and release inside", {kPress, kRelease}, true, true, true},
        {"drag out and back", {kPress, kOut, kIn, kRelease}, true, true, true},
        {"drag out and release", {kPress, kOut, kRelease}, true, true, false},
        {"press outside, release inside", {kOut, kPress, kIn, kRelease}, true, true, false},
        {"right button", {kRightPress, kRightRelease}, true, true, false},
        {"disabled", {kPress, kRelease}, false, true, false},
        {"hidden", {kPress, kRelease}, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands_.clear();
        Button button(&gui_, "Yes", GUI_COMMAND_YES, 100, 100, 1);
        Image background(&gui_, gui_.tile(GuiTile::Circle), 0);  // something else to press on
        background.setX(400);
        background.setY(100);
        button.setEnabled(c.enabled);
        button.setVisible(c.visible);
        gui_.setCursorPosition(110, 110);
        for (Step step : c.steps) {
            switch (step) {
            case kPress: input(InputSnapshot().press(0)); break;
            case kRelease: input(InputSnapshot().release(0)); break;
            case kRightPress: input(InputSnapshot().press(1)); break;
            case kRightRelease: input(InputSnapshot().release(1)); break;
            case kOut: gui_.setCursorPosition(410, 110); break;
            case kIn: gui_.setCursorPosition(110, 110); break;
            }
        }
        EXPECT_EQ(commands_.empty(), !c.emitted);
        EXPECT_EQ(gui_.captureWidget(), nullptr);
        EXPECT_FALSE(button.isPressed());
    }
}

// A snapshot holds every change since the previous step: a press and its release within it are
// a press and a release, in the order they happened.
TEST_F(GuiTest, PressesAndReleasesWithinOneSnapshotCountAsTheyHappened)
{
    const struct {
        const char* name;
        std::vector<InputSnapshot> snapshots;  // the cursor on a Yes button (Enter, pad button 0)
        size_t commands;
        bool held;  // the button is left pressed
    } cases[] = {
        {"press and release", {InputSnapshot().press(0).release(0)}, 1, false},
        {"press, release, press", {InputSnapshot().press(0).release(0).press(0)}, 1, true},
        {"held, then release and press", {InputSnapshot().press(0), InputSnapshot().release(0).press(0)}, 1, true},
        {"two clicks", {InputSnapshot().press(0).release(0).press(0).release(0)}, 2, false},
        {"Enter tapped", {InputSnapshot().key(kEnter).keyRelease(kEnter)}, 1, false},
        {"keypad Enter tapped twice",
         {InputSnapshot().key(kKeypadEnter).keyRelease(kKeypadEnter).key(kKeypadEnter).keyRelease(kKeypadEnter)},
         1,
         false},
        {"pad button tapped", {InputSnapshot().pad(2, 0).padRelease(2, 0)}, 1, false},
        {"a bare release of Enter", {InputSnapshot().keyRelease(kEnter)}, 0, false},
        {"a bare release of the pad button", {InputSnapshot().padRelease(1, 0)}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands_.clear();
        Button button(&gui_, "Yes", GUI_COMMAND_YES, 100, 100, 1);
        gui_.setCursorPosition(110, 110);
        for (const InputSnapshot& snapshot : c.snapshots)
            input(snapshot);
        EXPECT_EQ(commands_, std::vector<int>(c.commands, GUI_COMMAND_YES));
        EXPECT_EQ(button.isPressed(), c.held);
        EXPECT_EQ(gui_.captureWidget(), c.held ? &button : nullptr);
    }
}

TEST_F(GuiTest, HotKeysAndGamepadButtonsSkipDisabledAndHiddenButtons)
{
    Button quit(&gui_, "Quit", GUI_COMMAND_QUIT, 0, 0, 0);
    EXPECT_EQ(quit.hotKey(), kEscape);
    EXPECT_EQ(quit.gamepadButton(), 1);
    EXPECT_EQ(quit.keyboardIconFrame(), 1);
    input(InputSnapshot().key(kEscape));
    input(InputSnapshot().pad(3, 1));
    EXPECT_EQ(commands_, (std::vector<int>{GUI_COMMAND_QUIT, GUI_COMMAND_QUIT}));

    commands_.clear();
    quit.setEnabled(false);
    input(InputSnapshot().key(kEscape));
    quit.setEnabled(true);
    quit.setVisible(false);
    input(InputSnapshot().pad(0, 1));
    EXPECT_TRUE(commands_.empty());
}

TEST_F(GuiTest, StripsWrapTheirTextBesideTheIcon)
{
    // The note is 305 pixels wide; the keyboard and mouse icons 156, the exclamation mark 27.
    const struct {
        int icon_type;
        int wrap_width;
    } cases[] = {{NOTIFY_ICON_KEYBOARD, 109}, {NOTIFY_ICON_MOUSE, 109}, {NOTIFY_ICON_EXCLAMATION, 238}, {7, 265}};
    for (const auto& c : cases) {
        fake_.clear_calls();
        gui_.notify(context_, "some text", c.icon_type);
        const auto measures = fake_.calls_of(FakeCall::measure_text);
        ASSERT_EQ(measures.size(), 1u);
        EXPECT_EQ(measures[0].args[1], c.wrap_width) << c.icon_type;
        EXPECT_EQ(measures[0].args[2], 1);
    }
    fake_.clear_calls();
    gui_.draw(context_);
    EXPECT_EQ(drawsOf(GuiTile::StripKeyboard, 0).size(), 1u);
    EXPECT_EQ(drawsOf(GuiTile::StripMouse, 0).size(), 1u);
    EXPECT_EQ(drawsOf(GuiTile::StripExclamation, 0).size(), 1u);  // and none for type 7
    // The 63-pixel keyboard and mouse icons need two segments (63 + 30 > 70 - 5).
    EXPECT_EQ(drawsOf(GuiTile::Note, 0).size(), 2u + 2u + 1u + 1u);
}

TEST_F(GuiTest, TheNextStripSlidesUpWhenTheFirstLeaves)
{
    const auto& strips = gui_.notificationStrips().strips();
    const int step = gui_.tile(GuiTile::Note).getFrameHeight(0) - 5;
    gui_.notify(context_, "first", NOTIFY_ICON_KEYBOARD);
    const int first_height = strips[0].segments * step + 5 - strips[0].overlap;
    for (int tick = 0; tick < 100; ++tick)  // 1 s
        gui_.update(0.01);
    gui_.notify(context_, "second", NOTIFY_ICON_EXCLAMATION);
    ASSERT_EQ(strips.size(), 2u);
    EXPECT_EQ(strips[1].offset, first_height + 12);

    // The first appears in 1/8 s, stays 5 s and leaves in 1/4 s.
    for (int tick = 0; tick < 440; ++tick)
        gui_.update(0.01);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].text, "second");
    EXPECT_GT(strips[0].offset, 0);
    EXPECT_LT(strips[0].offset, first_height + 12);
    for (int tick = 0; tick < 100 && strips[0].offset > 0; ++tick)
        gui_.update(0.01);
    EXPECT_EQ(strips[0].offset, 0);
    EXPECT_EQ(gui_.notificationStrips().stackHeight(), strips[0].segments * step + 5 - strips[0].overlap + 12);

    // The strip is drawn below the badge area at the right edge.
    fake_.clear_calls();
    gui_.draw(context_);
    const auto note = drawsOf(GuiTile::Note, 0);
    ASSERT_FALSE(note.empty());
    EXPECT_EQ(note[0].args[0], 1280 - 305 - 12);
    EXPECT_EQ(note[0].args[1], gui_.tile(GuiTile::BadgeBackground).getFrameHeight() + 24);
}

// Pictures whose atlas is missing load as empty tiles: every size is 0.
TEST(GuiMissingTiles, StripsAndStateNotesCollapseInsteadOfLoopingForever)
{
    EmbeddedTestResources broken({{"note.txt", "missing-atlas.png\n0\n0 0 305 70\n"},
                                  {"state-note.txt", "missing-atlas.png\n0\n0 0 147 29\n"}});
    FakeContext fake;
    ResourceManager resources;
    PlayerGUI gui;
    gui.initialize(fake.context(), resources);
    gui.notify(fake.context(), "a strip without its picture", NOTIFY_ICON_MOUSE);
    ASSERT_EQ(gui.notificationStrips().strips().size(), 1u);
    EXPECT_EQ(gui.notificationStrips().strips()[0].segments, 1);
    UiSimpleNotification* note = gui.stateNotifications().find(StateNotifications::kNetworkQuality);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->pieceCount(), 2);
    note->setShown(true);
    gui.update(0.1);
    gui.draw(fake.context());
    gui.release(fake.context(), resources);
    resources.cleanup(fake.context());
}

TEST_F(BareGuiTest, WithoutAnyPictureOrFontTheGuiStillRuns)
{
    TextBlock title;
    title.add(TextSpan("Title", gui_.fontBold13(), 0xffffffff));
    ModalMessage message;
    message.title = title;
    message.text = title;
    message.icon = 1;
    message.timer = 1;
    message.progress = 1;
    message.buttons.push_back(ModalButton{1, 1, GUI_COMMAND_OK, "OK", ""});
    gui_.showModalMessage(context_, message);
    gui_.notify(context_, "strip", NOTIFY_ICON_KEYBOARD);
    gui_.setShowRemainingTime(true);
    gui_.setRemainingSeconds(120);
    drawFrame();
    gui_.drawCursor(context_);
    input(InputSnapshot().move(5, 5).key(kEnter));
    EXPECT_EQ(commands_, std::vector<int>{GUI_COMMAND_OK});
    EXPECT_EQ(fake_.count(FakeCall::draw_surface), 0u);
}

TEST_F(GuiTest, ReleaseDeletesTheWidgetsLeftBehindAndEverySurface)
{
    new Button(&gui_, "left behind", 1, 0, 0, 1);
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 1, 2, {}, std::string());
    gui_.drawExperimentOffer(context_, 0.1, true, 1);
    EXPECT_EQ(gui_.widgets().size(), 1u + gui_.modalWidgets().size());  // the offer hides while a modal is open
    gui_.closeModal();
    gui_.drawExperimentOffer(context_, 0.1, true, 1);
    ASSERT_NE(gui_.experimentAcceptButton(), nullptr);
    EXPECT_EQ(gui_.experimentAcceptButton()->caption(), "I'll take it!");
    EXPECT_EQ(gui_.experimentAcceptButton()->command(), GUI_COMMAND_OK);
    EXPECT_EQ(gui_.experimentDeclineButton()->caption(), "Later");
    EXPECT_EQ(gui_.experimentDeclineButton()->command(), GUI_COMMAND_DECLINE);
    EXPECT_EQ(gui_.experimentAcceptButton()->alpha(), 100);
    gui_.drawExperimentOffer(context_, 0.2, true, 0);
    EXPECT_EQ(gui_.experimentAcceptButton()->alpha(), 255);  // saturated
    EXPECT_EQ(gui_.experimentAcceptButton()->caption(), "I'll take it!");  // chosen once
    gui_.showModalMessage(context_, TextBlock(), TextBlock(), 1, 2, {}, std::string());
    // The fixture's release and cleanup check that no font or surface is left.
}

}  // namespace
