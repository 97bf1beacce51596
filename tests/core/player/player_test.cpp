// The Player's first step, its step order, the state switch rule and its message and command
// handling, driven through kr_player_step with recording fakes.

#include <cmath>
#include <stdexcept>

#include "log_capture.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "service_peer.h"
#include "settings_with_texts.h"
#include "player/states/running_state.h"
#include "network.pb.h"
#include "player/player_messages.h"
#include "player_fixture.h"

namespace protocol = jx::network::protocol;
using namespace std::chrono_literals;

namespace {

using PlayerTest = PlayerFixture;

// A message the test states react to.
constexpr PlayerMessageId kTestTrigger = PLAYERMSG_TRIAL_GAME_CONTINUE;

// One call does the whole start-up: the GUI is built, the session starts with the behaviour from
// the start-up block, and the first state becomes current in that same step rather than in the
// next one.
TEST_F(PlayerTest, FirstStepBuildsTheGuiStartsTheSessionAndActivatesTheFirstState)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::GuiInitialized)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));
    EXPECT_TRUE(world().has(activated("start")));
    EXPECT_TRUE(world().gui_active);
    EXPECT_EQ(world().cursor_x, 640);
    EXPECT_EQ(world().cursor_y, 360);
    // The session start's analytics event: category StartClient, action Open.
    ASSERT_FALSE(world().ga_events.empty());
    EXPECT_EQ(world().ga_events.front(), std::make_pair(1, 0));
}

// Whatever order they were registered in, the participants take their turns in the step's
// order; the stages after the state switch run only while a state is current. The start-up
// hands them the start-up block before the session starts; a stop request and the loss of
// focus reach each of them.
TEST_F(PlayerTest, StepParticipantsTakeTheirTurnsInTheStepsOrder)
{
    world().record_step = true;
    // This hook stands in for the fake's usual session start, so that the first state carries a
    // message handler. It must be set before the first step, which is when the session starts.
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        auto state = make_test_state(player, "start");
        state->on_message = [this](TestState&, const ThreadMessageBase& message) {
            // Returning false leaves a message to the Player; only the trigger is consumed here.
            if (message.type() != kTestTrigger)
                return false;
            // The mark shows where in the step the messages are drained. The expectation below
            // finds it between the hot keys and the media services.
            world().record(happened(WorldEvent::Kind::TestMark, "drain"));
            return true;
        };
        player.setNextState(std::move(state));
    };
    using Kind = WorldEvent::Kind;
    // Hands back what has been recorded since the last call and clears the record, so each
    // comparison below covers exactly one step. Kinds other than these three are dropped by the
    // clearing too, which is why the start-up events are checked before the first call.
    const auto step_events = [this] {
        const std::vector<WorldEvent> events =
            world().of_kinds({Kind::StageRun, Kind::SessionProcessed, Kind::TestMark});
        world().reset_events();
        return events;
    };
    const auto stage = [](const char* name) { return happened(Kind::StageRun, name); };
    const WorldEvent session_processed = happened(Kind::SessionProcessed);

    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The index is checked on its own first: if the media start were missing and got a negative
    // index, the comparison that follows would hold by accident.
    ASSERT_GE(world().index_of(happened(WorldEvent::Kind::ParticipantStarted, "media")), 0);
    EXPECT_LT(world().index_of(happened(WorldEvent::Kind::ParticipantStarted, "media")),
              world().index_of(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));
    // Called only to throw away the start-up step's events.
    step_events();

    player().pool().post<SimpleMessage>(kTestTrigger);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(step_events(), (std::vector<WorldEvent>{stage("countdown"), stage("demo-poll"), session_processed,
                                                       stage("hot-keys"), happened(Kind::TestMark, "drain"),
                                                       stage("media"), stage("drawing"), stage("commit")}));

    // Both commands are handled within one step, so every stage has to have seen the deactivation
    // and the stop by the time it returns.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_DEACTIVATE, 0, 0, nullptr);
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    for (const char* name : {"countdown", "demo-poll", "hot-keys", "media", "drawing", "commit"}) {
        EXPECT_TRUE(world().has(happened(Kind::ParticipantDeactivated, name))) << name;
        EXPECT_TRUE(world().has(happened(Kind::ParticipantStopped, name))) << name;
    }
    step_events();

    // A null request leaves no current state after the switch. The four turns before it still run,
    // while media, drawing and commit are left out and the step reports the end. No mark appears
    // because no trigger was posted this time.
    player().setNextState(nullptr);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_EQ(step_events(), (std::vector<WorldEvent>{stage("countdown"), stage("demo-poll"), session_processed,
                                                       stage("hot-keys")}));
}

// Records the delta each step hands it, in milliseconds, under the stage's name.
class DeltaRecorder final : public StepParticipant {
public:
    DeltaRecorder(TestWorld& world, std::string stage) : world_(world), stage_(std::move(stage)) {}
    void step(const StepContext& step) override
    {
        // Rounding to whole milliseconds lets the events be compared exactly: 0.25 s is recorded
        // as 250, and 2.5 s, once cut to 1.0 s, as 1000.
        world_.record(happened(WorldEvent::Kind::TestMark, stage_, std::lround(step.delta_seconds * 1000)));
    }

private:
    TestWorld& world_;
    const std::string stage_;
};

// Mended: a stalled step is cut to 1 s before anything in the step sees it, so after a stall
// the countdown, the drawing's pacing and a state switch move by one second, not by the stall.
TEST_F(PlayerTest, AStepLongerThanASecondIsCutToOneSecondForEverythingInIt)
{
    // Countdown is the first turn of a step and Drawing comes after the state switch, so equal
    // values in both show that the cut was made before the step's first turn.
    world().add_participants = [this](StateHost&, StepParticipants& participants) {
        participants.add(StepStage::Countdown, std::make_unique<DeltaRecorder>(world(), "countdown"));
        participants.add(StepStage::Drawing, std::make_unique<DeltaRecorder>(world(), "drawing"));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    const struct {
        double delta;
        int64_t seen_ms;
    } cases[] = {{0.25, 250}, {2.5, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        LogCapture log;
        world().reset_events();
        // A pending state makes the switch fall into the measured step, so the delta given to its
        // activation can be checked along with the two stages.
        player().setNextState(make_test_state(player(), "next"));
        ASSERT_EQ(step(c.delta), KR_PLAYER_STEP_CONTINUE);
        EXPECT_EQ(world().of_kinds({WorldEvent::Kind::TestMark}),
                  (std::vector<WorldEvent>{happened(WorldEvent::Kind::TestMark, "countdown", c.seen_ms),
                                           happened(WorldEvent::Kind::TestMark, "drawing", c.seen_ms)}));
        ASSERT_TRUE(world().has(activated("next")));
        EXPECT_EQ(std::lround(current()->activated_delta_seconds * 1000), c.seen_ms);
        log.flush();
        // The warning belongs to the long step alone: the 0.25 s row expects no line, the 2.5 s
        // row exactly one.
        EXPECT_EQ(log.matching("interval > 1.0 will be truncated to 1.0 (value is 2.500000)").size(),
                  c.delta > 1.0 ? 1u : 0u);
    }
}

TEST_F(PlayerTest, InterfaceVersionMismatchEndsTheFirstStepWithOne)
{
    LogCapture log;
    // Index 3 holds the number printed after the dash. The rest of the block keeps what
    // start_launch copied, so 46 against 47 is the only difference and is enough to refuse the
    // launch.
    io_->args.interface_version[3] = 46;
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_TRUE(log.wait_for("core library used version: 1.4.1.59851-47"));
    EXPECT_TRUE(log.wait_for("context library used version: 1.4.1.59851-46"));
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));
    // The refused launch still tears down what was built for it, although the session was not
    // started.
    EXPECT_TRUE(world().has(part_destroyed("components")));
}

TEST_F(PlayerTest, AnalyticsClientIdComesFromTheLaunchOrTheSessionIdOrIsRandom)
{
    // "abc" has the MD5 900150983cd24fb0d6963f7d28e17f72: 0x90015098 + 0x3cd24fb0 and
    // 0xd6963f7d + 0x28e17f72, each modulo 2^32.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Neither sum wraps here: 2416005272 + 1020415920 = 3436421192 and 3600170877 + 685866866 =
    // 4286037743. The two results are written in decimal with a dot between them.
    EXPECT_EQ(world().ga_client_id, "3436421192.4286037743");

    // A new launch zeroes the start-up block and writes the session id "abc" again. The given
    // client id therefore competes with a usable session id, and it wins.
    ASSERT_NO_FATAL_FAILURE(start_launch());
    std::strcpy(io_->args.ga_cid, "11.22");
    std::strcpy(io_->args.ga_tid, "UA-1");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().ga_client_id, "11.22");
    EXPECT_EQ(world().ga_property_id, "UA-1");

    ASSERT_NO_FATAL_FAILURE(start_launch());
    LogCapture log;
    // With ga_cid zeroed by the new launch and the session id emptied, neither source is left and
    // the id has to be generated.
    io_->args.session_id[0] = '\0';
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    const std::string& id = world().ga_client_id;  // digits, one dot, digits
    const size_t dot = id.find('.');
    // The value is random, so only its form can be checked: one dot that is neither the first nor
    // the last character, with digits on both sides. The log line below then ties the generated id
    // to the one the analytics received.
    EXPECT_TRUE(dot != std::string::npos && dot > 0 && dot + 1 < id.size() &&
                id.find_first_not_of("0123456789.") == std::string::npos && id.find('.', dot + 1) == std::string::npos)
        << id;
    EXPECT_TRUE(log.wait_for("ConnectionSessionId is empty, generated GA cid: " + world().ga_client_id));
}

TEST_F(PlayerTest, MissingRequiredInputDeviceStartsWaitingForIt)
{
    // The mask asks for both devices and the block reports just the keyboard, so having one of the
    // two is not enough to start the session.
    io_->args.input_device_mask = KR_DEVICE_KEYBOARD_AND_MOUSE;
    io_->input_devices.keyboard = 1;  // no mouse
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(activated("wait-devices")));
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));

    // Once the state posts that the devices are there, the session starts.
    ASSERT_TRUE(player().pool().post<CanStartMessage>());
    // One step is enough: the message is drained before the state switch, so the session start it
    // causes can still have its first state activated in the same step.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(activated("start")));
}

// An undefined launch behaviour ends the core with 3 also when the session starts only once the
// missing device is there; the waiting state used to stay on screen with nothing to follow it.
TEST_F(PlayerTest, UndefinedBehaviourAfterWaitingForDevicesEndsTheStepWithThree)
{
    // The bad behaviour goes unnoticed at first because the missing mouse keeps the session from
    // starting, and the value is judged only when it starts.
    io_->args.behaviour = 4;
    io_->args.input_device_mask = KR_DEVICE_MOUSE;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_TRUE(world().has(activated("wait-devices")));

    io_->input_devices.mouse = 1;
    // The test posts the message itself, in the place of the waiting state; it is the message that
    // makes the Player start the session.
    ASSERT_TRUE(player().pool().post<CanStartMessage>());
    EXPECT_EQ(step(), KR_PLAYER_STEP_BAD_BEHAVIOUR);
    const int left = world().index_of(deactivated("wait-devices"));
    ASSERT_GE(left, 0);
    // The waiting state is left properly before the GUI goes, so its deactivation can still use
    // the GUI.
    EXPECT_LT(left, world().index_of(happened(WorldEvent::Kind::GuiReleased)));
    EXPECT_TRUE(world().has(part_destroyed("components")));
}

TEST_F(PlayerTest, TwoStateRequestsInOneDrainActivateOnlyTheSecond)
{
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        auto state = make_test_state(player, "start");
        state->on_message = [this](TestState& self, const ThreadMessageBase& message) {
            if (message.type() != kTestTrigger)
                return false;
            // Both requests are made inside one handler, before the step reaches its switch. The
            // second replaces the first, which is destroyed without having been activated and
            // therefore gets no deactivation either.
            self.host()->setNextState(make_test_state(*self.host(), "first"));
            self.host()->setNextState(make_test_state(*self.host(), "second"));
            return true;
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    player().pool().post<SimpleMessage>(kTestTrigger);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);

    EXPECT_TRUE(world().has(activated("second")));
    EXPECT_EQ(current()->name(), "second");
    EXPECT_FALSE(world().has(activated("first")));
    EXPECT_FALSE(world().has(deactivated("first")));
    EXPECT_TRUE(world().has(state_destroyed("first")));
    // The old state is left before the new one is entered, so the two are not active at the same
    // time.
    EXPECT_LT(world().index_of(deactivated("start")), world().index_of(activated("second")));
}

// Mended: a device that is not usable on the very first step used to end the core, because the
// first step's test and the end test looked at "no current state".
TEST_F(PlayerTest, LostDeviceDelaysTheFirstStateWithoutEndingTheCore)
{
    // While the reset is pending the switch is put off, so the first state stays pending through
    // all three steps and each of them must still tell the shell to go on.
    context_.set_reset_pending(true);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE) << "step " << i;
    EXPECT_FALSE(world().has(activated("start")));
    // The session starts once, in the first step. The two that follow must not take the absence of
    // a current state for a first step and start it again.
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::SessionStarted}),
              std::vector<WorldEvent>{happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)});

    context_.set_reset_pending(false);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(activated("start")));
}

TEST_F(PlayerTest, LostDeviceKeepsTheCurrentStateAndThePendingOneWaits)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    context_.set_reset_pending(true);
    // The request is kept rather than dropped: "start" stays current for three steps, and the
    // first step after the device is back makes the switch without a new request.
    player().setNextState(make_test_state(player(), "next"));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current()->name(), "start");
    EXPECT_FALSE(world().has(activated("next")));

    context_.set_reset_pending(false);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current()->name(), "next");
}

TEST_F(PlayerTest, NullNextStateEndsTheMachineAndTheStepReturnsOne)
{
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        auto state = make_test_state(player, "start");
        // By the time activate runs, the step's switch is already under way, so a null request
        // made here has to wait for the next one.
        state->on_activate = [this](TestState& self) { self.host()->setNextState(nullptr); };
        player.setNextState(std::move(state));
    };
    // The request made in activate takes effect at the next step's switch.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The pending end shows in the GUI at once: it is inactive after this step, although the step
    // itself still returned "continue".
    EXPECT_FALSE(world().gui_active);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_TRUE(world().has(deactivated("start")));
    EXPECT_TRUE(world().has(state_destroyed("start")));
    EXPECT_TRUE(world().has(part_destroyed("components")));
}

TEST_F(PlayerTest, NeedUpdateFailureReturnsFiveWithTheUpdateCommandLast)
{
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        // The address is set on the Player's own URL settings, and the test expects the same text
        // in the update command.
        player.urlSettings().setUpdateApiUrl("https://update.example/api");
        auto state = make_test_state(player, "start");
        state->on_message = [](TestState&, const ThreadMessageBase& message) -> bool {
            // Thrown from a message handler, the exception leaves the drain and is caught by the
            // step. The code PlayerErrorNeedUpdate turns the result into "update" where other
            // failures give "stop".
            if (message.type() == kTestTrigger)
                throw BehaviorException("update", PlayerErrorNeedUpdate, "title");
            return false;
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    player().pool().post<SimpleMessage>(kTestTrigger);
    EXPECT_EQ(step(), KR_PLAYER_STEP_UPDATE);
    // Checked before the indexing below, since an empty queue would give index -1.
    ASSERT_GE(io_->output_count, 1);
    // Other commands may stand before it; the test asks only that the update command is the last
    // one in the queue.
    const kr_player_command& last = io_->output[io_->output_count - 1];
    EXPECT_EQ(last.type, KR_PLAYER_OUT_UPDATE);
    EXPECT_STREQ(last.text, "https://update.example/api");
    EXPECT_TRUE(world().has(part_destroyed("components")));
}

TEST_F(PlayerTest, OtherFailuresEndTheStepWithOne)
{
    // One row for each kind of failure: what the state's handler throws, and the log line that
    // shows which of the step's handlers caught it. The first line carries the exception's title,
    // "no game", and not its text "x"; the second carries what().
    struct Case {
        const char* name;
        std::function<void()> thrower;
        const char* log_line;
    };
    const Case cases[] = {
        {"behavior", [] { throw BehaviorException("x", PlayerErrorGameNotFound, "no game"); },
         "Player::step() BehaviorException: no game"},
        {"standard", [] { throw std::runtime_error("boom"); }, "Player::step() exception: boom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own launch, because the failure ends the Player. The launch also
        // resets the world, so the session hook has to be set after it.
        ASSERT_NO_FATAL_FAILURE(start_launch());
        LogCapture log;
        world().on_start_session = [this, &c](StateHost& player, kr_player_io&) {
            auto state = make_test_state(player, "start");
            state->on_message = [&c](TestState&, const ThreadMessageBase& message) {
                if (message.type() == kTestTrigger)
                    c.thrower();
                return false;
            };
            player.setNextState(std::move(state));
        };
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        player().pool().post<SimpleMessage>(kTestTrigger);
        EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
        EXPECT_TRUE(log.wait_for(c.log_line));
    }
}

// Mended: the input service's threads post into the Player's pool until the service has
// stopped them, also when a step ends the core by an exception with the input link up: the pool
// outlives the service (a post into a freed pool shows under AddressSanitizer).
TEST_F(PlayerTest, TheInputServiceStopsBeforeThePoolGoes)
{
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        auto state = make_test_state(player, "start");
        state->on_message = [](TestState&, const ThreadMessageBase& message) {
            if (message.type() == kTestTrigger)
                throw std::runtime_error("boom");
            return false;
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Taken while the Player exists and used again only from the hook below, during the Player's
    // destruction. The reference must not be used after the step that ends the core.
    ThreadMessagePool& pool = player().pool();
    bool posted = false;
    // The hook runs as the fake input service is destroyed and posts in the place of a service
    // thread that is still busy. That works only if the pool is destroyed after the service.
    world().on_input_destroyed = [&pool, &posted] {
        posted = pool.post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
    };
    pool.post<SimpleMessage>(kTestTrigger);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    // The Player is gone when the step returns, so the post must have happened during its
    // destruction.
    EXPECT_EQ(current_player(), nullptr);
    EXPECT_TRUE(posted);
}

// Mended: the statistics upload posts to the address of the settings the Player is given (it
// used to read the process-wide store), so a host or a test points it elsewhere through them.
TEST_F(PlayerTest, TheStatisticsUploadPostsToTheAddressOfThePlayersSettings)
{
    ServicePeer collector;
    // Declared before the runner and so destroyed after it: the settings last as long as the
    // Player that was given them.
    const SettingsWithTexts settings({{KR_ENV_SERVICE_STATISTICS_URL, collector.url("/view-statistics")}});
    // A runner of the test's own is needed because the fixture's is built with the environment
    // settings. Its fakes record into the same world.
    PlayerRunner runner([this] { return make_fake_components(world()); }, settings);
    ASSERT_EQ(runner.step(context_.context(), io_.get(), 0.016, &render_), KR_PLAYER_STEP_CONTINUE);
    Player& player = *runner.player();
    player.startStatisticsUpload();
    // An empty record will do, since only the address of the request is checked.
    ASSERT_TRUE(player.statistics().uploader().queue(kibana_statistics_record{}));
    const auto received = collector.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->target, "/view-statistics");
    player.stopStatisticsUpload();
    // TearDown steps only the fixture's runner, so this one's Player has to be ended here, in the
    // way end_launch does it.
    io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
    runner.step(context_.context(), io_.get(), 0.0, &render_);
}

TEST_F(PlayerTest, PaymentPageIsOpenedWithCommandFourFollowedByOneWithTheSameText)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The request is made between two steps and comes out with the next one. The comma in the
    // address shows that the text is passed on unchanged.
    player().openPaymentUrl("https://pay.example/a,b");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(io_->output_count, 2);
    EXPECT_EQ(io_->output[0].type, KR_PLAYER_OUT_OPEN_PAYMENT_URL);
    EXPECT_EQ(io_->output[1].type, KR_PLAYER_OUT_OPEN_URL);
    EXPECT_STREQ(io_->output[0].text, "https://pay.example/a,b");
    EXPECT_STREQ(io_->output[1].text, "https://pay.example/a,b");
    // Emitted once: the next step's queue is empty.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(io_->output_count, 0);
}

// Mended: the address goes to the shell as given (it used to be percent-encoded here, commas
// included, so "?a=1,2" arrived as "?a=1%2C2"); the shell opens it as one argument.
TEST_F(PlayerTest, NavigationPassesTheAddressAsGivenAndSessionIdIsPublished)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Each address holds characters that encoding would change: a comma would become %2C, a
    // quotation mark %22, and the %20 that is already encoded would turn into %2520.
    for (const char* url : {"https://site.example/?a=1,2&b=x\"y", "mailto:support@example.com?subject=A,%20B"}) {
        SCOPED_TRACE(url);
        player().navigateToUrl(url);
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_EQ(io_->output_count, 1);
        EXPECT_EQ(io_->output[0].type, KR_PLAYER_OUT_OPEN_URL);
        EXPECT_STREQ(io_->output[0].text, url);
    }

    // The id is text and keeps its sign and all 19 digits. The session text puts the launch's
    // session id in front of it, with a slash between them.
    player().setGameSessionId("-9223372036854775807");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(io_->output_count, 1);
    EXPECT_EQ(io_->output[0].type, KR_PLAYER_OUT_SET_SESSION_ID);
    EXPECT_STREQ(io_->output[0].text, "-9223372036854775807");
    EXPECT_EQ(player().getSessionText(), "abc/-9223372036854775807");
}

TEST_F(PlayerTest, ErrorsPickTheFinalizationOrTheErrorState)
{
    // One way of raising an error per row, with the state it must lead to and the title, code and
    // text that state must be given. In these rows critical errors and leaving the game go to
    // "finalization", the others to "error".
    struct Case {
        const char* name;
        std::function<void(Player&)> raise;
        const char* state;
        const char* title;
        int32_t code;
        const char* text;
    };
    // The numbers are the values of the named codes: 257 for the lost connection, 256 for the
    // internal error and 259 for the firewall. Leaving the game has no error behind it and arrives
    // as 1030. The row built from the GUI has no text of its own, and its title comes out as
    // "error259".
    const Case cases[] = {
        {"critical message",
         [](Player& p) { p.pool().post<ErrorMessage>("T", "msg", PlayerErrorConnectionLost, true); },
         "finalization", "T", 257, "msg"},
        {"message", [](Player& p) { p.pool().post<ErrorMessage>("msg", PlayerErrorInternal, false); }, "error", "",
         256, "msg"},
        {"critical exception",
         [](Player& p) {
             // The one row whose code changes on the way: 2049 goes in and the state is given
             // 1027, while title and text pass unchanged.
             p.raiseBehaviorException(BehaviorException("w", 2049, "title", "text"), true);
         },
         "finalization", "title", 1027, "text"},
        {"exception",
         [](Player& p) { p.raiseBehaviorException(BehaviorException("w", PlayerErrorFirewall, p.gui()), false); },
         "error", "error259", 259, ""},
        {"exit game", [](Player& p) { p.pool().post<SimpleMessage>(PLAYERMSG_EXIT_GAME); }, "finalization", "",
         1030, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        // Called only after a first step, because there is no Player before it. Whether posted or
        // raised directly, the error takes effect in the step that follows.
        c.raise(player());
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        ASSERT_EQ(current()->name(), c.state);
        EXPECT_EQ(current()->title, c.title);
        EXPECT_EQ(current()->code, c.code);
        EXPECT_EQ(current()->text, c.text);
        EXPECT_EQ(current()->message_type, 2u);
    }
}

TEST_F(PlayerTest, ExitGameReplacesAStatePendingBeforeIt)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The pending request exists before the step begins. The exit message is drained ahead of the
    // switch, so its own request for "finalization" replaces the older one in time.
    player().setNextState(make_test_state(player(), "pending"));
    player().pool().post<SimpleMessage>(PLAYERMSG_EXIT_GAME);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(current()->name(), "finalization");
    EXPECT_FALSE(world().has(activated("pending")));
}

TEST_F(PlayerTest, MessagesConsumedByTheStateDoNotReachThePlayer)
{
    world().on_start_session = [this](StateHost& player, kr_player_io&) {
        auto state = make_test_state(player, "start");
        state->on_message = [](TestState&, const ThreadMessageBase& message) {
            // The type is compared first and the cast follows only when it matches; both notify
            // messages in this test are posted as exactly this class.
            return message.type() == PLAYERMSG_NOTIFY && static_cast<const TwoArgsMessageBase<std::string, NotifyIconType>&>(message).first() == "eaten";
        };
        player.setNextState(std::move(state));
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    using Notify = TwoArgsMessageBase<std::string, NotifyIconType>;
    // Two messages of the same type tell the paths apart: the state eats the first, and the second
    // falls through to the Player, which shows it.
    player().pool().post<Notify>(PLAYERMSG_NOTIFY, std::string("eaten"), NOTIFY_ICON_MOUSE);
    player().pool().post<Notify>(PLAYERMSG_NOTIFY, std::string("shown"), NOTIFY_ICON_EXCLAMATION);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::NotificationShown}),
              std::vector<WorldEvent>{happened(WorldEvent::Kind::NotificationShown, "shown", NOTIFY_ICON_EXCLAMATION)});
}

TEST_F(PlayerTest, MessageOfAnUnexpectedClassIsDroppedNotMisread)
{
    LogCapture log;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // This message type normally carries a text, but a SimpleMessage has none. The Player has to
    // notice the wrong class before it reads the argument, then drop the message and let the step
    // go on.
    player().pool().post<SimpleMessage>(PLAYERMSG_SEND_CLIPBOARD);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().clipboard_sent.empty());
    EXPECT_TRUE(log.wait_for("Thread message 21 of an unexpected class dropped"));
}

TEST_F(PlayerTest, ClipboardFromTheHostReachesTheGameInTheSameStep)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // The command is read early enough in the step for the text to go out before the step returns,
    // so one step is enough.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_SET_CLIPBOARD, 0, 0, "copied");
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().clipboard_sent, std::vector<std::string>{"copied"});
}

TEST_F(PlayerTest, HostClipboardIsStoredEvenWhenTheOutputQueueIsFull)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    world().on_start_session = nullptr;
    // Fill the output queue from a state's handler before the clipboard message is handled.
    auto filler = make_test_state(player(), "filler");
    // The handler keeps the plain pointer. The block belongs to the fixture and is replaced only
    // after the Player, and the state with it, has ended.
    kr_player_io* io = io_.get();
    filler->on_message = [io](TestState&, const ThreadMessageBase& message) {
        if (message.type() != kTestTrigger)
            return false;
        // Takes every output slot, so the clipboard command that the Player tries to add
        // afterwards finds no room.
        for (int i = 0; i < KR_PLAYER_OUTPUT_SLOTS; ++i)
            kr_player_push_output_command(io, KR_PLAYER_OUT_RESET_GRAPHICS, 0, 0, nullptr);
        return true;
    };
    player().setNextState(std::move(filler));
    // Makes "filler" current before anything is posted; otherwise the trigger would be drained by
    // the state before it.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);

    LogCapture log;
    // The order of the three posts matters. The first fills the queue, the second then fails to
    // reach the shell and is logged with result 1, and the third sends the stored text to the
    // game. That "from game" arrives shows the text was kept in spite of the failed command.
    player().pool().post<SimpleMessage>(kTestTrigger);
    player().pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_SET_HOST_CLIPBOARD, std::string("from game"));
    player().pool().post<SimpleMessage>(PLAYERMSG_RESEND_CLIPBOARD);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(log.wait_for("Sended output params to set clipboard data were incorrect with result = 1."));
    EXPECT_EQ(world().clipboard_sent, std::vector<std::string>{"from game"});
}

TEST_F(PlayerTest, MouseActivateMovesTheCursorOnlyWhileInactive)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);  // the first step activates
    // The Player is already active, so the position is ignored and the cursor stays at 640, where
    // the first step put it.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_MOUSEACTIVATE, 10, 20, nullptr);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().cursor_x, 640);

    // Both commands fall into one step and are handled in the order they were pushed: the first
    // makes the Player inactive, and only because of that does the second move the cursor to 10,
    // 20.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_DEACTIVATE, 0, 0, nullptr);
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_MOUSEACTIVATE, 10, 20, nullptr);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_EQ(world().cursor_x, 10);
    EXPECT_EQ(world().cursor_y, 20);
    EXPECT_TRUE(player().isActive());
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputFlushed)));
    // Deactivation is reported with action 2 (CtrlAlt) under the current category.
    EXPECT_EQ(world().ga_events.back(), std::make_pair(1, 2));
}

TEST_F(PlayerTest, InputEventNotificationsNameTheDeviceAndItsState)
{
    // A command's kind and parameter, with the notice they must produce. The notice is put
    // together from the device's word, the name "pad" sent with the command and a text for the
    // device's state.
    struct Case {
        int32_t kind;
        int32_t param;
        const char* notice;  // shown without an icon
    };
    // The parameter picks the closing text: for a gamepad 1 gives text72 and 2 gives text73, while
    // 7 has none and leaves the notice ending in a space. An unknown kind, 9, is still announced,
    // under the general word "Device".
    const Case cases[] = {
        {KR_CMD_INPUT_EVENT_KEYBOARD, 1, "Keyboard pad text70"},
        {KR_CMD_INPUT_EVENT_MOUSE, 0, "Mouse pad text71"},
        {KR_CMD_INPUT_EVENT_GAMEPAD, 1, "Gamepad pad text72"},
        {KR_CMD_INPUT_EVENT_GAMEPAD, 2, "Gamepad pad text73"},
        {KR_CMD_INPUT_EVENT_GAMEPAD, 7, "Gamepad pad "},
        {9, 0, "Device pad text75"},
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Only slot 1 is marked present. Slot 0 stays zeroed, which the log line for id 0 shows as
    // "present: 0".
    io_->input_devices.gamepads[1].present = 1;
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        world().reset_events();
        kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_INPUT_EVENT, c.kind, c.param, "pad");
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        EXPECT_EQ(world().of_kinds({WorldEvent::Kind::NotificationShown}),
                  std::vector<WorldEvent>{happened(WorldEvent::Kind::NotificationShown, c.notice, NOTIFY_ICON_NONE)});
    }
    EXPECT_TRUE(log.wait_for("KR_PLAYER_CMD_INPUT_EVENT command received: KR_CMD_INPUT_EVENT_GAMEPAD, id: 7"));
    EXPECT_TRUE(log.wait_for("KR_CMD_INPUT_EVENT_GAMEPAD, id: 0, new_state: -1, present: 0, name: pad."));
    // The events are cleared for every row, so this speaks of the last one: the devices were
    // handed to the input service in the step with the unknown kind as well.
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDevicesSet)));
}

TEST_F(PlayerTest, UnknownHostCommandIsLoggedAndIgnored)
{
    LogCapture log;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    kr_player_push_input_command(io_.get(), 77, 1, 2, nullptr);
    // An unknown command must not end the core, so the step still returns "continue".
    EXPECT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(log.wait_for("Unknown player command: 77 param1: 1 param2: 2"));
}

TEST_F(PlayerTest, StopWithoutAnOpenLinkFinalizesAtOnce)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // No game controller is connected here, so there is no confirmation to wait for. The close
    // notice is still requested from the session, and the final state follows within the same step
    // with code 0, meaning no error.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::CloseNoticeSent)));
    EXPECT_EQ(current()->name(), "finalization");
    EXPECT_EQ(current()->code, 0);
}

TEST_F(PlayerTest, InputLinkResetWithoutGameControllerEndsTheStep)
{
    LogCapture log;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // With no game controller to report the loss to, the Player closes the input link and treats
    // the loss as an error. 257 is the code of a lost connection; the exception ends the step
    // instead of leading to the error state.
    player().pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDisconnected)));
    EXPECT_TRUE(log.wait_for("Player::step() BehaviorException: error257"));
}

TEST_F(PlayerTest, GameControllerMessagesAreSentOnLinkTwo)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    {
        // The flag is shared under the world's mutex. The block ends before the step, because the
        // step runs on this same thread and would lock up if a fake took the mutex again.
        std::lock_guard<std::mutex> lock(world().mutex);
        world().game_controller_connected = true;
    }
    player().pool().post<SimpleMessage>(PLAYERMSG_SEND_RENEW_SUBSCRIPTION);
    // With the controller connected, the same message that ended the step in the test before this
    // one is passed on to the controller, and the core goes on.
    player().pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);
    player().pool().post<SimpleMessage>(PLAYERMSG_INPUTS_CONNECTION_RESET);  // sent only once
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Sent directly, outside a step, and so recorded after the two messages the step drained.
    EXPECT_TRUE(player().sendAssessment(4, 5, true));
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::MessageSent}),
              (std::vector<WorldEvent>{sent(LinkId::GameController, protocol::CS_EXTEND_SUBSCRIPTION),
                                       sent(LinkId::GameController, protocol::CS_INPUT_STREAM_DISCONNECTED),
                                       sent(LinkId::GameController, protocol::CS_USER_ASSESSMENT)}));
}

}  // namespace

namespace {

// A participant whose stop fails, as a media stream whose socket cannot be closed would.
class FailingStop final : public StepParticipant {
public:
    void step(const StepContext&) override {}
    // Throws where the Player asks its participants to stop, to show that the closing goes on past
    // it.
    void stop() override { throw std::runtime_error("the socket would not close"); }
};

TEST_F(PlayerTest, EveryServiceAndLinkClosesEvenWhenOneFailsToClose)
{
    world().add_participants = [](StateHost&, StepParticipants& participants) {
        // The default participants are replaced by this one, so the closing meets the failure
        // before it has reached the links.
        participants.add(StepStage::MediaServices, std::make_unique<FailingStop>());
    };
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    world().reset_events();
    // Called directly and not through a step, whose handler would catch the exception: if
    // disconnectServices let it out, the test itself would fail.
    player().disconnectServices(true);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDisconnected)));
    // The last link of the chain first, each saying goodbye.
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::LinkDisconnected}),
              (std::vector<WorldEvent>{happened(WorldEvent::Kind::LinkDisconnected, {}, 2),
                                       happened(WorldEvent::Kind::LinkDisconnected, {}, 1),
                                       happened(WorldEvent::Kind::LinkDisconnected, {}, 0)}));
}

TEST_F(PlayerTest, AStopWithTheControllerConnectedWaitsForItsConfirmationThenTimesOut)
{
    // Set before the first step builds the Player, and short enough to run out within the 5 s the
    // poll below allows.
    kr_test::ScopedSetting timeout(KR_ENV_PLAYER_TIMEOUT_BEFORE_CLOSE_CONFIRMATION, 1);
    LogCapture log;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        world().game_controller_connected = true;
    }
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    // The notice goes out and the input link closes at once, but the state must not be final yet:
    // the controller is connected and has not confirmed the end.
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::CloseNoticeSent)));
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputDisconnected)));
    // The saving screen while the service saves the game.
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalShown)));
    EXPECT_NE(current()->name(), "finalization");

    // A second stop only counts; the end then uninitialises the analytics first.
    kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_STOP, 0, 0, nullptr);
    // No confirmation comes from the fake, so only the timeout can bring the final state. The
    // steps have to go on meanwhile, as it is a step that notices the expiry.
    ASSERT_TRUE(kr_test::poll_until([&] { return current()->name() == "finalization"; }, [&] { step(); }, 5s));
    EXPECT_EQ(current()->code, 0);
    EXPECT_EQ(world().ga_uninitialized, 1);
    EXPECT_TRUE(log.wait_for("Timeout for close confirmation is expired!"));
    // The second stop did not send another notice, and the analytics were ended just once.
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::CloseNoticeSent}).size(), 1u);
}

TEST_F(PlayerTest, TheRunningStateLetsInputThroughOnlyWhileItIsCurrent)
{
    world().on_start_session = [](StateHost& host, kr_player_io&) {
        // This is the real state and not a TestState, so current(), which casts without a check,
        // must not be used while it is active; the test asks for the id instead.
        host.setNextState(std::make_unique<PlayerStateRunning>(&host));
    };
    io_->input_state.key_states[0] = 1;
    // A start value other than 0 shows that the state adds to the count and does not overwrite it:
    // the press and the release make two transitions, 7 + 2 = 9.
    io_->input_state.key_transitions[0] = 7;
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdRunning);
    // Key index 0 reads as pressed and released once more: the lock keys go to the game.
    EXPECT_EQ(io_->input_state.key_states[0], 0);
    EXPECT_EQ(io_->input_state.key_transitions[0], 9);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Two steps have run in the state but the input was unblocked once, so this happens on
    // entering it and not in every step.
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::InputBlocked}),
              (std::vector<WorldEvent>{happened(WorldEvent::Kind::InputBlocked, {}, 0)}));
    EXPECT_EQ(world().clipboard_sent.size(), 1u);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::InputLayoutChanged)));

    player().setNextState(make_test_state(player(), "notice"));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Leaving the game blocks the input, again once for two steps.
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::InputBlocked}),
              (std::vector<WorldEvent>{happened(WorldEvent::Kind::InputBlocked, {}, 0),
                                       happened(WorldEvent::Kind::InputBlocked, {}, 1)}));

    // Back in the game, the input is let through within the step that raises key index 0, so
    // that step's input turn sends the lock keys.
    player().setNextState(std::make_unique<PlayerStateRunning>(&player()));
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Entering the state again adds its two transitions in this one step, 9 + 2 = 11, and the last
    // blocking event must already be the release.
    EXPECT_EQ(io_->input_state.key_transitions[0], 11);
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::InputBlocked}).back(), happened(WorldEvent::Kind::InputBlocked, {}, 0));
}

}  // namespace
