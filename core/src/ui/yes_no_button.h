#pragma once
// YesNoButton: two round choices, "yes" on the left and "no" on the right; "no" starts
// selected. A press inside a circle selects it; any press captures the mouse until the button
// is released, so that a press that misses both circles does not reach the widgets behind.
// Player thread only.

#include <string>

#include "ui/widget.h"

class YesNoButton final : public Widget {
public:
    static constexpr int kWidth = 144;
    static constexpr int kHeight = 57;
    // Relative to the widget's top left: where each circle is drawn, the centre of its hit
    // circle, and the point its caption is centred on.
    static constexpr int kYesCircleX = 0;
    static constexpr int kNoCircleX = 87;
    static constexpr int kYesCentreX = 28;
    static constexpr int kNoCentreX = 115;
    static constexpr int kCentreY = 28;
    static constexpr int kCaptionY = 31;
    // A point counts when its squared distance from a centre is below this (a radius of 28).
    static constexpr int kHitRadiusSquared = 784;

    explicit YesNoButton(PlayerGUI* owner);

    bool onMouseMove(int x, int y) override;
    bool onMouseDown(int button, int x, int y) override;
    bool onMouseUp(int button, int x, int y) override;
    void draw(kr_context* context) override;

    bool value() const { return value_; }

private:
    bool hits(int x, int y, int centre_x) const;
    void drawCaption(kr_context* context, const std::string& caption, int centre_x, bool selected);

    const std::string yes_caption_;
    const std::string no_caption_;
    bool value_ = false;
};
