#pragma once
// BackgroundWidget: a background picture centred at the top of the screen with the logo over
// it; the screen below the picture is black. The picture and the logo are Image widgets of
// their own (drawn after this one), owned by this widget. The state that shows the screen
// loads and releases the tiles.
// Player thread only.

#include <memory>
#include <string>

#include "resource/texture_tile.h"
#include "ui/widget.h"

class Image;

class BackgroundWidget : public Widget {
public:
    static constexpr const char* kLogoTile = "logo.txt";
    static constexpr int kLogoTop = 30;

    explicit BackgroundWidget(PlayerGUI* owner);
    ~BackgroundWidget() override;

    void load(kr_context* context, ResourceManager& resources, const std::string& background);
    // Also deletes the two images, which would otherwise draw from released surfaces.
    void release(kr_context* context, ResourceManager& resources);
    void draw(kr_context* context) override;

    Image* background() const { return background_image_.get(); }
    Image* logo() const { return logo_image_.get(); }

private:
    TextureTile background_;
    TextureTile logo_;
    std::unique_ptr<Image> background_image_;
    std::unique_ptr<Image> logo_image_;
};
