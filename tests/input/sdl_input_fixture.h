#pragma once
// A headless SDL session for the input tests: the dummy video driver, one window of 801 by 600
// at (100, 50) that has the keyboard focus, and helpers that hand synthetic events to the
// DirectInput layer the way the shell's event loop does. Virtual joysticks stand in for pads.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "dinput8/event_feed.h"

class SdlInputTest : public ::testing::Test {
protected:
    static constexpr int kWindowX = 100, kWindowY = 50, kWindowWidth = 801, kWindowHeight = 600;

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The dummy driver gives no window the system focus; SDL would drop joystick input.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("input test", kWindowX, kWindowY, kWindowWidth, kWindowHeight, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        window_id_ = SDL_GetWindowID(window_);
        focus(window_id_, true);
    }

    // Derived fixtures free their devices first.
    void TearDown() override
    {
        // The layer's key state is the process's: leave every key up for the next test.
        for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode)
            key(static_cast<SDL_Scancode>(scancode), false);
        focus(window_id_, false);
        SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    static void focus(uint32_t window, bool gained)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window;
        event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
        dinput8::FeedEvent(event);
    }

    static void key(SDL_Scancode scancode, bool down, uint16_t modifiers = KMOD_NONE)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        dinput8::FeedEvent(event);
    }

    // A motion to (x, y) in the window's client area, rel being the distance moved.
    void motion(int x, int y, int xrel, int yrel) const
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window_id_;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.xrel = xrel;
        event.motion.yrel = yrel;
        dinput8::FeedEvent(event);
    }

    void mouseButton(uint8_t button, bool down) const
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = window_id_;
        event.button.button = button;
        dinput8::FeedEvent(event);
    }

    void wheel(int notches) const
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = window_id_;
        event.wheel.y = notches;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        dinput8::FeedEvent(event);
    }

    // A virtual joystick; SDL_Quit detaches it.
    int attachJoystick(SDL_JoystickType type, int buttons, int axes, int hats, uint16_t vendor = 0x1234,
                       uint16_t product = 0x5678, const char* name = "Virtual pad")
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = name;
        if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        return index;
    }

    // What SDL's event pump does in the shell: read the joysticks and hand their events on.
    static void pumpJoysticks()
    {
        SDL_JoystickUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event))
            dinput8::FeedEvent(event);
    }

    SDL_Window* window_ = nullptr;
    uint32_t window_id_ = 0;
};
