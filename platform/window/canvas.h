#pragma once
// Drawing into a window: filled rectangles, a frame of X8R8G8B8 pixels scaled into a
// rectangle, and one line of text in a font given as TrueType bytes. Used for the main window's
// picture and status line. UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "window/frame_mailbox.h"
#include "window/window.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace kr_window {

class TextFace;

class Canvas {
public:
    explicit Canvas(const Window& window);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool created() const { return renderer_ != nullptr; }
    // The font for draw_text: TrueType or OpenType bytes (copied) at a pixel height.
    bool set_font(const uint8_t* data, size_t size, int pixel_height);

    void fill(const Rect& rectangle, uint32_t rgb);
    // False when it drew nothing (an empty frame, or no texture for it).
    bool draw_frame(const Frame& frame, const Rect& target);
    // The text's top-left corner at (x, y); UTF-8.
    void draw_text(int x, int y, const std::string& utf8, uint32_t rgb);
    // What was drawn since the last present, as X8R8G8B8 rows (a screenshot of the window);
    // call it before present. False when the renderer cannot read back.
    bool read(Frame& frame);
    void present();
    uint64_t present_count() const { return presents_; }

private:
    void forget_text();

    SDL_Renderer* renderer_ = nullptr;
    uint64_t presents_ = 0;
    SDL_Texture* frame_texture_ = nullptr;
    int texture_width_ = 0;
    int texture_height_ = 0;
    std::unique_ptr<TextFace> face_;
    SDL_Texture* text_texture_ = nullptr;  // the last text drawn, rendered with face_
    std::string text_;
    int text_width_ = 0;
    int text_height_ = 0;
};

}  // namespace kr_window
