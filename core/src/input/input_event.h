#pragma once
// One input event on its way to the game server, whichever device it comes from: its
// MessageType (CS_KEYBOARD_PRESS, CS_MOUSE_MOVE, CS_JOYSTICK_AXIS_MOVE, CS_CHANGE_LAYOUT ...),
// the device id and what the type needs. Both record formats of the input link are written
// from it.

#include <array>
#include <cstdint>

#include "network.pb.h"

struct InputEvent {
    static constexpr uint32_t kKeyboardDevice = 10;
    static constexpr uint32_t kMouseDevice = 0;
    static constexpr uint32_t kFirstGamepadDevice = 20;
    static constexpr size_t kLayoutLength = 8;

    uint32_t type = 0;
    uint32_t device = 0;
    uint64_t time = 0;  // microseconds
    uint32_t index = 0;  // key, button or axis ordinal; 0 for the hat
    int32_t value = 0;   // axis position or hat value
    uint8_t locks = 0;   // lock-key bits of a keyboard event
    // Mouse motion: dx, dy, wheel, accelerated dx, accelerated dy.
    std::array<int16_t, 5> motion{};
    // A keyboard layout text, zero-padded, not terminated when 8 long.
    std::array<char, kLayoutLength> layout{};

    static InputEvent key(bool press, uint32_t key, uint8_t locks, uint64_t time)
    {
        InputEvent e = of(press ? jx::network::protocol::CS_KEYBOARD_PRESS : jx::network::protocol::CS_KEYBOARD_RELEASE,
                          kKeyboardDevice, time);
        e.index = key;
        e.locks = locks;
        return e;
    }
    static InputEvent mouse_button(bool press, uint32_t button, uint64_t time)
    {
        InputEvent e = of(press ? jx::network::protocol::CS_MOUSE_PRESS : jx::network::protocol::CS_MOUSE_RELEASE,
                          kMouseDevice, time);
        e.index = button;
        return e;
    }
    static InputEvent mouse_move(const std::array<int16_t, 5>& motion, uint64_t time)
    {
        InputEvent e = of(jx::network::protocol::CS_MOUSE_MOVE, kMouseDevice, time);
        e.motion = motion;
        return e;
    }
    static InputEvent joystick_button(bool press, uint32_t device, uint32_t button, uint64_t time)
    {
        InputEvent e = of(press ? jx::network::protocol::CS_JOYSTICK_PRESS : jx::network::protocol::CS_JOYSTICK_RELEASE,
                          device, time);
        e.index = button;
        return e;
    }
    static InputEvent joystick_axis(uint32_t device, uint32_t ordinal, int32_t value, uint64_t time)
    {
        InputEvent e = of(jx::network::protocol::CS_JOYSTICK_AXIS_MOVE, device, time);
        e.index = ordinal;
        e.value = value;
        return e;
    }
    static InputEvent joystick_pov(uint32_t device, int32_t value, uint64_t time)
    {
        InputEvent e = of(jx::network::protocol::CS_JOYSTICK_POV, device, time);
        e.value = value;
        return e;
    }
    static InputEvent change_layout(const std::array<char, kLayoutLength>& layout)
    {
        InputEvent e = of(jx::network::protocol::CS_CHANGE_LAYOUT, 0, 0);
        e.layout = layout;
        return e;
    }

    bool is_keyboard() const { return is(jx::network::protocol::CS_KEYBOARD_PRESS, jx::network::protocol::CS_KEYBOARD_RELEASE); }
    bool is_mouse_button() const { return is(jx::network::protocol::CS_MOUSE_PRESS, jx::network::protocol::CS_MOUSE_RELEASE); }
    bool is_joystick_button() const
    {
        return is(jx::network::protocol::CS_JOYSTICK_PRESS, jx::network::protocol::CS_JOYSTICK_RELEASE);
    }
    bool is_joystick_value() const
    {
        return is(jx::network::protocol::CS_JOYSTICK_AXIS_MOVE, jx::network::protocol::CS_JOYSTICK_POV);
    }
    bool is_press() const
    {
        return type == jx::network::protocol::CS_KEYBOARD_PRESS || type == jx::network::protocol::CS_MOUSE_PRESS ||
               type == jx::network::protocol::CS_JOYSTICK_PRESS;
    }
    // The events the server times (every device event; not a layout change).
    bool is_timed_type() const
    {
        return (type >= jx::network::protocol::CS_MOUSE_PRESS && type <= jx::network::protocol::CS_MOUSE_SCROLL) ||
               is_keyboard() || is_joystick_button() || is_joystick_value();
    }

private:
    static InputEvent of(uint32_t type, uint32_t device, uint64_t time)
    {
        InputEvent e;
        e.type = type;
        e.device = device;
        e.time = time;
        return e;
    }
    bool is(uint32_t a, uint32_t b) const { return type == a || type == b; }
};
