// The step interface: the two command queues, the step results and the life of the Player.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "log_capture.h"
#include "player/step_participants.h"
#include "player_fixture.h"

namespace {

TEST(PlayerCommandQueues, InputQueueTakesTwelveAndRefusesTheThirteenthUnchanged)
{
    auto io = std::make_unique<kr_player_io>();
    std::memset(io.get(), 0, sizeof *io);
    for (int i = 0; i < KR_PLAYER_INPUT_SLOTS; ++i)
        ASSERT_EQ(kr_player_push_input_command(io.get(), KR_PLAYER_CMD_NOTIFY, i, -i, "x"), KR_PLAYER_PUSH_OK);
    const kr_player_io before = *io;
    EXPECT_EQ(kr_player_push_input_command(io.get(), KR_PLAYER_CMD_STOP, 99, 99, "late"), KR_PLAYER_PUSH_QUEUE_FULL);
    EXPECT_EQ(std::memcmp(&before, io.get(), sizeof before), 0);
    EXPECT_EQ(io->input[11].param1, 11);
    EXPECT_EQ(io->input[11].param2, -11);
}

TEST(PlayerCommandQueues, OutputQueueTakesFourAndRefusesTheFifth)
{
    auto io = std::make_unique<kr_player_io>();
    std::memset(io.get(), 0, sizeof *io);
    for (int i = 0; i < KR_PLAYER_OUTPUT_SLOTS; ++i)
        ASSERT_EQ(kr_player_push_output_command(io.get(), KR_PLAYER_OUT_OPEN_URL, 0, 0, "u"), KR_PLAYER_PUSH_OK);
    EXPECT_EQ(kr_player_push_output_command(io.get(), KR_PLAYER_OUT_UPDATE, 0, 0, "v"), KR_PLAYER_PUSH_QUEUE_FULL);
    EXPECT_EQ(io->output_count, KR_PLAYER_OUTPUT_SLOTS);
    // The count is one byte in the shared layout.
    EXPECT_EQ(sizeof io->output_count, 1u);
}

TEST(PlayerCommandQueues, TextsAreCutTo2047CharactersAndNullTextsDifferByQueue)
{
    auto io = std::make_unique<kr_player_io>();
    std::memset(io.get(), 0, sizeof *io);
    const std::string long_text(5000, 'k');
    kr_player_push_input_command(io.get(), KR_PLAYER_CMD_NOTIFY, 0, 0, long_text.c_str());
    EXPECT_EQ(std::string(io->input[0].text), std::string(2047, 'k'));

    // A null input text leaves the slot's old text; a null output text stores an empty one.
    io->input_count = 0;
    kr_player_push_input_command(io.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    EXPECT_EQ(std::string(io->input[0].text), std::string(2047, 'k'));
    std::strcpy(io->output[0].text, "stale");
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_RESET_GRAPHICS, 0, 0, nullptr);
    EXPECT_STREQ(io->output[0].text, "");
}

using StepInterface = PlayerFixture;

TEST_F(StepInterface, NegativeDeltaChangesNothingAndKeepsTheCommandsQueued)
{
    LogCapture log;
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_ACTIVATE, 0, 0, nullptr);
    io_->output_count = 3;
    EXPECT_EQ(step(-0.5), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(io_->output_count, 0);
    EXPECT_EQ(io_->input_count, 1);
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::PlayerCreated)));
    EXPECT_TRUE(log.wait_for("negative delta_time value(-0.500000) has been ignored."));
}

TEST_F(StepInterface, LaunchBehaviourFiveStopsWithoutCreatingThePlayer)
{
    io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::PlayerCreated)));
}

TEST_F(StepInterface, UndefinedLaunchBehaviourGivesThreeAndThePlayerIsGone)
{
    LogCapture log;
    io_->args.behaviour = 4;
    EXPECT_EQ(step(), KR_PLAYER_STEP_BAD_BEHAVIOUR);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::PlayerCreated)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::GuiReleased)));
    EXPECT_TRUE(world().has(part_destroyed("components")));
    EXPECT_TRUE(log.wait_for("startup->behaviour is undefined[4]"));
    EXPECT_TRUE(log.wait_for("Destroying player"));
}

TEST_F(StepInterface, EachHostCommandIsOfferedOnceAndTheInputQueueIsEmptiedAfterTheStep)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_CHANGE_LOCALE, 0, 0, "de-DE");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(io_->input_count, 0);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::InputLayoutChanged}),
              std::vector<WorldEvent>{happened(WorldEvent::Kind::InputLayoutChanged, "de-DE")});
}


// The program's hand-over: kr_player_step runs the installed runner, and refuses to run
// without one.
TEST_F(StepInterface, TheStepFunctionRunsTheRunnerTheProgramInstalled)
{
    LogCapture log;
    ASSERT_EQ(kr_player_install_runner(nullptr), nullptr);
    EXPECT_EQ(kr_player_step(context_.context(), io_.get(), 0.016, &render_), KR_PLAYER_STEP_STOP);
    EXPECT_TRUE(log.wait_for("kr_player_step called before the program installed the player runner"));

    TestWorld installed_world;
    // Whatever happens below, the runner goes before the world it records into.
    struct Uninstall {
        ~Uninstall() { kr_player_install_runner(nullptr); }
    } uninstall;
    kr_player_install_runner(std::make_unique<PlayerRunner>(
        [&installed_world] { return make_fake_components(installed_world); }, environmentSettings()));
    EXPECT_EQ(kr_player_step(context_.context(), io_.get(), 0.016, &render_), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(installed_world.has(activated("start")));
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::PlayerCreated)));  // the fixture's own runner was not used

    // Taking the runner back destroys its Player with it.
    kr_player_install_runner(nullptr).reset();
    EXPECT_TRUE(installed_world.has(part_destroyed("components")));
}

// A step that stays in its turn until the process ends (at most a while), telling it is there.
std::atomic<bool> g_step_is_running{false};
class LingeringTurn final : public StepParticipant {
public:
    void step(const StepContext&) override
    {
        g_step_is_running = true;
        std::this_thread::sleep_for(std::chrono::seconds(20));
    }
};

// exit() called on another thread than the player thread (as Xlib's default handlers call it on
// the UI thread when the display goes) runs the static destructors while a step runs: the
// program's runner, and its Player, are not among what they destroy.
using StepInterfaceDeathTest = PlayerFixture;
TEST_F(StepInterfaceDeathTest, ExitOnAnotherThreadLeavesTheRunningStepItsPlayer)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* installed_world = new TestWorld;  // lives to the end of the process, as the runner
            installed_world->add_participants = [](StateHost&, StepParticipants& participants) {
                participants.add(StepStage::Countdown, std::make_unique<LingeringTurn>());
            };
            installed_world->on_input_destroyed = [] {
                if (g_step_is_running)
                    ::_exit(3);  // the Player went under the running step
            };
            kr_player_install_runner(std::make_unique<PlayerRunner>(
                [installed_world] { return make_fake_components(*installed_world); }, environmentSettings()));
            std::thread([this] { kr_player_step(context_.context(), io_.get(), 0.016, &render_); }).detach();
            for (int wait = 0; wait < 1000 && !g_step_is_running; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::exit(g_step_is_running ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
