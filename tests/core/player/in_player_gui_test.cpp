// The Player's view of the real in-player GUI over the recording platform context, with the
// client's embedded resources.

#include <gtest/gtest.h>

#include <vector>

#include "fake_context.h"
#include "player/in_player_gui.h"
#include "ui/gui_texts.h"

namespace {

TEST(InPlayerGui, LoadsAndReleasesEverythingItDrawsFrom)
{
    FakeContext fake;
    {
        InPlayerGui gui;
        gui.initialize(fake.context());
        gui.setLanguage(GUI_LANGUAGE_ENGLISH, fake.context());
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
    const std::string english = gui.text(index);
    gui.setLanguage(GUI_LANGUAGE_RUSSIAN, fake.context());
    EXPECT_EQ(english, "ON KORVANE");
    EXPECT_NE(gui.text(index), english);
    gui.releaseResources(fake.context());
}

}  // namespace
