/*
 * Draws one frame on a copy of the background: the bar's outline, then its fill, then the text.
 * Horizontal positions follow the picture's width, vertical ones are fixed around the bar's middle
 * line.
 */
#include "updater_picture.h"

#include "updater_canvas.h"

namespace {

constexpr uint32_t kFrameColour = 0xFF00000Au;
constexpr uint32_t kFillColour = 0xFF0C68BFu;
constexpr uint32_t kTextColour = 0xFF000000u;
constexpr int kBarMiddle = 200;
constexpr int kTextGap = 20;  // between the text's box and the bar's middle line

}  // namespace

RgbaImage draw_updater_picture(const RgbaImage& background, const ProgressSnapshot& progress, const TextRenderer* text)
{
    RgbaImage picture = background;
    const double c = picture.width;
    stroke_polygon(picture, {{120, 200}, {130, 190}, {c - 130, 190}, {c - 120, 200}, {c - 130, 210}, {130, 210}}, 1,
                   kFrameColour);
    if (progress.done_bytes != 0 && progress.total_bytes > 0) {
        // The outline spans width - 260 pixels, the inset's largest value. At width 500 and half
        // done, r is 120 and the fill's right tip lies at 500 - 123 - 120 = 257.
        const double r = progress_right_inset(progress.done_bytes, progress.total_bytes, picture.width - 260);
        fill_polygon(picture,
                     {{123, 200}, {131, 192}, {c - 132 - r, 192}, {c - 123 - r, 200}, {c - 132 - r, 208}, {131, 208}},
                     kFillColour);
    }
    if (text) {
        const TextRenderer::Extent extent = text->measure(progress.status_text);
        text->draw(picture, picture.width / 2 - extent.width / 2, kBarMiddle - extent.height - kTextGap,
                   progress.status_text, kTextColour);
    }
    return picture;
}
