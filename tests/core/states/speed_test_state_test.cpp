// The speed-test state inside a Player: what its screen is told, in order, while the session
// runs against the Python speed-test server, and where a server error leads.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "network.server-client.pb.h"
#include "player/states/speed_test_state.h"
#include "player_fixture.h"
#include "player/player_gui.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "speed_test_peer.h"
#include "ui/button.h"
#include "ui/player_gui.h"
#include "ui/speed_test_widget.h"

using namespace std::chrono_literals;

namespace {

// Records what the state asks of its screen; Quit is usable only between the verdict and a
// disableQuit.
class RecordingScreen final : public SpeedTestScreen {
public:
    // Kept outside the screen, because the state owns the screen and may destroy it while the test
    // still has to read what was called.
    struct Record {
        std::vector<std::string> calls;
        bool quit_usable = false;
    };
    explicit RecordingScreen(Record& record) : mRecord(record) {}

    void show(kr_context*, int32_t ping) override { mRecord.calls.push_back("show " + std::to_string(ping)); }
    // The fraction is cut off, so a speed of 0.9 would be recorded as "speed 0".
    void setSpeed(float kbps) override { mRecord.calls.push_back("speed " + std::to_string(static_cast<int>(kbps))); }
    void showVerdict(const jx::network::protocol::sc::QualityVerdict& verdict) override
    {
        mRecord.calls.push_back("verdict " + verdict.text());
        mRecord.quit_usable = true;
    }
    void disableQuit() override
    {
        mRecord.calls.push_back("quit disabled");
        mRecord.quit_usable = false;
    }
    // Leaves quit_usable as it was, so a test that sees it false after a verdict knows that
    // disableQuit was called.
    void hide(kr_context*) override { mRecord.calls.push_back("hide"); }

private:
    Record& mRecord;
};

class SpeedTestStateTest : public PlayerFixture {
protected:
    // Runs the player once, queues the speed-test state and steps again, since setNextState takes
    // effect only in a step. The state gets the recording screen and the test's clock in place of
    // its defaults.
    void enter(uint16_t port)
    {
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        player().setNextState(std::make_unique<PlayerStateSpeedTest>(
            &player(), directionTo(port), std::make_unique<RecordingScreen>(screen), [this] { return clock.load(); }));
        step();
        ASSERT_EQ(player().currentState()->id(), PlayerStateIdSpeedTest);
    }
    bool stepUntil(const std::function<bool()>& condition)
    {
        return kr_test::poll_until(condition, [this] { step(); }, 30s);
    }

    // Both settings are members, so they are in force before any test body builds a state. With
    // the network test off, the reported speed is 0.
    kr_test::ScopedSetting key{KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS, shared_test_rsa_key().modulus_base64};
    kr_test::ScopedSetting no_network_test{KR_ENV_PLAYER_DISABLE_NETTEST, 1};
    // Stays at 1000 throughout these tests, so for the session no time passes.
    std::atomic<int64_t> clock{1000};
    RecordingScreen::Record screen;
};

TEST_F(SpeedTestStateTest, QuitComesOnlyWithTheVerdictAndEndsTheClient)
{
    SpeedTestPeer peer({});
    ASSERT_NO_FATAL_FAILURE(enter(peer.port()));
    // The session runs against the peer while the screen is told of its results in the player's
    // steps, so the wait has to keep stepping.
    ASSERT_TRUE(stepUntil([this] { return screen.quit_usable; }));
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"show 12000", "speed 0", "verdict Your connection is good"}));
    ASSERT_TRUE(peer.waitFor("CLOSED"));

    // The command disables Quit immediately, but the player stops only in the next step, which
    // also hides the screen.
    player().currentState()->processCommand(SpeedTestScreen::kQuitCommand);
    EXPECT_FALSE(screen.quit_usable);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_EQ(screen.calls.back(), "hide");
}

TEST_F(SpeedTestStateTest, ANoticeIsShownAndAServerErrorLeadsToTheErrorScreen)
{
    SpeedTestPeer peer({"--script", "error"});
    ASSERT_NO_FATAL_FAILURE(enter(peer.port()));
    ASSERT_TRUE(stepUntil([this] { return world().has(activated("error")); }));
    // The notice is a notification in the world and not a call on the screen, which is why it does
    // not appear in the recorded calls below.
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::NotificationShown, "Server busy", NOTIFY_ICON_NONE)));
    EXPECT_FALSE(screen.quit_usable);
    // Only show and hide: an error ends the state without a speed or a verdict, so Quit never
    // became usable.
    EXPECT_EQ(screen.calls, (std::vector<std::string>{"show 12000", "hide"}));
}

// As the session start builds it: the screen goes onto the Player's own GUI, and away with
// the state.
TEST_F(SpeedTestStateTest, TheScreenIsDrawnOnThePlayersGui)
{
    SpeedTestPeer peer({"--script", "idle"});
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    PlayerGUI* root = player().gui()->widgetRoot();
    ASSERT_NE(root, nullptr);
    // Without a screen argument the state creates its own, whose widgets are then looked up in the
    // Player's widget root.
    player().setNextState(std::make_unique<PlayerStateSpeedTest>(&player(), directionTo(peer.port())));
    step();
    ASSERT_TRUE(peer.waitFor("RECEIVED CS_SPEED_TEST"));
    const Button* quit = nullptr;
    const SpeedTestWidget* panel = nullptr;
    for (Widget* widget : root->widgets()) {
        // Keeps the first widget found of each type; the later ones do not replace it.
        quit = quit ? quit : dynamic_cast<const Button*>(widget);
        panel = panel ? panel : dynamic_cast<const SpeedTestWidget*>(widget);
    }
    ASSERT_NE(quit, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(quit->isVisible());
    EXPECT_EQ(panel->ping, 12000);

    // A null next state ends the player, so the following step reports a stop.
    player().setNextState(nullptr);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
}

}  // namespace
