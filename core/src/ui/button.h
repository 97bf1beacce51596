#pragma once
// Buttons of the in-player GUI. Button: a 251 x 40 button with a caption and the hot-key icon
// of its command; ui_button_draft: the 190 x 50 button of the experiment offer, mouse only,
// with a fading frame; ButtonExt: a 303 x 40 button with two captions.
// Player thread only.

#include <string>

#include "ui/widget.h"

class Button : public Widget {
public:
    static constexpr int kWidth = 251;
    static constexpr int kHeight = 40;
    static constexpr int kIconWidth = 30;
    static constexpr int kIconHeight = 30;

    Button(PlayerGUI* owner, std::string caption, int command, int x, int y, int style);

    // The gamepad button, hot key and icon frames that go with the command id.
    void assignDefaultHotKey();
    void onGamepadButton(int button) override;
    void onHotKey(int key) override;
    void draw(kr_context* context) override;

    const std::string& caption() const { return caption_; }
    int style() const { return style_; }

protected:
    // Emits the command when the button is enabled and visible. May delete this button.
    void onActivate();
    bool isHovered() const;
    void drawHotkeyIcon(kr_context* context) const;

    std::string caption_;
    int style_;
};

class ui_button_draft : public Button {
public:
    static constexpr int kWidth = 190;
    static constexpr int kHeight = 50;

    ui_button_draft(PlayerGUI* owner, std::string caption, int command, int x, int y, int style);

    void setAlpha(uint8_t alpha) { alpha_ = alpha; }
    uint8_t alpha() const { return alpha_; }
    // The offer is answered with the mouse only.
    void onGamepadButton(int button) override;
    void onHotKey(int key) override;
    void draw(kr_context* context) override;

private:
    uint8_t alpha_ = 255;
};

class ButtonExt : public Button {
public:
    static constexpr int kWidth = 303;
    static constexpr int kHeight = 40;

    ButtonExt(PlayerGUI* owner, std::string caption, std::string second_caption, int command, int x, int y,
              int style);

    void draw(kr_context* context) override;

    const std::string& secondCaption() const { return second_caption_; }

private:
    std::string second_caption_;
};
