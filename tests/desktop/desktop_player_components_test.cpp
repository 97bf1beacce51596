// The program's Player components inside a real Player, stepped as the shell steps it, against
// the recording platform context: the session start shows the searching screen in the
// resolve-server state.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "desktop_player_components.h"
#include "fake_context.h"
#include "kr_player_interface_version.h"
#include "kr_player_runner.h"
#include "kr_player_step.h"
#include "log_capture.h"
#include "player/in_player_gui.h"
#include "player/player.h"
#include "player/settings_view.h"
#include "poll_until.h"
#include "service_peer.h"
#include "settings_with_texts.h"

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
    void TearDown() override
    {
        io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
        runner_.step(context_.context(), io_.get(), 0.0, &render_);
    }

    int step() { return runner_.step(context_.context(), io_.get(), 0.016, &render_); }
    // -1 while there is no Player or no state.
    int32_t state_id() const
    {
        Player* player = runner_.player();
        return player && player->currentState() ? player->currentState()->id() : -1;
    }
    InPlayerGui& gui() { return *static_cast<InPlayerGui*>(runner_.player()->gui()); }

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

}  // namespace
