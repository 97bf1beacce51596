// The input service's host over the real Player: the game's clipboard text reaches the shell
// whole, and a text the Player's pool cannot take is reported as not queued.

#include <gtest/gtest.h>

#include <string>

#include "input/state_host_input_service_host.h"
#include "player_fixture.h"

namespace {

class PlayerInputHostTest : public PlayerFixture {};

TEST_F(PlayerInputHostTest, ClipboardTextReachesTheShellWholeAfterThePoolMovedIt)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    StateHostInputServiceHost host(player());
    // A short text lives inside the std::string object itself: a byte copy of the message
    // would leave it pointing into the old slot.
    for (const std::string& text : {std::string("short"), std::string(1500, 'L')}) {
        ASSERT_TRUE(host.setHostClipboard(text));
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_GE(io_->output_count, 1);
        const kr_player_command& last = io_->output[io_->output_count - 1];
        EXPECT_EQ(last.type, KR_PLAYER_OUT_SET_CLIPBOARD);
        EXPECT_EQ(std::string(last.text), text);
    }
}

TEST_F(PlayerInputHostTest, TextThePoolCannotTakeIsReportedAsNotQueued)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    StateHostInputServiceHost host(player());
    int accepted = 0;
    while (host.setHostClipboard("x") && accepted < 1000)
        ++accepted;
    EXPECT_LT(accepted, 1000) << "the 2048-byte pool fills up";
    EXPECT_FALSE(host.setHostClipboard("x"));
}

}  // namespace
