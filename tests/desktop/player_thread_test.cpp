/*
 * Tests the player thread's work between the user interface, the core and the desktop, with the
 * core's step and the windows replaced by recording fakes. Pool messages become commands in the
 * input queue of the kr_player_io block, hot keys are read from that block's key states, and its
 * output queue turns into calls on the link and the platform. Some tests call these stages
 * directly on a thread object that was never started. Others start it, let scripted step results
 * or a reset end the loop, and join it before comparing the calls.
 */
#include "player_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "clipboard_text.h"
#include "input/scan_codes.h"
#include "log_capture.h"
#include "poll_until.h"
#include "shell_fakes.h"
#include "shell_messages.h"

namespace {

class PlayerThreadTest : public ::testing::Test {
protected:
    PlayerThreadTest()
    {
        // The blocks start out as zeros, so both queues are empty, no key is held and text fields
        // that are not set below read as empty strings.
        std::memset(args.get(), 0, sizeof(kr_args));
        std::strcpy(args->language, "ru");
        std::strcpy(args->launch_url, "korvane://host/?token=t");
        std::memset(io.get(), 0, sizeof(kr_player_io));
        std::memcpy(&io->args, args.get(), sizeof(kr_args));
        std::memset(&context, 0, sizeof(context));
    }

    std::vector<std::string> queuedHostCommands() const
    {
        // Each line is "type param1 param2 text"; a command without text keeps the blank after
        // param2, as in "4 0 0 ".
        std::vector<std::string> queued;
        for (uint8_t i = 0; i < io->input_count; ++i) {
            const kr_player_command& command = io->input[i];
            queued.push_back(std::to_string(command.type) + " " + std::to_string(command.param1) + " " +
                             std::to_string(command.param2) + " " + command.text);
        }
        return queued;
    }

    std::unique_ptr<kr_args> args = std::make_unique<kr_args>();
    std::unique_ptr<kr_player_io> io = std::make_unique<kr_player_io>();
    kr_context context;
    ScriptedPlatform platform;
    RecordingLink link;
    // Declared last because its constructor takes args, link and platform: they exist before it
    // and are destroyed after it has joined. The link goes in twice since it plays both the
    // windows and the shell actions.
    std::unique_ptr<PlayerThread> thread = std::make_unique<PlayerThread>(*args, link, platform, link);
};

TEST_F(PlayerThreadTest, UiMessagesBecomeHostCommandsInArrivalOrder)
{
    link.clipboard = "copied";
    io->input_state.mouse_dx = 5;
    io->input_state.mouse_accelerated_dy = -3;
    ThreadMessagePool& pool = thread->pool();
    pool.post<DesktopSimpleMessage>(DESKTOP_MSG_DEACTIVATE);
    pool.post<DesktopSimpleMessage>(DESKTOP_MSG_CLIPBOARD);
    pool.post<MouseActivateMessage>(40, 50);
    pool.post<ChangeLocaleMessage>("ru-RU");
    pool.post<DesktopSimpleMessage>(DESKTOP_MSG_ACTIVATE);
    pool.post<DesktopSimpleMessage>(DESKTOP_MSG_STOP);
    pool.post<DesktopSimpleMessage>(99);  // unknown: dropped

    thread->processCommands(context, *io);

    // Seven messages give six commands, as type 99 yields none. The clipboard message carries no
    // text itself; "copied" is fetched from the link when the message is handled.
    EXPECT_EQ(queuedHostCommands(), (std::vector<std::string>{"4 0 0 ", "8 0 0 copied", "3 40 50 ", "9 0 0 ru-RU",
                                                              "2 0 0 ", "1 0 0 "}));
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"inactive", "active", "active"}));
    // The activating click's movement never reaches the game.
    EXPECT_EQ(io->input_state.mouse_dx, 0);
    EXPECT_EQ(io->input_state.mouse_accelerated_dy, 0);

    // The pool is empty after the drain; an empty clipboard queues nothing.
    link.clipboard.clear();
    io->input_count = 0;
    pool.post<DesktopSimpleMessage>(DESKTOP_MSG_CLIPBOARD);
    thread->processCommands(context, *io);
    thread->processCommands(context, *io);
    EXPECT_EQ(io->input_count, 0);
}

TEST_F(PlayerThreadTest, AFullHostQueueLosesTheCommandWithALogLine)
{
    LogCapture log;
    for (int i = 0; i < KR_PLAYER_INPUT_SLOTS; ++i)
        kr_player_push_input_command(io.get(), KR_PLAYER_CMD_NOTIFY, 0, 0, "n");
    thread->pool().post<DesktopSimpleMessage>(DESKTOP_MSG_STOP);
    thread->processCommands(context, *io);
    log.flush();
    // The count staying at the limit shows that the stop command was not stored past the last
    // slot.
    EXPECT_EQ(io->input_count, KR_PLAYER_INPUT_SLOTS);
    EXPECT_EQ(log.matching("Sended command to player stop were incorrect with result = 1.").size(), 1u);
}

TEST_F(PlayerThreadTest, HotKeysActOnTheWindowsTheCoreAndTheConfigurator)
{
    using namespace scan_code;
    struct Case {
        const char* name;
        int first_key;
        int second_key;
        std::vector<std::string> link_calls;
        std::vector<std::string> platform_calls;
        uint32_t host_command;
    };
    const Case cases[] = {
        {"ctrl alt", kLeftControl, kLeftAlt, {"deactivate"}, {"inactive"}, KR_PLAYER_CMD_DEACTIVATE},
        {"alt enter", kRightAlt, kKeypadEnter, {"changeScreenMode"}, {}, KR_PLAYER_CMD_SCREEN_MODE},
        // Without the launch URL, so the configurator does not restart the running client.
        {"ctrl f2", kRightControl, kF2, {"deactivate", "configurator ru []"}, {"inactive"}, KR_PLAYER_CMD_DEACTIVATE},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScriptedPlatform case_platform;
        RecordingLink case_link;
        PlayerThread case_thread(*args, case_link, case_platform, case_link);
        // Wipes the keys and the command left by the case before; the arguments go with them and
        // have to be copied in again.
        std::memset(io.get(), 0, sizeof(kr_player_io));
        std::memcpy(&io->args, args.get(), sizeof(kr_args));
        io->input_state.key_states[test.first_key] = 1;
        io->input_state.key_states[test.second_key] = 1;
        // The first key is merely held; the second also has a change in this snapshot, which marks
        // it as newly pressed.
        io->input_state.key_transitions[test.second_key] = 1;

        case_thread.processHotKeys(context, *io);

        EXPECT_EQ(case_link.calls(), test.link_calls);
        EXPECT_EQ(case_platform.calls(), test.platform_calls);
        ASSERT_EQ(io->input_count, 1);
        EXPECT_EQ(io->input[0].type, test.host_command);
        EXPECT_EQ(io->input_state.key_states[test.second_key], 0) << "the hot key reached the game";
    }
}

TEST_F(PlayerThreadTest, OutputCommandsAreCarriedOutAndThePaymentUrlOpensOnce)
{
    LogCapture log;
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_OPEN_PAYMENT_URL, 0, 0, "https://pay.example/");
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_OPEN_URL, 0, 0, "https://pay.example/");
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_SET_SESSION_ID, 0, 0, "s-42");
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_SET_CLIPBOARD, 0, 0, "from game");
    thread->processOutputCommands(context, *io);

    // The first batch took all four slots, so the count goes back to zero to make room for the
    // second, as a step of the fake platform does.
    io->output_count = 0;
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_RESET_GRAPHICS, 0, 0, nullptr);
    kr_player_push_output_command(io.get(), 77, 0, 0, nullptr);
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_UPDATE, 0, 0, "https://update.example/");
    thread->processOutputCommands(context, *io);
    log.flush();

    EXPECT_EQ(link.calls(), (std::vector<std::string>{"openUrl https://pay.example/", "session s-42",
                                                      "setClipboard from game", "update https://update.example/"}));
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"resetGraphics"}));
    EXPECT_EQ(log.matching("Unknown output type: 4").size(), 1u);
    EXPECT_EQ(log.matching("Unknown output type: 77").size(), 1u);
}

TEST_F(PlayerThreadTest, AnOutputCountAboveTheSlotsIsCutToTheSlots)
{
    kr_player_push_output_command(io.get(), KR_PLAYER_OUT_SET_SESSION_ID, 0, 0, "a");
    io->output_count = 200;  // a corrupted count never walks past the four slots
    thread->processOutputCommands(context, *io);
    // The other three slots are still zero from the fixture, and their type 0 gives no call on the
    // link.
    EXPECT_EQ(link.calls().size(), 1u);
}

TEST(ClipboardTextTest, TheGameGetsTheLongestWholeCharacterBeginningThatFits)
{
    std::string cyrillic;
    for (int i = 0; i < 3000; ++i)
        cyrillic += "Ж";  // two bytes
    std::string three_byte;
    for (int i = 0; i < 1500; ++i)
        three_byte += "€";  // three bytes
    struct Case {
        const char* name;
        std::string text;
        size_t expected_bytes;
    };
    // The limit shows in the ASCII case: 2047 bytes. 1023 two-byte characters take 2046 and one
    // more would need 2048; 682 three-byte ones also take 2046 and the next would need 2049.
    const Case cases[] = {
        {"3000 Cyrillic: 1023 characters", cyrillic, 1023 * 2},
        {"3000 ASCII: 2047 characters", std::string(3000, 'a'), 2047},
        // Cut at a character boundary instead of giving nothing at all.
        {"1500 three-byte: 682 characters", three_byte, 682 * 3},
        {"short text unchanged", "hello", 5},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string sent = ClipboardTextForGame(test.text);
        EXPECT_EQ(sent.size(), test.expected_bytes);
        EXPECT_EQ(sent, test.text.substr(0, test.expected_bytes));
    }
}

TEST_F(PlayerThreadTest, TheStepLoopRunsUntilTheCoreEndsThenTearsDownAndQuits)
{
    link.clipboard = "at start";
    // After these two results the fake answers stop by itself: three steps in all, and the last
    // one is still displayed.
    platform.step_results = {KR_PLAYER_STEP_CONTINUE, KR_PLAYER_STEP_CONTINUE};
    // Set before start(), since the player thread calls it. The fake runs it before clearing the
    // input queue, so the clipboard command can still be read here and is sent back as a session
    // text.
    platform.during_step = [](kr_player_io& io) {
        // The clipboard of the start reaches the first step.
        if (io.input_count > 0 && io.input[0].type == KR_PLAYER_CMD_SET_CLIPBOARD)
            kr_player_push_output_command(&io, KR_PLAYER_OUT_SET_SESSION_ID, 0, 0, io.input[0].text);
    };
    thread->start();
    ASSERT_TRUE(kr_test::poll_until([&] {
        const auto calls = link.calls();
        return std::find(calls.begin(), calls.end(), "quit") != calls.end();
    }));
    thread.reset();  // joins
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"createContext", "step", "display",
                                                          "step", "display", "step", "display", "destroyContext"}));
    // The recorder writes "session " before the text, so this line proves that the clipboard text
    // "at start" went through the input queue into the first step and came back as output.
    EXPECT_EQ(link.calls(), (std::vector<std::string>{"checkMachine", "session at start", "quit"}));
}

TEST_F(PlayerThreadTest, EachDeviceThatComesOrGoesIsToldToTheCoreWithTheRecordCopied)
{
    platform.devices.keyboard = 1;
    platform.step_results = {KR_PLAYER_STEP_CONTINUE, KR_PLAYER_STEP_CONTINUE, KR_PLAYER_STEP_CONTINUE};
    std::vector<std::string> seen;  // player thread only, read after the join
    int step = 0;
    platform.during_step = [&](kr_player_io& io) {
        // In "1: 3 2 Gamepad pad2=1", step 1 is told of the pad at index 2. The mouse line has
        // pad2=1 as well, so the block already holds the whole new device record when the commands
        // arrive.
        for (uint8_t i = 0; i < io.input_count; ++i)
            if (io.input[i].type == KR_PLAYER_CMD_INPUT_EVENT)
                seen.push_back(std::to_string(step) + ": " + std::to_string(io.input[i].param1) + " " +
                               std::to_string(io.input[i].param2) + " " + io.input[i].text + " pad2=" +
                               std::to_string(io.input_devices.gamepads[2].present));
        if (++step == 1) {  // after the first step a pad arrives and the mouse goes
            platform.devices.gamepads[2].present = 1;
            platform.devices.mouse = 0;
        }
    };
    platform.devices.mouse = 1;
    thread->start();
    ASSERT_TRUE(kr_test::poll_until([&] {
        const auto calls = link.calls();
        return std::find(calls.begin(), calls.end(), "quit") != calls.end();
    }));
    thread.reset();
    // The devices of the start are in the record before the first step, not announced.
    EXPECT_EQ(seen, (std::vector<std::string>{"1: 2 0 Mouse pad2=1", "1: 3 2 Gamepad pad2=1"}));
}

TEST_F(PlayerThreadTest, AFailedContextIsReportedTornDownAndQuitsWithoutAStep)
{
    platform.create_succeeds = false;
    LogCapture log;
    thread->start();
    ASSERT_TRUE(kr_test::poll_until([&] { return link.calls().size() == 3; }));
    thread.reset();
    EXPECT_EQ(link.calls(), (std::vector<std::string>{"checkMachine", "reportContextFailure", "quit"}));
    // destroyContext is called even though createContext returned false, so a platform has to
    // accept tearing down a context that was not made.
    EXPECT_EQ(platform.calls(), (std::vector<std::string>{"createContext", "destroyContext"}));
    EXPECT_TRUE(log.wait_for("Failed to create context"));
}

TEST_F(PlayerThreadTest, StoppingTheThreadEndsTheLoopAfterTheCurrentTurn)
{
    // Far more steps than the test waits for, so the end comes from the reset below and not from
    // the script.
    platform.step_results.assign(1000000, KR_PLAYER_STEP_CONTINUE);
    thread->start();
    // More than four calls means createContext and two full turns of step and display, so the loop
    // is running when it is stopped.
    ASSERT_TRUE(kr_test::poll_until([&] { return platform.calls().size() > 4; }));
    ASSERT_TRUE(kr_test::finishes_within([&] { thread.reset(); }));
    EXPECT_EQ(platform.calls().back(), "destroyContext");
}

}  // namespace
