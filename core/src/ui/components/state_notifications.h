#pragma once
// The state notifications: small notes at the top right of the screen ("Low network quality",
// "Low perfomance"). Their shown flags start off; the player core switches them.
// Player thread only.

#include <map>
#include <memory>
#include <string>

#include "resource/texture_tile.h"

class UiBaseNotification {
public:
    virtual ~UiBaseNotification() = default;

protected:
    int text_width_ = 0;
    int text_height_ = 0;
    int piece_count_ = 0;
    std::string text_;
};

class UiSimpleNotification : public UiBaseNotification {
public:
    enum IconKind { kNoIcon = 0, kNetworkIcon = 1, kPerformanceIcon = 2 };
    static constexpr const char* kNoteTile = "state-note.txt";    // whole, left end, right end, middle
    static constexpr const char* kIconTile = "state-icons.txt";

    // The font is borrowed from the PlayerGUI.
    UiSimpleNotification(std::string text, int icon_kind, kr_font* font);

    void load(kr_context* context, ResourceManager& resources);
    void release(kr_context* context, ResourceManager& resources);
    // Measures the text once and fits the number of middle pieces to it.
    void measure(kr_context* context);
    int width() const;
    int noteHeight() const;
    void draw(kr_context* context, int x, int y) const;

    void setShown(bool shown) { shown_ = shown; }
    bool isShown() const { return shown_; }
    int pieceCount() const { return piece_count_; }

private:
    int iconFrame() const;
    int middleCount() const { return piece_count_ - 2; }

    int icon_kind_;
    bool shown_ = false;
    TextureTile note_;
    TextureTile icons_;
    kr_font* font_;
    uint8_t alpha_ = 255;
};

class StateNotifications {
public:
    enum Key { kNetworkQuality = 1, kPerformance = 2 };

    // Creates both notes with the texts of this moment (a later language change keeps them).
    void build(kr_context* context, ResourceManager& resources, kr_font* font, const std::string& network_text,
               const std::string& performance_text);
    void release(kr_context* context, ResourceManager& resources);
    // The shown notes in key order, right-aligned 12 pixels from the edge, from y0 + 8 down.
    void draw(kr_context* context, int screen_width, int y0) const;

    // Null for an unknown key.
    UiSimpleNotification* find(int key);

private:
    std::map<int, std::unique_ptr<UiSimpleNotification>> notifications_;
};
