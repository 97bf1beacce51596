/*
 * Takes its size from the tile once, at construction; draw reads position and size afresh, so
 * changes show.
 */
#include "ui/image.h"

Image::Image(PlayerGUI* owner, const TextureTile& tile, int frame) : Widget(owner), tile_(tile), frame_(frame)
{
    setSize(tile_.getFrameWidth(frame_), tile_.getFrameHeight(frame_));
}

void Image::draw(kr_context* context)
{
    kr_context_set_color(context, 0xffffffff);
    tile_.drawFrameStretched(context, x_, y_, width_, height_, frame_);
}
