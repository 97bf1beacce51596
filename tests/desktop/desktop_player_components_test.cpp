// The program's Player components inside a real Player, stepped as the shell steps it, against
// the recording platform context: the searching screens, the remaining-time badge and the
// goodbye loader as the real GUI shows them.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "desktop_player_components.h"
#include "fake_context.h"
#include "network.server-client.pb.h"
#include "kr_player_interface_version.h"
#include "kr_player_runner.h"
#include "kr_player_step.h"
#include "log_capture.h"
#include "player/in_player_gui.h"
#include "player/player.h"
#include "player/player_messages.h"
#include "player/settings_view.h"
#include "player/states/partner_launch_state.h"
#include "player/states/service_time_states.h"
#include "poll_until.h"
#include "service_peer.h"
#include "settings_with_texts.h"
#include "ui/gui_texts.h"

namespace {

class DesktopPlayerComponentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::memset(io_.get(), 0, sizeof *io_);
        std::memcpy(io_->args.interface_version, kr_interface::kVersion, sizeof kr_interface::kVersion);
        io_->args.build_number = kr_interface::kBuildNumber;
        std::strcpy(io_->args.language, "en");
        std::strcpy(io_->args.session_id, "abc");
        // A loopback address where nothing answers quickly enough to matter to the first steps.
        std::strcpy(io_->args.host, "127.0.0.1");
        io_->args.port = 9;
        io_->args.game_id = 42;
        std::strcpy(io_->args.token, "launch-token");
    }
    // Ends the Player as the shell's last step does (launch behaviour 5).
    void TearDown() override { endPlayer(); }
    void endPlayer()
    {
        const uint32_t behaviour = io_->args.behaviour;
        io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
        runner_.step(context_.context(), io_.get(), 0.0, &render_);
        io_->args.behaviour = behaviour;
    }

    int step() { return runner_.step(context_.context(), io_.get(), 0.016, &render_); }
    // -1 while there is no Player or no state.
    int32_t state_id() const
    {
        Player* player = runner_.player();
        return player && player->currentState() ? player->currentState()->id() : -1;
    }
    InPlayerGui& gui() { return *static_cast<InPlayerGui*>(runner_.player()->gui()); }
    Player& player() { return *runner_.player(); }
    // The words drawn so far in this font, each followed by a blank.
    std::string drawnIn(const kr_font* font) const
    {
        std::string drawn;
        for (FakeCall call : {FakeCall::draw_text, FakeCall::draw_text_box})
            for (const FakeCallRecord& record : context_.calls_of(call))
                if (record.object == font)
                    drawn += record.text + " ";
        return drawn;
    }

    PlayerRunner runner_{[] { return std::make_unique<DesktopPlayerComponents>(SessionStart::DemoListener{0}); },
                         environmentSettings()};
    FakeContext context_;
    std::unique_ptr<kr_player_io> io_ = std::make_unique<kr_player_io>();
    bool render_ = false;
};

TEST_F(DesktopPlayerComponentsTest, ATokenLaunchLooksForAServerOnTheSearchingScreen)
{
    io_->args.behaviour = KR_BEHAVIOUR_TOKEN;
    EXPECT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(state_id(), PlayerStateIdResolveServer);
    // The searching screen: the modal with its full progress bar.
    EXPECT_TRUE(gui().gui().isModalOpen());
    EXPECT_EQ(gui().gui().progressBar().percent(), 100);
}

// Mended: the analytics thread the components make sends to the address of the settings the
// Player hands them (it used to read the process-wide store).
TEST(DesktopPlayerComponentsAnalytics, TheAnalyticsThreadSendsToTheAddressOfThePlayersSettings)
{
    ServicePeer collector;
    const SettingsWithTexts settings({{KR_ENV_SERVICE_ANALYTICS_URL, collector.url("/view-collect")}});
    DesktopPlayerComponents components(SessionStart::DemoListener{0});
    const std::unique_ptr<AbstractGAService> analytics = components.createAnalytics(settings);
    analytics->initialize("T", "C");
    analytics->Event(GAEC_START_CLIENT, GAEA_OPEN);
    const auto received = collector.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target, "/view-collect");
}

TEST_F(DesktopPlayerComponentsTest, EverySearchScreenHasItsTitleInTheTitleFont)
{
    const struct Case {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        {"resolve server", [this] { io_->args.behaviour = KR_BEHAVIOUR_TOKEN; }},
        {"partner launch",
         [this] {
             io_->args.behaviour = KR_BEHAVIOUR_CONTEXT_TEST;
             ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
             // A REST address where nothing listens: the worker gives up, the screen was drawn.
             player().setNextState(std::make_unique<player_state_lumsel>(
                 &player(), "https://127.0.0.1:9/", PartnerLaunchFields{"uid", "person", "auth", "config"}, "en"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endPlayer();
        ASSERT_NO_FATAL_FAILURE(c.start());
        context_.clear_calls();
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_TRUE(gui().gui().isModalOpen());
        ASSERT_NE(gui().gui().fontBlack21(), nullptr);
        EXPECT_NE(drawnIn(gui().gui().fontBlack21()).find(gui().gui().text(GUIText::SERVER_SEARCHING)),
                  std::string::npos)
            << drawnIn(gui().gui().fontBlack21());
    }
}

TEST_F(DesktopPlayerComponentsTest, TheBadgeCountsAgainWhenTheUserGoesOnPlaying)
{
    io_->args.behaviour = KR_BEHAVIOUR_CONTEXT_TEST;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The badge shows 100 s and the countdown stands, as a search for a server leaves it.
    player().gameController().setShowRemainingTime(true);
    player().setRemainingPlayTime(100);
    player().gameController().setTimerEnabled(false);
    jx::network::protocol::sc::TrialTimeFinish trial;
    trial.set_text("Trial over");
    trial.set_btn_continue("Continue");
    trial.set_btn_exit("Quit");
    player().setNextState(std::make_unique<PlayerStateTrialTime>(&player(), trial));
    step();
    player().pool().post<SimpleMessage>(PLAYERMSG_TRIAL_GAME_CONTINUE);
    step();
    player().currentState()->processCommand(PlayerStateTrialTime::kContinue);
    step();
    ASSERT_EQ(state_id(), PlayerStateIdRunning);

    // About 3 s of 16 ms steps.
    for (int i = 0; i < 200; ++i)
        step();
    EXPECT_LT(gui().remainingSeconds(), 100);
    EXPECT_GT(gui().remainingSeconds(), 90);
}

TEST_F(DesktopPlayerComponentsTest, EveryNormalEndSaysGoodbyeOnTheLoaderAtZero)
{
    const struct Case {
        const char* name;
        std::function<void(Player&)> end;
    } cases[] = {
        {"the user's end", [](Player& player) { player.finalize(); }},
        {"the game's exit", [](Player& player) { player.pool().post<SimpleMessage>(PLAYERMSG_EXIT_GAME); }},
        {"the streams' disconnection", [](Player& player) { player.gameController().showClosing(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endPlayer();
        io_->args.behaviour = KR_BEHAVIOUR_CONTEXT_TEST;
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        // The progress bar is full after any connecting screen, so only the loader can show 0.
        gui().setProgress(100, "", true);
        c.end(player());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        Loader& loader = gui().loader();
        EXPECT_TRUE(loader.isActive());
        EXPECT_EQ(loader.percent(), 0);
        EXPECT_EQ(loader.text(), gui().gui().text(GUIText::PROG_GOODBYE));
    }
}

}  // namespace
