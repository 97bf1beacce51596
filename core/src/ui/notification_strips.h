#pragma once
// The queue of notification strips at the right edge of the screen: each strip slides in
// (1/8 s), stays (5 s) and slides out (1/4 s); the strips below then move up smoothly. A strip
// is made of "note.txt" segments, as many as its text and icon need, with an icon at its right.
// The PlayerGUI owns it and lends it the pictures and the font.
// Player thread only.

#include <deque>
#include <string>

#include "resource/texture_tile.h"

struct NotificationStrip {
    enum Phase { kAppearing = 1, kShown = 2, kLeaving = 3, kFinished = 4 };

    std::string text;  // UTF-8
    int phase = kAppearing;
    int offset = 0;  // from the top of the stack
    double progress = 0.0;
    int segments = 1;
    int text_width = 0;  // measured once, when queued
    int text_height = 0;
    int icon_type = 0;  // NotifyIconType; other values have no icon
    int overlap = 0;    // how far the last segment is pulled up over the one before
};

class NotificationStrips {
public:
    // The PlayerGUI's tiles; any may be missing (unloaded), which collapses the strips.
    struct Pictures {
        const TextureTile* note = nullptr;
        const TextureTile* keyboard = nullptr;
        const TextureTile* mouse = nullptr;
        const TextureTile* exclamation = nullptr;
        const TextureTile* badge_background = nullptr;
    };

    void bind(const Pictures& pictures, kr_font* font);
    // Queues a strip below the ones shown; measures its text once.
    void queue(kr_context* context, const std::string& text, int icon_type);
    void update(double dt);
    void draw(kr_context* context, int screen_width) const;
    void clear();

    const std::deque<NotificationStrip>& strips() const { return strips_; }
    int stackHeight() const { return stack_height_; }

private:
    const TextureTile* iconOf(int icon_type) const;
    int segmentStep() const;

    Pictures pictures_;
    kr_font* font_ = nullptr;
    std::deque<NotificationStrip> strips_;  // oldest first
    int stack_height_ = 0;
    double scroll_ = 0.0;
};
