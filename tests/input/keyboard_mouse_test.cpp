// Keyboard and mouse devices of the library over the SDL-fed DirectInput layer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dinput8/system_input.h"
#include "ois_keyboard.h"
#include "ois_mouse.h"
#include "sdl_input_fixture.h"
#include "win32/win32_input_manager.h"

namespace {

// Feeds synthetic key, motion, button and focus events into the DirectInput layer and checks what
// the OIS keyboard and mouse report when they are captured. Feeding alone reaches no listener:
// events wait in the layer until a test calls capture(), which runs the recording listeners, and
// the assertions then compare their lists with the expected calls. The fixture creates both
// devices in buffered mode with background, non-exclusive flags, so a test that needs foreground
// behaviour builds a second manager. Cursor position, focus and swapped buttons live in the layer
// rather than in the devices, so each test has to leave them as it found them.
struct KeyCall {
    bool pressed;
    OIS::KeyCode key;
    uint32_t modifiers;  // the keyboard's mask during the call
    bool operator==(const KeyCall& other) const
    {
        return pressed == other.pressed && key == other.key && modifiers == other.modifiers;
    }
};

class RecordingKeys final : public OIS::KeyListener {
public:
    bool keyPressed(const OIS::KeyEvent& event) override { return record(true, event); }
    bool keyReleased(const OIS::KeyEvent& event) override { return record(false, event); }

    std::vector<KeyCall> calls;
    // Compared with the list's length after the call is added, so 1 stops on the first call, and
    // clearing calls starts the count again.
    size_t stop_after = SIZE_MAX;  // answer false on this call

private:
    // Reads the mask from the device inside the callback, because by the time capture() returns
    // the keyboard may already have updated it.
    bool record(bool pressed, const OIS::KeyEvent& event)
    {
        calls.push_back({pressed, event.key, static_cast<OIS::Keyboard*>(event.device)->getModifiers()});
        return calls.size() != stop_after;
    }
};

struct MouseCall {
    enum Kind { Moved, Pressed, Released } kind;
    int button;
    OIS::MouseState state;
};

class RecordingMouse final : public OIS::MouseListener {
public:
    // A movement has no button, so -1 is recorded, which matches no button id.
    bool mouseMoved(const OIS::MouseEvent& event) override { return record(MouseCall::Moved, -1, event); }
    bool mousePressed(const OIS::MouseEvent& event, OIS::MouseButtonID button) override
    {
        return record(MouseCall::Pressed, button, event);
    }
    bool mouseReleased(const OIS::MouseEvent& event, OIS::MouseButtonID button) override
    {
        return record(MouseCall::Released, button, event);
    }
    std::vector<MouseCall> calls;

private:
    bool record(MouseCall::Kind kind, int button, const OIS::MouseEvent& event)
    {
        // The state is stored by value, so each entry keeps the position and buttons of its own
        // call after later captures.
        calls.push_back({kind, button, event.state});
        return true;
    }
};

class KeyboardMouseTest : public SdlInputTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates the window whose id goes into the parameters below and gives
        // it the focus.
        SdlInputTest::SetUp();
        // What the client's listener asks for.
        OIS::ParamList parameters = {{OIS::kParamWindow, std::to_string(window_id_)},
                                     {OIS::kParamKeyboardFlags, OIS::kFlagNonExclusive},
                                     {OIS::kParamKeyboardFlags, OIS::kFlagBackground},
                                     {OIS::kParamMouseFlags, OIS::kFlagNonExclusive},
                                     {OIS::kParamMouseFlags, OIS::kFlagBackground}};
        manager_.reset(OIS::InputManager::createInputSystem(parameters));
        keyboard_ = static_cast<OIS::Keyboard*>(manager_->createInputObject(OIS::OISKeyboard, true));
        keyboard_->setEventCallback(&keys_);
        mouse_ = static_cast<OIS::Mouse*>(manager_->createInputObject(OIS::OISMouse, true));
        mouse_->setEventCallback(&mouse_calls_);
    }

    // Undoes the button swap for the next test, then frees the devices while the window and SDL
    // still exist; the base class destroys both.
    void TearDown() override
    {
        dinput8::SwapMouseButton(0);
        manager_.reset();
        SdlInputTest::TearDown();
    }

    static void tap(SDL_Scancode scancode)
    {
        key(scancode, true);
        key(scancode, false);
    }

    // The position is in screen coordinates, so tests add the window's origin: client x 400 reads
    // as 100 + 400 = 500.
    static dinput8::POINT cursor()
    {
        dinput8::POINT point;
        EXPECT_TRUE(dinput8::GetCursorPos(&point));
        return point;
    }

    OIS::InputManagerPtr manager_;
    OIS::Keyboard* keyboard_ = nullptr;
    OIS::Mouse* mouse_ = nullptr;
    RecordingKeys keys_;
    RecordingMouse mouse_calls_;
};

// Listeners receive these DirectInput key codes, whereas the tests feed SDL scancodes; the layer
// translates between them.
constexpr OIS::KeyCode kA = 0x1E, kB = 0x30, kLeftShift = 0x2A, kLeftControl = 0x1D;

TEST_F(KeyboardMouseTest, SeventeenKeyEventsFitTheEighteenthLosesTheWholeBatch)
{
    // Even indexes press and odd ones release, so the 17 events end on a press and A is still held
    // afterwards.
    for (int index = 0; index < 17; ++index)
        key(SDL_SCANCODE_A, index % 2 == 0);
    keyboard_->capture();
    EXPECT_EQ(keys_.calls.size(), 17u);

    keys_.calls.clear();
    // Nine full press and release pairs, one event more than the batch that fitted.
    for (int index = 0; index < 18; ++index)
        key(SDL_SCANCODE_B, index % 2 == 0);
    keyboard_->capture();
    EXPECT_TRUE(keys_.calls.empty());
    EXPECT_FALSE(keyboard_->isKeyDown(kB));

    tap(SDL_SCANCODE_A);  // the next batch arrives again
    keyboard_->capture();
    EXPECT_EQ(keys_.calls.size(), 2u);
}

TEST_F(KeyboardMouseTest, ListenersSeeTheModifiersFromBeforeTheBatch)
{
    key(SDL_SCANCODE_LSHIFT, true);
    key(SDL_SCANCODE_A, true);
    keyboard_->capture();
    const std::vector<KeyCall> expected = {{true, kLeftShift, 0}, {true, kA, 0}};
    EXPECT_EQ(keys_.calls, expected);
    // The mask changes only once the batch is delivered, which is why A above was still seen with
    // 0 although Shift went down before it.
    EXPECT_EQ(keyboard_->getModifiers(), static_cast<uint32_t>(OIS::Keyboard::Shift));

    key(SDL_SCANCODE_LSHIFT, false);
    keyboard_->capture();
    EXPECT_EQ(keys_.calls.back().modifiers, static_cast<uint32_t>(OIS::Keyboard::Shift));
    EXPECT_EQ(keyboard_->getModifiers(), 0u);
}

TEST_F(KeyboardMouseTest, AListenerThatStopsLeavesTheRestOfTheBatchUnread)
{
    keys_.stop_after = 1;
    key(SDL_SCANCODE_LCTRL, true);
    key(SDL_SCANCODE_A, true);
    key(SDL_SCANCODE_B, true);
    keyboard_->capture();
    EXPECT_EQ(keys_.calls.size(), 1u);
    // The event that was refused still counts: Ctrl is down and in the mask, while A and B never
    // reach the key state.
    EXPECT_TRUE(keyboard_->isKeyDown(kLeftControl));
    EXPECT_FALSE(keyboard_->isKeyDown(kA));
    EXPECT_FALSE(keyboard_->isKeyDown(kB));
    EXPECT_EQ(keyboard_->getModifiers(), static_cast<uint32_t>(OIS::Keyboard::Ctrl));
}

TEST_F(KeyboardMouseTest, KeyNamesAndTheirFallback)
{
    EXPECT_EQ(keyboard_->getAsString(kA), "A");
    // Without a name the text is "Key_" and the code in signed decimal, which also covers negative
    // codes.
    EXPECT_EQ(keyboard_->getAsString(171), "Key_171");
    EXPECT_EQ(keyboard_->getAsString(-1), "Key_-1");
}

TEST_F(KeyboardMouseTest, KeysChangedWhileTheFocusWasAwayAreCaughtUpInKeyCodeOrder)
{
    // A foreground keyboard, as DirectInput's defaults give.
    keyboard_->setEventCallback(nullptr);
    // From here keyboard_ points to a destroyed device, so the rest of the test uses only the
    // local one.
    manager_->destroyInputObject(keyboard_);
    OIS::ParamList parameters = {{OIS::kParamWindow, std::to_string(window_id_)}};
    OIS::InputManagerPtr manager(OIS::InputManager::createInputSystem(parameters));
    auto* keyboard = static_cast<OIS::Keyboard*>(manager->createInputObject(OIS::OISKeyboard, true));
    keyboard->setEventCallback(&keys_);

    key(SDL_SCANCODE_B, true);
    keyboard->capture();
    focus(window_id_, false);
    key(SDL_SCANCODE_B, false);
    key(SDL_SCANCODE_A, true);
    keyboard->capture();  // lost, and the focus is elsewhere: re-acquiring is refused
    focus(window_id_, true);
    keyboard->capture();  // acquired again
    keyboard->capture();  // the catch-up
    // B's release was fed before A's press, but the catch-up goes by key code, so A (0x1E) comes
    // before B (0x30).
    const std::vector<KeyCall> expected = {{true, kB, 0}, {true, kA, 0}, {false, kB, 0}};
    EXPECT_EQ(keys_.calls, expected);
    keyboard->capture();
    EXPECT_EQ(keys_.calls.size(), 3u) << "the catch-up runs once";
}

TEST_F(KeyboardMouseTest, SwappedButtonsReportThePhysicalLeftAsButtonOne)
{
    dinput8::SwapMouseButton(1);
    mouseButton(SDL_BUTTON_LEFT, true);
    mouseButton(SDL_BUTTON_RIGHT, true);
    mouse_->capture();
    ASSERT_EQ(mouse_calls_.calls.size(), 2u);
    // The first call comes from the physical left button, pressed first. With both held the mask
    // is 0x3 whichever way they are mapped.
    EXPECT_EQ(mouse_calls_.calls[0].button, OIS::MB_Right);
    EXPECT_EQ(mouse_calls_.calls[1].button, OIS::MB_Left);
    EXPECT_EQ(mouse_->getMouseState().buttons, 0x3);
}

TEST_F(KeyboardMouseTest, MovementIsMeasuredFromTheCentreAndTheCursorGoesBack)
{
    motion(410, 290, 7, -2);
    mouse_->capture();
    ASSERT_EQ(mouse_calls_.calls.size(), 1u);
    const OIS::MouseState& state = mouse_calls_.calls[0].state;
    // The relative values are the distances fed in, while the offsets come from the cursor's
    // place: 410 - 400 = 10 and 290 - 300 = -10.
    EXPECT_EQ(state.X.rel, 7);
    EXPECT_EQ(state.Y.rel, -2);
    // A client area 801 wide has its centre at 400.
    EXPECT_EQ(state.X.centreOffset, 10);
    EXPECT_EQ(state.Y.centreOffset, -10);
    EXPECT_EQ(cursor().x, kWindowX + 400);
    EXPECT_EQ(cursor().y, kWindowY + 300);

    motion(400, 300, -10, 10);  // SDL's report of that warp
    mouse_->capture();
    EXPECT_EQ(mouse_calls_.calls.size(), 1u) << "the warp is not the user's movement";
}

TEST_F(KeyboardMouseTest, ButtonsAloneNeitherMoveNorRecentre)
{
    // This first capture sends the cursor back to the centre, so the next motion has to place it
    // off centre again.
    motion(410, 290, 1, 1);
    mouse_->capture();
    motion(420, 280, 0, 0);  // where the cursor stands now; no movement entries
    mouse_calls_.calls.clear();
    mouseButton(SDL_BUTTON_MIDDLE, true);
    mouseButton(SDL_BUTTON_MIDDLE, false);
    mouse_->capture();
    ASSERT_EQ(mouse_calls_.calls.size(), 2u);
    EXPECT_EQ(mouse_calls_.calls[0].kind, MouseCall::Pressed);
    EXPECT_EQ(mouse_calls_.calls[0].button, OIS::MB_Middle);
    // Still at 420; a recentring would have put it at 400.
    EXPECT_EQ(cursor().x, kWindowX + 420);
}

TEST_F(KeyboardMouseTest, TheCursorStaysWhileAnotherWindowIsInTheForeground)
{
    focus(window_id_, false);
    // No such window exists; the id only has to differ from the test window's for the layer to see
    // the foreground elsewhere.
    focus(window_id_ + 1000, true);
    motion(410, 290, 5, 5);
    mouse_->capture();
    // The background flag lets the movement through, but without the foreground there is no offset
    // from the centre and no warp back.
    ASSERT_EQ(mouse_calls_.calls.size(), 1u);
    EXPECT_EQ(mouse_calls_.calls[0].state.X.centreOffset, 0);
    EXPECT_EQ(mouse_calls_.calls[0].state.Y.centreOffset, 0);
    EXPECT_EQ(cursor().x, kWindowX + 410);
    // The base TearDown takes the focus only from the test's own window, so the made-up one must
    // give it up here.
    focus(window_id_ + 1000, false);
}

}  // namespace
