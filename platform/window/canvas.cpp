/*
 * Draws through an SDL renderer made for one window. Frames go through a streaming texture that is
 * kept until the frame size changes. FreeType turns text into a white picture with the coverage as
 * alpha, which is kept as a texture until the text or the font changes and is tinted when copied.
 * Both textures belong to the renderer, so they must be destroyed before it. Without a renderer
 * the drawing calls do nothing, and what they draw reaches the window only through present.
 */
#include "window/canvas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <SDL2/SDL.h>

#include <algorithm>

#include "window/display_loss.h"

namespace kr_window {

// One FreeType face that renders a line of text into an ARGB buffer.
class TextFace {
public:
    // The bytes are copied because FreeType does not copy the data of a memory face. If setting
    // the size fails, face_ is cleared so that ready() is false; closing the library later frees
    // that face with it.
    TextFace(const uint8_t* data, size_t size, int pixel_height) : bytes_(data, data + size), height_(pixel_height)
    {
        if (FT_Init_FreeType(&library_) != 0)
            return;
        if (FT_New_Memory_Face(library_, bytes_.data(), static_cast<FT_Long>(bytes_.size()), 0, &face_) != 0 ||
            FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_height)) != 0)
            face_ = nullptr;
    }
    ~TextFace()
    {
        // Face before library: closing the library frees its faces, so the other order would free
        // this one twice. bytes_ is destroyed only after this body has run.
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    bool ready() const { return face_ != nullptr; }

    // Renders the text as white coverage in the alpha channel; width 0 when nothing is drawn.
    void render(const std::string& utf8, std::vector<uint32_t>& pixels, int& width, int& height)
    {
        // Call only when ready(): face_ is used unchecked.
        const std::vector<uint32_t> code_points = decode(utf8);
        // FreeType gives these metrics in 1/64 pixel, and the shift leaves whole pixels: 640 >> 6
        // is 10.
        const int ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
        height = height_ + 4;
        width = 0;
        // A first pass adds up the advances, because the buffer needs its width before a glyph can
        // be drawn. Characters that fail to load add nothing.
        for (const uint32_t code_point : code_points)
            if (FT_Load_Char(face_, code_point, FT_LOAD_DEFAULT) == 0)
                width += static_cast<int>(face_->glyph->advance.x >> 6);
        pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        int pen = 0;
        for (const uint32_t code_point : code_points) {
            if (FT_Load_Char(face_, code_point, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot glyph = face_->glyph;
            for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
                for (unsigned column = 0; column < glyph->bitmap.width; ++column) {
                    const int x = pen + glyph->bitmap_left + static_cast<int>(column);
                    const int y = ascent - glyph->bitmap_top + static_cast<int>(row);
                    // A glyph can reach left of its pen position, past its advance or beyond the
                    // rows; such pixels are cropped, not written outside the buffer.
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    const uint8_t coverage = glyph->bitmap.buffer[row * static_cast<unsigned>(glyph->bitmap.pitch) + column];
                    uint32_t& pixel = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                    // Neighbouring glyphs can overlap. The colour bits are all set in both values,
                    // so the maximum keeps the greater coverage; coverage 0x80 gives 0x80ffffff.
                    pixel = std::max(pixel, (uint32_t{coverage} << 24) | 0xffffffu);
                }
            pen += static_cast<int>(glyph->advance.x >> 6);
        }
    }

private:
    // Malformed bytes are skipped one at a time.
    static std::vector<uint32_t> decode(const std::string& utf8)
    {
        std::vector<uint32_t> code_points;
        size_t i = 0;
        while (i < utf8.size()) {
            const unsigned char lead = static_cast<unsigned char>(utf8[i]);
            // The high bits of the lead byte give the sequence length; a stray continuation byte
            // gives 0.
            const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 0;
            // A sequence cut off by the end of the string loses its lead byte here, then its
            // continuation bytes one by one.
            if (length == 0 || i + length > utf8.size()) {
                ++i;
                continue;
            }
            // The mask keeps the lead's payload bits, and each further byte adds six: for 0xc3
            // 0xa9, 0xc3 & 0x1f is 3, and (3 << 6) | 0x29 is 0xe9.
            uint32_t code_point = length == 1 ? lead : lead & (0x7fu >> length);
            for (size_t k = 1; k < length; ++k)
                code_point = (code_point << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3fu);
            code_points.push_back(code_point);
            i += length;
        }
        return code_points;
    }

    std::vector<uint8_t> bytes_;  // FreeType reads the face from here while it lives
    int height_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

Canvas::Canvas(const Window& window)
{
    if (!window.created())
        return;
    // Flags 0 leave the choice of driver to SDL; the software renderer is asked for only when that
    // fails.
    renderer_ = SDL_CreateRenderer(window.handle(), -1, 0);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window.handle(), -1, SDL_RENDERER_SOFTWARE);
}

Canvas::~Canvas()
{
    face_.reset();
    // The renderer's objects live on the display: once it is gone they are left as they are.
    if (display_lost())
        return;
    forget_text();
    if (frame_texture_)
        SDL_DestroyTexture(frame_texture_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
}

bool Canvas::set_font(const uint8_t* data, size_t size, int pixel_height)
{
    if (!data || size == 0)
        return false;
    // The kept texture was drawn with the old face and would be reused for equal text. From here
    // on the earlier font is gone, even if the new bytes turn out unusable.
    forget_text();
    face_ = std::make_unique<TextFace>(data, size, pixel_height);
    if (!face_->ready())
        face_.reset();
    return face_ != nullptr;
}

void Canvas::fill(const Rect& rectangle, uint32_t rgb)
{
    if (!renderer_)
        return;
    // The colour is 0xRRGGBB: 0x336699 is split into 0x33, 0x66 and 0x99, drawn opaque.
    SDL_SetRenderDrawColor(renderer_, (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff, 0xff);
    const SDL_Rect area{rectangle.x, rectangle.y, rectangle.width, rectangle.height};
    SDL_RenderFillRect(renderer_, &area);
}

bool Canvas::draw_frame(const Frame& frame, const Rect& target)
{
    if (!renderer_ || frame.width <= 0 || frame.height <= 0)
        return false;
    if (!frame_texture_ || texture_width_ != frame.width || texture_height_ != frame.height) {
        if (frame_texture_)
            SDL_DestroyTexture(frame_texture_);
        // SDL's RGB888 takes 32 bits a pixel, which is why the upload below has a pitch of width *
        // 4.
        frame_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                           frame.width, frame.height);
        texture_width_ = frame_texture_ ? frame.width : 0;
        texture_height_ = frame_texture_ ? frame.height : 0;
        if (!frame_texture_)
            return false;
    }
    SDL_UpdateTexture(frame_texture_, nullptr, frame.pixels.data(), frame.width * 4);
    const SDL_Rect area{target.x, target.y, target.width, target.height};
    return SDL_RenderCopy(renderer_, frame_texture_, nullptr, &area) == 0;
}

void Canvas::draw_text(int x, int y, const std::string& utf8, uint32_t rgb)
{
    if (!renderer_ || !face_)
        return;
    // The status line is drawn with every shown frame and rarely changes: rendering its glyphs
    // anew each time cost more than drawing the frame, so the last text stays a texture.
    if (!text_texture_ || text_ != utf8) {
        forget_text();
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        face_->render(utf8, pixels, width, height);
        // Text without any advance, such as an empty string, leaves text_texture_ null, so nothing
        // is drawn and the next call renders again.
        if (width <= 0)
            return;
        text_texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
        if (!text_texture_)
            return;
        SDL_UpdateTexture(text_texture_, nullptr, pixels.data(), width * 4);
        // Without blending the alpha would be ignored and the text would show as a filled box.
        SDL_SetTextureBlendMode(text_texture_, SDL_BLENDMODE_BLEND);
        text_ = utf8;
        text_width_ = width;
        text_height_ = height;
    }
    // Set on every call, outside the test above: the texture is white, so the modulation yields
    // rgb itself and a new colour needs no new glyphs.
    SDL_SetTextureColorMod(text_texture_, (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    const SDL_Rect area{x, y, text_width_, text_height_};
    SDL_RenderCopy(renderer_, text_texture_, nullptr, &area);
}

void Canvas::forget_text()
{
    if (text_texture_)
        SDL_DestroyTexture(text_texture_);
    text_texture_ = nullptr;
    text_.clear();
}

bool Canvas::read(Frame& frame)
{
    int width = 0;
    int height = 0;
    if (!renderer_ || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
        return false;
    // Four bytes a pixel: 640 x 480 needs 1,228,800 bytes.
    frame.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB888, frame.pixels.data(), width * 4) != 0)
        return false;
    // Set only after a successful read. After false the buffer may already have its new size while
    // these still hold the old one, so the frame must not be used.
    frame.width = width;
    frame.height = height;
    return true;
}

void Canvas::present()
{
    if (!renderer_)
        return;
    SDL_RenderPresent(renderer_);
    ++presents_;
}

}  // namespace kr_window
