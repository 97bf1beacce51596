/*
 * Loads the updater's pictures from its embedded resources and decodes them, so that a missing or
 * unreadable one never stops the program.
 */
#include "updater_artwork.h"

#include "helpers/resource.h"

namespace {

constexpr int kBackgroundWidth = 700;
constexpr int kBackgroundHeight = 438;

std::optional<RgbaImage> load_png_resource(const char* name)
{
    kr_resource* resource = kr_resource_load(nullptr, name);
    if (!resource)
        return std::nullopt;
    // The pixels are decoded into a buffer of their own, so the resource can be freed straight
    // after, whether or not decoding worked.
    std::optional<RgbaImage> image = decode_png(resource->data, resource->size);
    kr_resource_free(nullptr, &resource);
    return image;
}

}  // namespace

RgbaImage updater_background()
{
    std::optional<RgbaImage> image = load_png_resource("UpdaterBackground.png");
    // A background of any other size is replaced too, because callers are promised 700 x 438.
    if (image && image->width == kBackgroundWidth && image->height == kBackgroundHeight)
        return *image;
    return RgbaImage(kBackgroundWidth, kBackgroundHeight, 0xFFEEF2F8u);
}

std::vector<RgbaImage> updater_icons()
{
    std::vector<RgbaImage> icons;
    for (const char* name : {"UpdaterIcon16.png", "UpdaterIcon32.png", "UpdaterIcon48.png", "UpdaterIcon64.png",
                             "UpdaterIcon128.png"}) {
        // The result may be shorter than the list, or empty.
        if (std::optional<RgbaImage> icon = load_png_resource(name))
            icons.push_back(std::move(*icon));
    }
    return icons;
}
