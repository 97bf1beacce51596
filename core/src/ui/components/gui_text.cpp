/*
 * Wraps the platform's font and text calls for the GUI parts, turning failures into a null font or
 * zero sizes instead of errors.
 */
#include "ui/components/gui_text.h"

#include "resource/resource_manager.h"

kr_font* loadGuiFont(kr_context* context, ResourceManager& resources, const char* resource, int pixel_height)
{
    kr_resource* data = resources.loadResource(context, resource);
    if (data == nullptr)
        return nullptr;
    kr_font* font = kr_context_create_font(context, data->data, data->size, pixel_height, kFontDpi, kFontEncoding);
    // Runs whether or not the font was made, so a refused font does not leak the resource.
    resources.free(context, data);
    return font;
}

TextSize measureText(kr_context* context, const std::string& text, kr_font* font, int mode, int wrap_width)
{
    TextSize size;
    // The width goes both ways: in mode 1 it carries the wrap limit in, and the measured width
    // comes back in it.
    size.width = mode == 1 ? wrap_width : 0;
    if (kr_context_measure_text(context, text.data(), static_cast<int>(text.size()), font, &size.width, &size.height,
                                mode) != KR_CONTEXT_OK)
        return TextSize{};
    return size;
}

kr_font_metrics fontMetrics(kr_font* font)
{
    kr_font_metrics metrics{};
    if (font != nullptr && kr_context_get_font_metrics(font, &metrics) != KR_CONTEXT_OK)
        metrics = kr_font_metrics{};
    return metrics;
}

void drawTextBox(kr_context* context, const std::string& text, kr_font* font, int x, int y, int width, int height,
                 int mode)
{
    kr_context_draw_text_box(context, text.data(), static_cast<int>(text.size()), font, x, y, width, height, mode);
}
