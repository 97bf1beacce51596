/*
 * Shows a picture and a logo through two Image widgets and paints only the uncovered strip itself.
 * load() fills the tiles first, because the images are built from them, and release() goes the
 * opposite way.
 */
#include "ui/background_widget.h"

#include "ui/image.h"
#include "ui/player_gui.h"

BackgroundWidget::BackgroundWidget(PlayerGUI* owner) : Widget(owner) {}

// Defined here because the header only declares Image, and unique_ptr needs the complete type to
// delete it.
BackgroundWidget::~BackgroundWidget() = default;

void BackgroundWidget::load(kr_context* context, ResourceManager& resources, const std::string& background)
{
    background_.load(context, resources, background);
    logo_.load(context, resources, kLogoTile);
    background_image_ = std::make_unique<Image>(owner_, background_, 0);
    background_image_->setAlignment(kAlignCentre, kAlignTop);
    logo_image_ = std::make_unique<Image>(owner_, logo_, 0);
    logo_image_->setHorizontalAlignment(kAlignCentre);
    logo_image_->setY(kLogoTop);
}

void BackgroundWidget::release(kr_context* context, ResourceManager& resources)
{
    // The images draw from copies of the tiles: they go before the surfaces do.
    background_image_.reset();
    logo_image_.reset();
    background_.release(context, resources);
    logo_.release(context, resources);
}

void BackgroundWidget::draw(kr_context* context)
{
    const int picture_height = background_.getFrameHeight();
    const int screen_height = owner_->screenHeight();
    // A picture 600 high on a screen 768 high leaves a strip 168 high, starting at y 600.
    if (picture_height < screen_height) {
        kr_context_set_color(context, 0xff000000);
        kr_context_fill_rect(context, 0, picture_height, owner_->screenWidth(), screen_height - picture_height);
    }
}
