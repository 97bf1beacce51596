// The Player's view of the real in-player GUI over the recording platform context, with the
// client's embedded resources.

#include <gtest/gtest.h>

#include <vector>

#include "fake_context.h"
#include "player/in_player_gui.h"
#include "player/step/gui_frame.h"
#include "ui/gui_texts.h"

namespace {

// The inner block ends the GUI's life before the last counts are read, so by then both
// releaseResources() and the destructor have run.
TEST(InPlayerGui, LoadsAndReleasesEverythingItDrawsFrom)
{
    FakeContext fake;
    {
        InPlayerGui gui;
        gui.initialize(fake.context());
        gui.setLanguage(GUI_LANGUAGE_ENGLISH, fake.context());
        // Loading has to be seen first; otherwise the zero counts at the end would also hold for a
        // GUI that loaded nothing.
        EXPECT_GT(fake.live_surfaces(), 0u);
        EXPECT_GT(fake.live_fonts(), 0u);
        gui.releaseResources(fake.context());
    }
    EXPECT_EQ(fake.live_surfaces(), 0u);
    EXPECT_EQ(fake.live_fonts(), 0u);
}

TEST(InPlayerGui, CommandsReachTheSlotAndTextsFollowTheLanguage)
{
    FakeContext fake;
    InPlayerGui gui;
    gui.initialize(fake.context());
    std::vector<int32_t> commands;
    gui.setCommandSlot([&commands](int32_t command) { commands.push_back(command); });
    gui.gui().onCommand(42);
    EXPECT_EQ(commands, std::vector<int32_t>{42});

    const int32_t index = static_cast<int32_t>(GUIText::LG_ON_KORVANE);
    gui.setLanguage(GUI_LANGUAGE_ENGLISH, fake.context());
    // Kept as a string of its own, so that it still holds the first language's text when compared
    // after the switch.
    const std::string english = gui.text(index);
    gui.setLanguage(GUI_LANGUAGE_RUSSIAN, fake.context());
    EXPECT_EQ(english, "ON KORVANE");
    EXPECT_NE(gui.text(index), english);
    gui.releaseResources(fake.context());
}

TEST(InPlayerGui, TheHotKeyHintPanelIsShownOnceAndTheOpenKeyboardIsDrawnOverTheGui)
{
    FakeContext fake;
    InPlayerGui gui;
    gui.initialize(fake.context());
    GuiFrame* frame = gui.frame();
    ASSERT_NE(frame, nullptr);

    // Two calls before a draw and a third after it must together leave the same two strips,
    // whether or not the hints have been drawn yet.
    gui.showHotkeyHints();
    gui.showHotkeyHints();
    frame->drawLayers(fake.context(), 0.016);
    gui.showHotkeyHints();
    frame->drawLayers(fake.context(), 0.016);
    EXPECT_EQ(gui.gui().notificationStrips().strips().size(), 2u);

    // The recorded count is a running total that already includes the earlier draws, so the check
    // below looks at its growth: at least 31 new fills.
    const size_t fills = fake.count(FakeCall::fill_rect);
    frame->virtualKeyboard().activateDevice();
    frame->drawLayers(fake.context(), 0.2);
    // The backdrop, the ten digits, three character rows and the space bar.
    EXPECT_GT(fake.count(FakeCall::fill_rect), fills + 30);
    EXPECT_FALSE(frame->showsScreen());
    gui.releaseResources(fake.context());
}

}  // namespace
