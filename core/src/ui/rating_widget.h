#pragma once
// RatingWidget: five stars, 48 pixels apart, for a rating of 0 (none chosen) to 5. While the
// cursor is over it the widget holds the mouse capture and shows the hovered count when that
// is higher than the chosen one; a click chooses the hovered count. Leaving releases the
// capture. Player thread only.

#include "ui/widget.h"

class RatingWidget final : public Widget {
public:
    static constexpr int kWidth = 230;
    static constexpr int kHeight = 38;
    static constexpr int kStarPitch = 48;
    static constexpr int kStars = 5;

    explicit RatingWidget(PlayerGUI* owner);

    bool onMouseMove(int x, int y) override;
    bool onMouseDown(int button, int x, int y) override;
    void draw(kr_context* context) override;

    int value() const { return value_; }
    bool isHovering() const { return hovering_; }
    int hover() const { return hover_; }
    // The number of stars drawn filled.
    int shownStars() const;

private:
    int value_ = 0;
    bool hovering_ = false;
    int hover_ = 1;
};
