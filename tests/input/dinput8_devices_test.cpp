// The DirectInput layer over SDL events: key codes, buffering and the cursor warp.

#include <gtest/gtest.h>

#include "dinput8/cursor_warp.h"
#include "dinput8/dinput8.h"
#include "dinput8/system_input.h"
#include "sdl_input_fixture.h"

using namespace dinput8;

namespace {

// Injects SDL key, motion and focus events and checks what the DirectInput-style layer hands back:
// buffered entries, result codes and the cursor position. Tests that need a focus-independent
// device get it from acquired(), inject events, then drain the buffer with read(), so a read
// returns just what arrived since the one before. Cursor tests run in two modes. With no poster
// set, SetCursorPos is followed directly by the motion report; with a poster installed, it only
// records a target and posts, and PerformCursorWarp makes the move.
class DirectInputDevicesTest : public SdlInputTest {
protected:
    void SetUp() override
    {
        SdlInputTest::SetUp();
        ASSERT_EQ(DirectInput8Create(&direct_input_), DI_OK);
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function that returns
    // void. The background level keeps input coming whatever window has the focus.
    std::unique_ptr<IDirectInputDevice8> acquired(const GUID& device, DataFormat format, DWORD buffer_size)
    {
        std::unique_ptr<IDirectInputDevice8> created;
        EXPECT_EQ(direct_input_->CreateDevice(device, &created), DI_OK);
        EXPECT_EQ(created->SetDataFormat(format), DI_OK);
        EXPECT_EQ(created->SetCooperativeLevel(window_id_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        DIPROPDWORD size;
        // Counted in entries, not bytes, and set before Acquire because DirectInput refuses a new
        // buffer size on an acquired device.
        size.dwData = buffer_size;
        EXPECT_EQ(created->SetProperty(DIPROP_BUFFERSIZE, size), DI_OK);
        EXPECT_EQ(created->Acquire(), DI_OK);
        return created;
    }

    // The count goes in as the capacity, 64, and comes back as the number of entries delivered, to
    // which the vector is then cut. Pass result when the code matters, as for overflow or lost
    // input.
    static std::vector<DIDEVICEOBJECTDATA> read(IDirectInputDevice8& device, HRESULT* result = nullptr)
    {
        std::vector<DIDEVICEOBJECTDATA> entries(64);
        DWORD count = static_cast<DWORD>(entries.size());
        const HRESULT answer = device.GetDeviceData(entries.data(), &count);
        if (result)
            *result = answer;
        entries.resize(count);
        return entries;
    }

    std::unique_ptr<IDirectInput8> direct_input_;
};

TEST_F(DirectInputDevicesTest, KeysArriveAsSetOneScanCodes)
{
    // Extended keys carry their base code with the high bit set: left Ctrl is 0x1D and right Ctrl
    // 0x1D + 0x80 = 0x9D. Right Shift is not one of them and has its own code, 0x36.
    const struct {
        SDL_Scancode scancode;
        DWORD key_code;
    } cases[] = {
        {SDL_SCANCODE_LCTRL, 0x1D},    {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_RETURN, 0x1C},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_LALT, 0x38},  {SDL_SCANCODE_RALT, 0xB8},
        {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F10, 0x44},   {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58},      {SDL_SCANCODE_UP, 0xC8},    {SDL_SCANCODE_DOWN, 0xD0},
        {SDL_SCANCODE_LEFT, 0xCB},     {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_A, 0x1E},
        {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_RSHIFT, 0x36},
    };
    auto keyboard = acquired(GUID_SysKeyboard, c_dfDIKeyboard, 64);
    for (const auto& test : cases) {
        key(test.scancode, true);
        key(test.scancode, false);
        const auto entries = read(*keyboard);
        // Exactly two, the press and the release, which also shows that the previous key left
        // nothing behind.
        ASSERT_EQ(entries.size(), 2u) << SDL_GetScancodeName(test.scancode);
        EXPECT_EQ(entries[0].dwOfs, test.key_code) << SDL_GetScancodeName(test.scancode);
        EXPECT_EQ(entries[0].dwData, 0x80u);
        EXPECT_EQ(entries[1].dwOfs, test.key_code);
        EXPECT_EQ(entries[1].dwData, 0u);
    }
}

TEST_F(DirectInputDevicesTest, TypematicRepeatsAreNotKeyTransitions)
{
    auto keyboard = acquired(GUID_SysKeyboard, c_dfDIKeyboard, 8);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_A;
    repeat.key.repeat = 1;
    key(SDL_SCANCODE_A, true);
    // Fed while the key is already down, so two key-down events leave a single entry.
    dinput8::FeedEvent(repeat);
    EXPECT_EQ(read(*keyboard).size(), 1u);
}

TEST_F(DirectInputDevicesTest, FullBufferDropsLaterEntriesAndReportsTheOverflow)
{
    auto keyboard = acquired(GUID_SysKeyboard, c_dfDIKeyboard, 2);
    // Down, up, down: the first two fill the buffer and the third is dropped.
    for (int index = 0; index < 3; ++index)
        key(SDL_SCANCODE_B, index % 2 == 0);
    HRESULT result = DI_OK;
    EXPECT_EQ(read(*keyboard, &result).size(), 2u);
    EXPECT_EQ(result, DI_BUFFEROVERFLOW);
    read(*keyboard, &result);
    EXPECT_EQ(result, DI_OK) << "the overflow is reported once";
}

TEST_F(DirectInputDevicesTest, TheWarpsOwnMotionIsNotMovementButMovesTheCursor)
{
    auto mouse = acquired(GUID_SysMouse, c_dfDIMouse2, 16);
    motion(420, 310, 20, 10);
    // One motion event with both axes changed gives two entries, one per axis.
    ASSERT_EQ(read(*mouse).size(), 2u);

    // SetCursorPos takes screen coordinates while SDL reports window ones, hence the added window
    // origin. The report that follows is 400 - 420 = -20 and 300 - 310 = -10.
    ASSERT_TRUE(SetCursorPos(kWindowX + 400, kWindowY + 300));
    motion(400, 300, -20, -10);  // what SDL reports for the warp
    EXPECT_TRUE(read(*mouse).empty());
    POINT cursor;
    ASSERT_TRUE(GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, kWindowX + 400);
    EXPECT_EQ(cursor.y, kWindowY + 300);

    motion(403, 300, 3, 0);  // the user's next movement counts again
    const auto entries = read(*mouse);
    // The Y axis did not change, so it gets no entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dwOfs, DIMOFS_X);
    // dwData is unsigned; the cast restores the sign of a relative movement.
    EXPECT_EQ(static_cast<int32_t>(entries[0].dwData), 3);
}

// As in the shell: SetCursorPos only posts, and the test calls PerformCursorWarp where the UI
// thread would take the post.
class PostedCursorWarpTest : public DirectInputDevicesTest {
protected:
    void SetUp() override
    {
        DirectInputDevicesTest::SetUp();
        SetCursorWarpPoster([this] {
            ++posts_;
            return post_accepted_;
        });
    }
    void TearDown() override
    {
        // The poster captures this fixture, so it must be removed before the fixture is destroyed.
        SetCursorWarpPoster(nullptr);
        DirectInputDevicesTest::TearDown();
    }

    // SDL's own position, relative to the window. It differs from cursor(), the layer's answer in
    // screen coordinates, while a move is still pending.
    static POINT sdlCursor()
    {
        POINT cursor;
        SDL_GetMouseState(&cursor.x, &cursor.y);
        return cursor;
    }
    static POINT cursor()
    {
        POINT cursor;
        EXPECT_TRUE(GetCursorPos(&cursor));
        return cursor;
    }

    // Counts refused posts too, since it goes up before the answer is returned.
    int posts_ = 0;
    bool post_accepted_ = true;
};

TEST_F(PostedCursorWarpTest, TheUiThreadPutsTheCursorOnTheLatestTargetAndItsReportIsNotMovement)
{
    auto mouse = acquired(GUID_SysMouse, c_dfDIMouse2, 16);
    motion(420, 310, 20, 10);
    read(*mouse);

    const POINT before = sdlCursor();
    ASSERT_TRUE(SetCursorPos(kWindowX + 10, kWindowY + 10));
    // The first post is still pending, so this call only replaces the target.
    ASSERT_TRUE(SetCursorPos(kWindowX + 380, kWindowY + 290));
    EXPECT_EQ(posts_, 1) << "one post carries every move made before the UI thread takes it";
    EXPECT_EQ(sdlCursor().x, before.x) << "moved on the asking thread";
    // A movement made before the move: it counts, but the cursor ends on the target all the same.
    motion(425, 312, 5, 2);
    // The layer already answers with the pending target, though SDL's cursor has not moved.
    EXPECT_EQ(cursor().x, kWindowX + 380);
    EXPECT_EQ(cursor().y, kWindowY + 290);
    EXPECT_EQ(read(*mouse).size(), 2u);

    PerformCursorWarp();
    EXPECT_EQ(sdlCursor().x, 380);
    EXPECT_EQ(sdlCursor().y, 290);
    motion(427, 313, 2, 1);      // made before the move, reported after it: still the user's
    // From 427, 313 to 380, 290 is -47, -23. Only the 2, 1 motion before it yields entries, one
    // per axis.
    motion(380, 290, -47, -23);  // SDL's report of the move
    EXPECT_EQ(read(*mouse).size(), 2u);
    EXPECT_EQ(cursor().x, kWindowX + 380);

    ASSERT_TRUE(SetCursorPos(kWindowX + 381, kWindowY + 290));
    EXPECT_EQ(posts_, 2) << "a move after the last one was made posts again";
}

TEST_F(PostedCursorWarpTest, AMoveIsNotMadeOnceTheFocusWentElsewhereAndARefusedPostIsAskedAgain)
{
    motion(420, 310, 20, 10);
    const POINT before = sdlCursor();
    ASSERT_TRUE(SetCursorPos(kWindowX + 350, kWindowY + 250));
    focus(window_id_, false);
    // Drops the pending move instead of keeping it for when the focus returns, so the next
    // SetCursorPos posts afresh.
    PerformCursorWarp();
    EXPECT_EQ(sdlCursor().x, before.x) << "the cursor belongs to the application with the focus";
    focus(window_id_, true);

    post_accepted_ = false;
    // Succeeds even though the post is refused, but the refusal must not count as pending, or the
    // next call would never post.
    ASSERT_TRUE(SetCursorPos(kWindowX + 350, kWindowY + 250));
    post_accepted_ = true;
    ASSERT_TRUE(SetCursorPos(kWindowX + 300, kWindowY + 200));
    // One post dropped for lack of focus, one refused, one accepted.
    EXPECT_EQ(posts_, 3);
    PerformCursorWarp();
    EXPECT_EQ(sdlCursor().x, 300);
    EXPECT_EQ(sdlCursor().y, 200);
}

TEST_F(DirectInputDevicesTest, ForegroundDeviceIsLostWithTheFocusAndRefusedUntilItReturns)
{
    std::unique_ptr<IDirectInputDevice8> keyboard;
    ASSERT_EQ(direct_input_->CreateDevice(GUID_SysKeyboard, &keyboard), DI_OK);
    ASSERT_EQ(keyboard->SetDataFormat(c_dfDIKeyboard), DI_OK);
    // Foreground level, unlike acquired(), ties the device to the window's focus.
    ASSERT_EQ(keyboard->SetCooperativeLevel(window_id_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);

    focus(window_id_, false);
    HRESULT result = DI_OK;
    read(*keyboard, &result);
    // The loss shows up at the next read, and Acquire keeps failing until the window has the focus
    // again.
    EXPECT_EQ(result, DIERR_INPUTLOST);
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);
    focus(window_id_, true);
    EXPECT_EQ(keyboard->Acquire(), DI_OK);
}

}  // namespace
