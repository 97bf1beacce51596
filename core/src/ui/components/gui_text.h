#pragma once
// Small text helpers over the platform functions, shared by every GUI part.
// Player thread only.

#include <string>

#include "kr_context.h"

class ResourceManager;

struct TextSize {
    int width = 0;
    int height = 0;
};

// Font resources of the client and the dpi and encoding name every GUI font is made with.
constexpr const char* kFontBold = "Roboto-Bold.ttf";
constexpr const char* kFontLight = "Roboto-Light.ttf";
constexpr const char* kFontBlack = "Roboto-Black.ttf";
constexpr const char* kFontRegular = "Roboto-Regular.ttf";
constexpr int kFontDpi = 96;
constexpr const char* kFontEncoding = "UTF-8";

// A font of the named resource at the pixel height; null (silently) when the resource is missing
// or the platform refuses the font.
kr_font* loadGuiFont(kr_context* context, ResourceManager& resources, const char* resource, int pixel_height);

// Measures the text. Mode 1 wraps at wrap_width; any other mode measures one unwrapped text.
// A failure (a null font) answers 0 x 0, so that layouts built on it collapse.
TextSize measureText(kr_context* context, const std::string& text, kr_font* font, int mode = 0,
                     int wrap_width = 0);

// The font's metrics; all 0 for a null font (the platform would read through the null).
kr_font_metrics fontMetrics(kr_font* font);

// The text in the text colour set last, laid out in the box.
void drawTextBox(kr_context* context, const std::string& text, kr_font* font, int x, int y, int width, int height,
                 int mode);
