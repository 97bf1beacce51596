// A whole session through the program's Player components and the recording platform context,
// against the service's whole side on loopback (tests/peers/session_peer.py: manager, game
// server, game controller, video, audio and input): the connecting states, the running state
// with pictures, sound and input, and each way the session ends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "desktop_player_components.h"
#include "fake_context.h"
#include "framing_fixtures.h"
#include "input/input_state.h"
#include "kr_player_interface_version.h"
#include "kr_player_runner.h"
#include "kr_player_step.h"
#include "log_capture.h"
#include "player/in_player_gui.h"
#include "player/player.h"
#include "player/settings_view.h"
#include "player/states/service_time_states.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// A few seconds of small video and a tone, made once for the whole test program.
struct TestMedia {
    TempFolder folder;
    std::string video = folder.path() + "/video.units";
    std::string audio = folder.path() + "/audio.units";
    bool made = false;

    TestMedia()
    {
        ChildProcess maker({KR_MAKE_TEST_MEDIA, "--video", video, "--audio", audio, "--width", "320", "--height",
                            "180", "--fps", "30", "--seconds", "2", "--key-interval", "30"});
        made = maker.wait(60s) == 0;
    }
};

const TestMedia& test_media()
{
    static const TestMedia media;
    return media;
}

// The service side of the session; its report lines are collected while the test steps.
class SessionPeer {
public:
    explicit SessionPeer(const std::vector<std::string>& scenario)
        : process_(argv(scenario), {std::string("PYTHONPATH=") + peers_dir() + ":" + KR_TEST_PROTOCOL_PYTHON_DIR,
                                    "PYTHONDONTWRITEBYTECODE=1"})
    {
        port_ = process_.read_port(20s);
    }
    int port() const { return port_; }

    // Collects what the peer printed so far (waits at most `wait` for the next line).
    void collect(std::chrono::milliseconds wait = 1ms)
    {
        while (std::optional<std::string> line = process_.read_line(wait)) {
            lines_.push_back(*line);
            wait = 1ms;
        }
    }
    bool saw(const std::string& prefix) const
    {
        for (const std::string& line : lines_)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    const std::vector<std::string>& lines() const { return lines_; }

private:
    static std::vector<std::string> argv(const std::vector<std::string>& scenario)
    {
        std::vector<std::string> result{kPeerPython,     peers_dir() + "/session_peer.py",
                                        "--private-key", shared_test_rsa_key().private_key_path,
                                        "--video",       test_media().video,
                                        "--audio",       test_media().audio,
                                        "--deadline",    "60"};
        result.insert(result.end(), scenario.begin(), scenario.end());
        return result;
    }

    ChildProcess process_;
    int port_ = 0;
    std::vector<std::string> lines_;
};

class WholeSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test_media().made);
        ASSERT_FALSE(shared_test_rsa_key().modulus_base64.empty());
        std::memset(io_.get(), 0, sizeof *io_);
        std::memcpy(io_->args.interface_version, kr_interface::kVersion, sizeof kr_interface::kVersion);
        io_->args.build_number = kr_interface::kBuildNumber;
        io_->args.behaviour = KR_BEHAVIOUR_TOKEN;
        std::strcpy(io_->args.language, "en");
        std::strcpy(io_->args.session_id, "whole-session");
        std::strcpy(io_->args.host, "127.0.0.1");
        std::strcpy(io_->args.token, "local-demo-token");
        context_.set_waiting_picture({320, 180, KR_DECODER_SOFTWARE, 66, 1});
    }
    void TearDown() override
    {
        if (runner_.player()) {
            io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
            runner_.step(context_.context(), io_.get(), 0.0, &render_);
        }
    }

    // One step; notes each state the session passes through. Each step's snapshot counts only
    // its own key changes, as the shell's capture does.
    int step()
    {
        kr_input_reset(&io_->input_state);
        const int result = runner_.step(context_.context(), io_.get(), 0.016, &render_);
        if (Player* player = runner_.player(); player && player->currentState()) {
            const int32_t id = player->currentState()->id();
            if (states_.empty() || states_.back() != id)
                states_.push_back(id);
        }
        return result;
    }
    // Steps until the state is current, collecting the peer's lines.
    bool run_until_state(SessionPeer& peer, int32_t id, std::chrono::seconds limit = 30s)
    {
        return kr_test::poll_until([&] { return !states_.empty() && states_.back() == id; },
                                   [&] {
                                       step();
                                       peer.collect();
                                   },
                                   limit);
    }
    // Steps until the core ends; its last result.
    int run_to_end(SessionPeer& peer, std::chrono::seconds limit = 30s)
    {
        int result = KR_PLAYER_STEP_CONTINUE;
        kr_test::poll_until([&] { return result != KR_PLAYER_STEP_CONTINUE; },
                            [&] {
                                result = step();
                                peer.collect();
                            },
                            limit);
        return result;
    }
    void start(SessionPeer& peer)
    {
        ASSERT_GT(peer.port(), 0);
        io_->args.port = static_cast<uint16_t>(peer.port());
        ASSERT_TRUE(run_until_state(peer, PlayerStateIdRunning)) << ::testing::PrintToString(peer.lines());
    }
    InPlayerGui& gui() { return *static_cast<InPlayerGui*>(runner_.player()->gui()); }

    kr_test::ScopedSetting manager_key_{KR_ENV_SECURITY_MANAGER_RSA_MODULUS, shared_test_rsa_key().modulus_base64};
    kr_test::ScopedSetting server_key_{KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS,
                                       shared_test_rsa_key().modulus_base64};
    kr_test::ScopedSetting input_key_{KR_ENV_SECURITY_INPUT_RSA_MODULUS, shared_test_rsa_key().modulus_base64};
    PlayerRunner runner_{[] { return std::make_unique<DesktopPlayerComponents>(SessionStart::DemoListener{0}); },
                         environmentSettings()};
    FakeContext context_;
    std::unique_ptr<kr_player_io> io_ = std::make_unique<kr_player_io>();
    bool render_ = false;
    std::vector<int32_t> states_;
};

TEST_F(WholeSessionTest, ASessionPlaysThroughEveryConnectingStateUntilTheGameExits)
{
    LogCapture log;
    SessionPeer peer({"--exit-after", "2", "--time-left", "3600", "--set-log-level", "6"});
    ASSERT_NO_FATAL_FAILURE(start(peer));
    EXPECT_EQ(states_, (std::vector<int32_t>{PlayerStateIdResolveServer, PlayerStateIdResolveGame,
                                             PlayerStateIdInitialization, PlayerStateIdRunning}));
    // Pictures are decoded and drawn, sound is played, input reaches the game server, and the
    // remaining hour is on the badge (the controller's link may come up after the streams).
    ASSERT_TRUE(kr_test::poll_until(
        [&] {
            return !context_.calls_of(FakeCall::stream_video_data).empty() &&
                   !context_.calls_of(FakeCall::draw_video).empty() &&
                   !context_.calls_of(FakeCall::play_audio).empty() && peer.saw("INPUT ") &&
                   gui().remainingSeconds() != 0;
        },
        [&] {
            step();
            peer.collect();
        },
        20s))
        << ::testing::PrintToString(peer.lines());
    EXPECT_GE(gui().remainingSeconds(), 3590);
    EXPECT_LE(gui().remainingSeconds(), 3600);

    // The game's exit ends the session with the game-exit code, and every link says goodbye.
    EXPECT_EQ(run_to_end(peer), KR_PLAYER_STEP_STOP);
    EXPECT_EQ(states_.back(), PlayerStateIdFinalization);
    EXPECT_TRUE(log.wait_for("PLAYERMSG_EXIT_GAME received"));
    peer.collect(5s);
    EXPECT_TRUE(peer.saw("BYE GC")) << ::testing::PrintToString(peer.lines());
    // The controller asked for the log: records reached it while its link was up.
    bool logs_forwarded = false;
    for (const std::string& line : peer.lines())
        logs_forwarded |= line.rfind("GC LOGS ", 0) == 0 && line != "GC LOGS 0";
    EXPECT_TRUE(logs_forwarded) << ::testing::PrintToString(peer.lines());
}

TEST_F(WholeSessionTest, ThePlayTimeOfTheDirectionCountsDownOnTheBadge)
{
    SessionPeer peer({"--game-time", "600"});
    ASSERT_NO_FATAL_FAILURE(start(peer));
    ASSERT_TRUE(gui().isRemainingTimeShown());
    const int at_start = gui().remainingSeconds();
    EXPECT_LE(at_start, 600);
    // Each step counts its 16 ms: 1.6 s of play.
    for (int i = 0; i < 100; ++i) {
        step();
        peer.collect();
    }
    EXPECT_LT(gui().remainingSeconds(), at_start);
    EXPECT_GT(gui().remainingSeconds(), 0);

    // The shell ends the core mid-session: the input link's last flush is still counted in the
    // statistics, which outlive it.
    io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
    runner_.step(context_.context(), io_.get(), 0.0, &render_);
    EXPECT_EQ(runner_.player(), nullptr);
}

TEST_F(WholeSessionTest, EveryReturnToTheGameSendsTheLockKeysAgain)
{
    SessionPeer peer({"--trial-after", "0.3"});
    ASSERT_NO_FATAL_FAILURE(start(peer));
    ASSERT_TRUE(run_until_state(peer, PlayerStateIdTrialTime)) << ::testing::PrintToString(peer.lines());
    // Continue counts once the service has allowed it; the user goes on playing.
    ASSERT_TRUE(kr_test::poll_until([&] { return states_.back() == PlayerStateIdRunning; },
                                    [&] {
                                        runner_.player()->currentState()->processCommand(PlayerStateTrialTime::kContinue);
                                        step();
                                        peer.collect();
                                    },
                                    10s));
    // The key-0 press that carries the lock keys ("V1 <type> <device> <index> ..."), at the first
    // entry and at the return.
    const auto is_key_zero_press = [](const std::string& line) {
        const std::string prefix = "INPUT V1 3857 ";
        if (line.rfind(prefix, 0) != 0)
            return false;
        const size_t device_end = line.find_first_not_of("0123456789", prefix.size());
        return device_end > prefix.size() && device_end != std::string::npos &&
               line.compare(device_end, 3, " 0 ") == 0;
    };
    const auto key_zero_presses = [&] {
        size_t presses = 0;
        for (const std::string& line : peer.lines())
            presses += is_key_zero_press(line);
        return presses;
    };
    kr_test::poll_until([&] { return key_zero_presses() >= 2; },
                        [&] {
                            step();
                            peer.collect();
                        },
                        5s);
    std::vector<std::string> input_lines;
    for (const std::string& line : peer.lines())
        if (line.rfind("INPUT", 0) == 0 || line.rfind("GC", 0) == 0)
            input_lines.push_back(line);
    EXPECT_EQ(key_zero_presses(), 2u) << ::testing::PrintToString(input_lines);
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    EXPECT_EQ(run_to_end(peer), KR_PLAYER_STEP_STOP);
}

TEST_F(WholeSessionTest, AStopEndsTheSessionOnTheControllersConfirmationOrAfterTheTimeOut)
{
    kr_test::ScopedSetting timeout(KR_ENV_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION, 1);
    for (const bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "no confirmation");
        TearDown();
        states_.clear();
        LogCapture log;
        std::vector<std::string> scenario;
        if (!confirmed)
            scenario.push_back("--no-close-confirmation");
        SessionPeer peer(scenario);
        ASSERT_NO_FATAL_FAILURE(start(peer));
        kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
        EXPECT_EQ(run_to_end(peer), KR_PLAYER_STEP_STOP);
        EXPECT_EQ(states_.back(), PlayerStateIdFinalization);
        peer.collect(5s);
        EXPECT_TRUE(peer.saw("GC RECV M_CLIENT_BEFORE_CLOSE") || peer.saw("GC RECV 21"))
            << ::testing::PrintToString(peer.lines());
        log.flush();
        EXPECT_EQ(log.matching("Timeout for close confirmation is expired!").size(), confirmed ? 0u : 1u);
    }
}

}  // namespace
