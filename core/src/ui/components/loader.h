#pragma once
// Loader: the full-screen loading screen (an animated sprite on black, the percent and a text)
// that the Player shows while a session is set up. The Player owns it and draws it itself.
// Player thread only.

#include <string>

#include "resource/texture_tile.h"
#include "ui/components/abstract_component.h"

class Loader : public AbstractComponent {
public:
    static constexpr const char* kAnimationTile = "loader.txt";
    static constexpr const char* kBackdropTile = "modal_bg.txt";
    static constexpr int kFontHeight = 16;

    void initialize(kr_context* context, ResourceManager& resources) override;
    void release(kr_context* context, ResourceManager& resources) override;
    // Ignored while the keep flag is set; otherwise forgets percent and text and turns off.
    void deactivate() override;
    void onUpdate(double dt) override;
    void draw(kr_context* context) override;

    // The percent only grows (and stays at most 100) until deactivation; the text is always taken.
    void setProgress(int percent, const std::string& text);
    // Set by the time and subscription states, so that their screen follows the loader without a
    // black gap.
    void setKeep(bool keep) { keep_ = keep; }

    int percent() const { return percent_; }
    const std::string& text() const { return text_; }
    bool keep() const { return keep_; }

private:
    TextureTile animation_;
    TextureTile backdrop_;
    int percent_ = 0;
    std::string text_;
    kr_font* font_ = nullptr;
    bool keep_ = false;
};

// The percent rule of the loader and the progress bar: a new percent counts only when it does
// not go back and stays at most 100.
int acceptedPercent(int current, int proposed);
