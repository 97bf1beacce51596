#pragma once
// The updater's artwork, embedded in the program: the window background and the icon images.
// Any thread.

#include <vector>

#include "rgba_image.h"

// 700 x 438; a plain light picture of that size when the resource is missing.
RgbaImage updater_background();
// The icon in 16, 32, 48, 64 and 128 pixels square; the ones that cannot be read are left out.
std::vector<RgbaImage> updater_icons();
