#pragma once
// Widget: the base of every control of the in-player GUI: position, size, alignment against
// the screen, the command emitted when clicked, visibility, the press state, and the gamepad
// button and hot key that also trigger it. A widget registers with its PlayerGUI when it is
// constructed and leaves it when destroyed; whoever created it (the GUI, the modal message or a
// player state) owns and deletes it.
//
// A click is a left press and release on the same widget with the cursor inside at release.
// The click's command runs synchronously and may delete this very widget (closing a modal):
// nothing may touch the widget after onCommand returns.
// Player thread only.

#include <cstdint>

#include "kr_context.h"

class PlayerGUI;

class Widget {
public:
    enum HorizontalAlignment { kAlignNone = 0, kAlignLeft = 1, kAlignRight = 2, kAlignCentre = 3 };
    enum VerticalAlignment { kAlignTop = 1, kAlignBottom = 2, kAlignMiddle = 3 };
    static constexpr int kLeftButton = 0;

    explicit Widget(PlayerGUI* owner);
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    virtual int getWidth() const { return width_; }
    virtual int getHeight() const { return height_; }
    virtual void setX(int x) { x_ = x; }
    virtual void setY(int y) { y_ = y; }
    virtual bool contains(int x, int y) const;
    virtual void cancelPress();
    // Answers whether the cursor is over the widget.
    virtual bool onMouseMove(int x, int y);
    virtual bool onMouseDown(int button, int x, int y);
    virtual bool onMouseUp(int button, int x, int y);
    virtual void draw(kr_context* context);
    virtual void measure(kr_context* context);
    virtual void arrange(kr_context* context);
    virtual void update(double dt);
    virtual void onGamepadButton(int button);
    virtual void onHotKey(int key);

    // Measures, places the widget by its alignments and margins on a screen of that size, then
    // arranges its contents.
    void layout(int screen_width, int screen_height, kr_context* context);

    void setEnabled(bool enabled) { enabled_ = enabled; }
    void setVisible(bool visible) { visible_ = visible; }
    void setMargins(int left, int top, int right, int bottom);
    void setAlignment(int horizontal, int vertical);
    void setHorizontalAlignment(int horizontal) { horizontal_alignment_ = horizontal; }
    void setVerticalAlignment(int vertical) { vertical_alignment_ = vertical; }
    void setCommand(int command) { command_ = command; }
    void setSize(int width, int height);

    PlayerGUI* owner() const { return owner_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int command() const { return command_; }
    bool isVisible() const { return visible_; }
    bool isEnabled() const { return enabled_; }
    bool isPressedInside() const { return pressed_inside_; }
    bool isPressed() const { return pressed_; }
    int gamepadButton() const { return gamepad_button_; }
    int hotKey() const { return hot_key_; }
    int gamepadIconFrame() const { return gamepad_icon_frame_; }
    int keyboardIconFrame() const { return keyboard_icon_frame_; }
    int marginLeft() const { return margin_left_; }
    int marginTop() const { return margin_top_; }
    int marginRight() const { return margin_right_; }
    int marginBottom() const { return margin_bottom_; }

    // The number the owner gave the widget when it registered: unique for the GUI's lifetime,
    // so that input routing can tell a widget from a new one at a reused address.
    uint64_t serial() const { return serial_; }
    void setSerial(uint64_t serial) { serial_ = serial; }

protected:
    PlayerGUI* owner_;
    int horizontal_alignment_ = kAlignNone;
    int vertical_alignment_ = kAlignNone;
    int margin_left_ = 0;
    int margin_top_ = 0;
    int margin_right_ = 0;
    int margin_bottom_ = 0;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    int command_ = -1;
    bool visible_ = true;
    bool enabled_ = true;
    bool pressed_inside_ = false;
    bool pressed_ = false;
    int gamepad_button_ = -1;
    int hot_key_ = 0;
    int gamepad_icon_frame_ = -1;
    int keyboard_icon_frame_ = -1;

private:
    uint64_t serial_ = 0;
};
