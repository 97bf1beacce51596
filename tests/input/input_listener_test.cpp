// The input listener of the player window: the device record, the capture switch and the
// library events as input-event calls.

#include <gtest/gtest.h>

#include <string>

#include "client/input/listening/ois/input_listener_windows.h"
#include "environment_system/environment_system.h"
#include "log_capture.h"
#include "sdl_input_fixture.h"

namespace {

// The listener is made by start() and not in SetUp, so a test can first attach gamepads or change
// settings that the listener is to find.
class InputListenerTest : public SdlInputTest {
protected:
    void start()
    {
        listener_ = std::make_unique<InputListenerWindows>(window_id_);
        listener_->start();
        // This only asks for capture; the switch takes effect during the next snapshot. Tests that
        // send input therefore take one snapshot first and throw it away.
        listener_->setCaptureEnabled(true);
    }

    void TearDown() override
    {
        // Some tests have already stopped or dropped the listener, hence both checks. It has to be
        // gone before the base class tears down the window it was created with.
        if (listener_ && listener_->isStarted())
            listener_->stop();
        listener_.reset();
        SdlInputTest::TearDown();
    }

    kr_input_state snapshot()
    {
        // Fetching the state also takes in the waiting events and restarts the counters, so two
        // calls in a row give different records. A test that needs several values must keep one
        // snapshot.
        kr_input_state state{};
        listener_->getInputState(&state);
        return state;
    }

    kr_input_devices devices() const
    {
        kr_input_devices record{};
        listener_->getInputDevices(&record);
        return record;
    }

    std::unique_ptr<InputListenerWindows> listener_;
};

TEST_F(InputListenerTest, DevicesAreFiledByKindAndListedInTheDeviceRecord)
{
    // Attached before start() so that the listener finds it, with enough buttons and axes for
    // every gamepad slot of the record.
    attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 20, 8, 1);
    start();
    // 0 and 10 are the keyboard and the mouse; joysticks count up from 20.
    EXPECT_EQ(listener_->deviceIds(), (std::vector<int>{0, 10, 20}));

    const kr_input_devices record = devices();
    EXPECT_EQ(record.keyboard, 1);
    EXPECT_EQ(record.mouse, 1);
    EXPECT_EQ(record.mouse_wheel, 1);
    const kr_gamepad_device& pad = record.gamepads[0];
    EXPECT_EQ(pad.present, 1);
    for (uint32_t button = 0; button < KR_INPUT_GAMEPAD_BUTTON_COUNT; ++button)
        EXPECT_EQ(pad.buttons[button], 1) << button;
    for (uint32_t axis = 0; axis < KR_INPUT_GAMEPAD_AXIS_COUNT; ++axis)
        EXPECT_EQ(pad.axes[axis], 1) << axis;
    EXPECT_EQ(pad.pov, 1);
    EXPECT_EQ(record.gamepads[1].present, 0);
}

TEST_F(InputListenerTest, KeysMouseAndWheelReachTheRecord)
{
    start();
    snapshot();  // capture switches on
    key(SDL_SCANCODE_RCTRL, true);
    // The first pair is the cursor position, the second the raw movement. They end in separate
    // fields: the raw 6 and -4 in mouse_dx and mouse_dy, the position in the accelerated pair.
    motion(410, 295, 6, -4);
    wheel(2);
    mouseButton(SDL_BUTTON_RIGHT, true);
    const kr_input_state state = snapshot();
    // Keys are filed by DirectInput scan code: right Ctrl is left Ctrl's 0x1D with the 0x80 bit of
    // the extended keys.
    EXPECT_EQ(state.key_states[0x9D], 1);
    EXPECT_EQ(state.key_transitions[0x9D], 1);
    EXPECT_EQ(state.mouse_dx, 6);
    EXPECT_EQ(state.mouse_dy, -4);
    EXPECT_EQ(state.mouse_accelerated_dx, 10);  // the cursor's distance from the centre (400, 300)
    EXPECT_EQ(state.mouse_accelerated_dy, -5);
    EXPECT_EQ(state.wheel_vertical, 2) << "two notches of 120";
    // SDL numbers the right button 3, while the record keeps it in slot 1.
    EXPECT_EQ(state.mouse_button_states[1], 1);

    const kr_input_state next = snapshot();  // counters start again, states stay
    EXPECT_EQ(next.key_transitions[0x9D], 0);
    EXPECT_EQ(next.key_states[0x9D], 1);
    EXPECT_EQ(next.mouse_dx, 0);
}

TEST_F(InputListenerTest, EventsFromWhileCaptureWasOffAreDropped)
{
    start();
    listener_->setCaptureEnabled(false);
    // Lets the switch to off take effect before any input is sent.
    snapshot();
    key(SDL_SCANCODE_A, true);
    motion(300, 200, 5, 5);
    EXPECT_EQ(snapshot().key_transitions[0x1E], 0);

    listener_->setCaptureEnabled(true);
    kr_input_state state = snapshot();
    // The first snapshot after switching on must not deliver what piled up before: neither the
    // press of A nor the movement of 5 may appear. The press of B further down then shows that
    // capture really works again.
    EXPECT_EQ(state.key_transitions[0x1E], 0);
    EXPECT_EQ(state.mouse_dx, 0);

    key(SDL_SCANCODE_B, true);
    state = snapshot();
    EXPECT_EQ(state.key_transitions[0x30], 1);
}

TEST_F(InputListenerTest, LockBitsAreRefreshedWhileCaptureIsOff)
{
    start();
    listener_->setCaptureEnabled(false);
    key(SDL_SCANCODE_CAPSLOCK, true, KMOD_CAPS | KMOD_NUM);
    const kr_input_state state = snapshot();
    // The lock bits come from the modifier state sent with the key event, which is why they arrive
    // although the Caps Lock key itself (0x3A) is not counted.
    EXPECT_EQ(state.lock_keys, KR_INPUT_LOCK_CAPS | KR_INPUT_LOCK_NUM);
    EXPECT_EQ(state.key_transitions[0x3A], 0);
}

// Key codes from 237 up are not passed on, though the record has a slot for 237; larger codes
// never reach the record's range check (no out-of-range warning).
TEST_F(InputListenerTest, KeyCodesFrom237UpAreNotPassedOn)
{
    start();
    snapshot();
    LogCapture log;
    for (const OIS::KeyCode code : {OIS::KeyCode(237), OIS::KeyCode(238), OIS::KeyCode(255)}) {
        // The callbacks are called directly, without going through SDL. They must return true even
        // for a code they ignore, since false tells OIS to stop delivering buffered events.
        EXPECT_TRUE(listener_->keyPressed(OIS::KeyEvent(nullptr, code, 0)));
        EXPECT_TRUE(listener_->keyReleased(OIS::KeyEvent(nullptr, code, 0)));
    }
    // 236 is the last code passed on. It is pressed but not released, giving one transition and a
    // held state; 237 was pressed and released and would show two transitions if it got through.
    EXPECT_TRUE(listener_->keyPressed(OIS::KeyEvent(nullptr, 236, 0)));
    const kr_input_state state = snapshot();
    EXPECT_EQ(state.key_transitions[236], 1);
    EXPECT_EQ(state.key_states[236], 1);
    EXPECT_EQ(state.key_transitions[237], 0);
    EXPECT_EQ(state.key_states[237], 0);
    log.flush();
    EXPECT_TRUE(log.matching("out of range").empty());
}

TEST_F(InputListenerTest, StartAndStopAreReportedOnce)
{
    // The capture has to exist before start(), or the success message would be missed.
    LogCapture log;
    start();
    listener_->start();
    listener_->stop();
    listener_->stop();
    log.flush();
    // The second start() and the second stop() each log one line and change nothing, so the
    // success message still appears once.
    EXPECT_EQ(log.matching("Already started").size(), 1u);
    EXPECT_EQ(log.matching("Input listener start successful").size(), 1u);
    EXPECT_EQ(log.matching("Not started").size(), 1u);
}

TEST_F(InputListenerTest, CaptureVerbosityComesFromTheSettings)
{
    // A value out of range falls back to 0 and is not cut to the nearest allowed one: "7" gives 0,
    // not 5.
    const struct {
        const char* text;
        int32_t verbosity;
    } cases[] = {{"5", 5}, {"7", 0}, {"abc", 0}, {"-1", 0}, {"3", 3}};
    for (const auto& test : cases) {
        // Set before the listener is created; each case builds a new one so that no verbosity
        // carries over.
        environment_system::instance()->set_override_string(KR_ENV_INPUTS_VERBOSE_CAPTURE, test.text);
        start();
        EXPECT_EQ(snapshot().verbosity, test.verbosity) << test.text;
        listener_->stop();
        listener_.reset();
    }
    // The override sits in a process-wide instance and would otherwise leak into later tests.
    environment_system::instance()->set_override_string(KR_ENV_INPUTS_VERBOSE_CAPTURE, "0");
}

TEST_F(InputListenerTest, ACursorOffsetAloneIsStillAMove)
{
    start();
    snapshot();
    motion(405, 300, 5, 0);
    motion(410, 300, -5, 0);  // raw movement back and forth, the cursor 10 right of the centre
    const kr_input_state state = snapshot();
    // The raw movements cancel out (5 - 5 = 0), but the last position is 410 - 400 = 10 from the
    // centre. A listener that looked only at the raw sum would lose this move.
    EXPECT_EQ(state.mouse_dx, 0);
    EXPECT_EQ(state.mouse_accelerated_dx, 10);
}

TEST_F(InputListenerTest, LockKeysTravelWithAKeyZeroTransition)
{
    start();
    snapshot();
    key(SDL_SCANCODE_NUMLOCKCLEAR, true, KMOD_NUM);
    // Uses up the transition of the Num Lock press, so that what follows comes from
    // resendLockKeys() alone.
    snapshot();
    listener_->resendLockKeys();
    const kr_input_state state = snapshot();
    // Two transitions are a press and a release of key 0. The key ends up released, and the lock
    // bits travel with the event.
    EXPECT_EQ(state.key_transitions[0], 2);
    EXPECT_EQ(state.key_states[0], 0);
    EXPECT_EQ(state.lock_keys, KR_INPUT_LOCK_NUM);
}

TEST_F(InputListenerTest, AFifthGamepadIsCapturedButReportsNothing)
{
    std::vector<SDL_Joystick*> pads;
    for (int index = 0; index < 5; ++index)
        pads.push_back(SDL_JoystickOpen(attachJoystick(SDL_JOYSTICK_TYPE_UNKNOWN, 4, 2, 0)));
    start();
    EXPECT_EQ(listener_->deviceIds(), (std::vector<int>{0, 10, 20, 21, 22, 23, 24}));
    snapshot();
    pumpJoysticks();
    snapshot();  // past SDL's first report of the axes
    // Button 1 is pressed on the fifth pad only and button 2 on the fourth. The fourth shows that
    // events do arrive; the loop below shows that the fifth pad's press does not land in another
    // pad's slot.
    SDL_JoystickSetVirtualButton(pads[4], 1, 1);
    SDL_JoystickSetVirtualButton(pads[3], 2, 1);
    pumpJoysticks();
    const kr_input_state state = snapshot();
    EXPECT_EQ(state.gamepads[3].button_states[2], 1);
    for (const kr_gamepad_state& gamepad : state.gamepads)
        EXPECT_EQ(gamepad.button_transitions[1], 0);
    // The listener goes first, while the joysticks it has been reading are still open.
    listener_->stop();
    listener_.reset();
    for (SDL_Joystick* pad : pads)
        SDL_JoystickClose(pad);
}

}  // namespace
