#pragma once
// ui_tips_and_tricks: a panel near the bottom of the screen that rotates through six tips every
// 12 seconds while a modal message asks for it. It starts at a random tip, chosen once when it
// is initialised.
// Player thread only.

#include <functional>
#include <string>
#include <vector>

#include "resource/texture_tile.h"
#include "ui/components/abstract_component.h"
#include "ui/gui_texts.h"

class ui_tips_and_tricks : public AbstractComponent {
public:
    static constexpr const char* kTile = "tips-and-tricks.txt";
    static constexpr double kSecondsPerTip = 12.0;
    static constexpr int kPanelWidth = 380;

    // A text of the GUI's language table; read at initialize, so the tips keep the language
    // of that moment.
    using TextSource = std::function<std::string(GUIText id)>;
    // Any non-negative number; the first tip is it modulo the number of tips.
    using RandomSource = std::function<unsigned()>;

    struct Tip {
        int kind;  // 0 picture then text, 1 text then picture
        std::string header;
        std::string body;
        int frame;
    };

    // Without a random source the start is drawn from a generator seeded with the time.
    explicit ui_tips_and_tricks(TextSource texts, RandomSource random = RandomSource());

    void initialize(kr_context* context, ResourceManager& resources) override;
    void release(kr_context* context, ResourceManager& resources) override;
    void onUpdate(double dt) override;
    void draw(kr_context* context) override;

    int currentTip() const { return current_; }
    const std::vector<Tip>& tips() const { return tips_; }

private:
    TextSource texts_;
    RandomSource random_;
    kr_font* header_font_ = nullptr;
    kr_font* body_font_ = nullptr;
    TextureTile tile_;
    int current_ = 0;
    double time_on_tip_ = 0.0;
    std::vector<Tip> tips_;
};
