#pragma once
// GuiProgressBar: a progress frame with a moving stripe, the percent and a text under it. The
// PlayerGUI owns it; a modal message shows it through the placeholder widget UiFake, which
// switches it on and marks it embedded for as long as it lives.
// Player thread only.

#include <string>

#include "resource/texture_tile.h"
#include "ui/components/abstract_component.h"

class GuiProgressBar : public AbstractComponent {
public:
    static constexpr const char* kTile = "progress-bar.txt";  // frame 0 the frame, 1 the stripe
    static constexpr int kFontHeight = 11;
    static constexpr int kTextGap = 25;  // between the frame and the text under it

    void initialize(kr_context* context, ResourceManager& resources) override;
    void release(kr_context* context, ResourceManager& resources) override;
    // Moves the stripe one pixel per call.
    void onUpdate(double dt) override;
    void draw(kr_context* context) override;

    // The percent as for the Loader; the text is always taken and the size computed again at
    // the next draw.
    void setProgress(int percent, const std::string& text);
    void clear();
    void setShowPercent(bool show) { show_percent_ = show; }
    void setEmbedded(bool embedded) { embedded_ = embedded; }
    void setX(int x) { x_ = x; }
    void setY(int y) { y_ = y; }

    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int percent() const { return percent_; }
    const std::string& text() const { return text_; }
    int stripeOffset() const { return stripe_offset_; }
    bool isEmbedded() const { return embedded_; }
    bool sizeChanged() const { return size_changed_; }
    bool showPercent() const { return show_percent_; }

private:
    void computeSize(kr_context* context);

    kr_font* font_ = nullptr;
    TextureTile tile_;
    std::string text_;
    int x_ = 0;
    int y_ = 0;
    int width_ = 0;
    int height_ = 0;
    int percent_ = 0;
    int stripe_offset_ = 0;
    double fill_scale_ = 0.0;  // stripe pixels per percent
    bool embedded_ = false;
    bool size_dirty_ = false;
    bool size_changed_ = false;
    bool show_percent_ = true;
};
