// The context-test and the wait-for-input-devices states in a Player run by the recording
// fakes; their screens are built on an in-player GUI of their own over the recording platform
// context and the client's embedded resources.

#include <gtest/gtest.h>

#include "log_capture.h"
#include "player/in_player_gui.h"
#include "player/states/context_test_state.h"
#include "player/states/wait_for_input_devices_state.h"
#include "player_fixture.h"
#include "ui/button.h"

namespace {

// Gives the states a GUI whose effects the tests can read back, such as gui_.loader(). The base
// set-up runs before gui_ is initialized. The base tear-down also runs first, so gui_ keeps its
// resources until PlayerFixture has finished.
class InfoStatesTest : public PlayerFixture {
protected:
    void SetUp() override
    {
        PlayerFixture::SetUp();
        gui_.initialize(context_.context());
    }
    void TearDown() override
    {
        PlayerFixture::TearDown();
        gui_.releaseResources(context_.context());
    }

    InPlayerGui gui_;
};

class ContextTestStateTest : public InfoStatesTest {
protected:
    // This only stores the callback. The state is made later, when the session starts, and it gets
    // this fixture's gui_ through the captured this.
    void prepare_launch() override
    {
        io_->args.behaviour = KR_BEHAVIOUR_CONTEXT_TEST;
        world().on_start_session = [this](StateHost& host, kr_player_io&) {
            host.setNextState(std::make_unique<PlayerStateContextTest>(&host, gui_));
        };
    }
    // The cast is unchecked, so it is valid only while the context-test state is current; the test
    // asserts the state's id before its first use.
    PlayerStateContextTest& state() { return *static_cast<PlayerStateContextTest*>(player().currentState()); }
};

TEST_F(ContextTestStateTest, PagingStaysWithinTheFourScreens)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdContextTest);
    EXPECT_EQ(state().currentScreen(), 1);
    EXPECT_FALSE(state().previousButton()->isEnabled());
    EXPECT_TRUE(state().nextButton()->isEnabled());
    EXPECT_FALSE(gui_.loader().isActive());

    // Capturing starts before the first refused command and stays on for the refusal at the other
    // end.
    LogCapture log;
    // From screen 1 this asks for screen 0, which is refused with a log line and leaves the screen
    // as it was.
    state().processCommand(PlayerStateContextTest::kCommandPrevious);
    EXPECT_EQ(state().currentScreen(), 1);
    EXPECT_TRUE(log.wait_for("Screen number (0) out of range 1..4!"));

    // The rows stand for screens 2, 3 and 4 in that order: the loader runs on screen 2 alone, and
    // the next button goes off on screen 4.
    struct Screen {
        bool previous;
        bool next;
        bool loader;
    } const expected[] = {{true, true, true}, {true, true, false}, {true, false, false}};
    int screen = 1;
    for (const Screen& s : expected) {
        state().processCommand(PlayerStateContextTest::kCommandNext);
        // Counted up before the checks, so the first row is compared with screen 2.
        ++screen;
        EXPECT_EQ(state().currentScreen(), screen);
        EXPECT_EQ(state().captionText(), "Экран #" + std::to_string(screen));
        EXPECT_EQ(state().previousButton()->isEnabled(), s.previous) << screen;
        EXPECT_EQ(state().nextButton()->isEnabled(), s.next) << screen;
        EXPECT_EQ(gui_.loader().isActive(), s.loader) << screen;
    }

    state().processCommand(PlayerStateContextTest::kCommandNext);
    EXPECT_EQ(state().currentScreen(), 4);
    EXPECT_EQ(state().captionText(), "Экран #4");
    EXPECT_TRUE(log.wait_for("Screen number (5) out of range 1..4!"));

    // The command by itself does not end the run; the following step() reports the stop.
    state().processCommand(PlayerStateContextTest::kCommandQuit);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
}

TEST(WaitForInputDevicesTexts, TheDeviceListIsJoinedByOr)
{
    PlayerGUI gui;
    // In the 0x0f case "keyboard and mouse" is a single entry with its own "and", listed ahead of
    // the separate devices; "or" appears only between entries.
    const std::pair<uint8_t, const char*> cases[] = {
        {KR_DEVICE_KEYBOARD | KR_DEVICE_GAMEPAD, "keyboard or gamepad"},
        {KR_DEVICE_MOUSE, "mouse"},
        {0x0f, "keyboard and mouse or keyboard or mouse or gamepad"},
    };
    for (const auto& [mask, list] : cases)
        EXPECT_EQ(requiredDevicesText(gui, mask), list) << int(mask);
    // No language has been set on this GUI, so the header comes from its default texts, which are
    // English here.
    EXPECT_EQ(connectDevicesTitle(gui.text(GUIText::E_CONNECT_INPUT_DEVICE_HDR), "keyboard or gamepad"),
              "The game requires keyboard or gamepad.");
}

// Only %s is replaced and other % sequences stay as plain text. In a printf call, %n would write
// through an argument that was never passed.
TEST(WaitForInputDevicesTexts, TheHeaderIsNeverReadAsAFormat)
{
    EXPECT_EQ(connectDevicesTitle("%n%d needs %s %x", "mouse"), "%n%d needs mouse %x");
    // The 2000 characters put in for %s are cut so that the whole title is exactly kTitleLimit
    // long.
    const std::string long_title = connectDevicesTitle("%s", std::string(2000, 'x'));
    EXPECT_EQ(long_title.size(), PlayerStateWaitForInputDevices::kTitleLimit);
}

class WaitForInputDevicesTest : public InfoStatesTest {
protected:
    // A gamepad is required, and the tests begin without one marked present, so the first step
    // leaves the player waiting. The state works on the PlayerGUI inside gui_ and takes the device
    // mask from io.args.
    void prepare_launch() override
    {
        io_->args.input_device_mask = KR_DEVICE_GAMEPAD;
        world().make_wait_devices_state = [this](StateHost& host, kr_player_io& io) {
            return std::make_unique<PlayerStateWaitForInputDevices>(&host, gui_.gui(), io.args);
        };
    }
    // Queues the event for the next step() and leaves io_->input_devices alone. A test that wants
    // the gamepad found must set its present flag before that step.
    void deviceChanged()
    {
        kr_player_push_input_command(io_.get(), KR_PLAYER_CMD_INPUT_EVENT, KR_CMD_INPUT_EVENT_GAMEPAD, 0, "pad");
    }
};

TEST_F(WaitForInputDevicesTest, TheSessionStartsOnceTheHostReportsTheMissingDevice)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdWaitForInputDevices);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalShown)));

    // Still missing: nothing posted, the session does not start.
    deviceChanged();
    // Two steps are run, so a start that took effect one step late would still be noticed.
    step();
    step();
    EXPECT_EQ(player().currentState()->id(), PlayerStateIdWaitForInputDevices);
    EXPECT_FALSE(world().has(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));

    // The third slot is used, so looking at slot 0 alone would not find the gamepad.
    io_->input_devices.gamepads[2].present = 1;
    deviceChanged();
    step();  // the command posts PLAYERMSG_CANSTART, drained in the same step
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::SessionStarted, {}, KR_BEHAVIOUR_TOKEN)));
    // The session start shows in the step that handles the report, while the change of state is
    // checked one step later. The player is asserted to exist before its state is read.
    step();
    ASSERT_NE(current_player(), nullptr);
    EXPECT_NE(player().currentState()->id(), PlayerStateIdWaitForInputDevices);
}

// Both reports are queued before the step and both find the gamepad present, yet one
// SessionStarted event must result. The second step gives a duplicate time to appear.
TEST_F(WaitForInputDevicesTest, DeviceReportsInOneStepStartTheSessionOnce)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    io_->input_devices.gamepads[0].present = 1;
    deviceChanged();
    deviceChanged();
    step();
    step();
    EXPECT_EQ(world().of_kinds({WorldEvent::Kind::SessionStarted}).size(), 1u);
}

TEST_F(WaitForInputDevicesTest, QuitEndsTheStateMachine)
{
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    // Goes straight to the state instead of through the input queue; the stop shows in the next
    // step's result.
    player().currentState()->processCommand(PlayerStateWaitForInputDevices::kCommandQuit);
    EXPECT_EQ(step(), KR_PLAYER_STEP_STOP);
}

}  // namespace
