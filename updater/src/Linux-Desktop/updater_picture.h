#pragma once
// The updater window's picture: the background, the hexagon progress bar and the status line
// centred above it. A pure function of its inputs; any thread.

#include "rgba_image.h"
#include "text_renderer.h"
#include "updater_progress.h"

// The status line's face and size: 12 points at the usual 96 dots per inch.
constexpr const char* kStatusFontFamily = "Tahoma";
constexpr int kStatusFontPixels = 16;

// Without a text renderer the status line is left out; everything else is drawn.
RgbaImage draw_updater_picture(const RgbaImage& background, const ProgressSnapshot& progress,
                               const TextRenderer* text);
