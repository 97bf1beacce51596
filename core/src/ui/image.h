#pragma once
// Image: one frame of a sprite tile, stretched to the widget's size (the frame's own size
// unless changed). It draws from a copy of the tile, which holds no surface reference: the
// tile's owner keeps the surface alive while the image exists.
// Player thread only.

#include "resource/texture_tile.h"
#include "ui/widget.h"

class Image : public Widget {
public:
    Image(PlayerGUI* owner, const TextureTile& tile, int frame);

    void draw(kr_context* context) override;

    int frame() const { return frame_; }

private:
    TextureTile tile_;
    int frame_;
};
