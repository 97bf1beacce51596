#pragma once
// The renderer-neutral half of the graphics context: drawing colours, the sprite batcher (one
// vertex and one index buffer into which every rectangle, sprite, triangle and glyph of a frame
// is written, drawn when full and when the frame is presented), fonts and text layout, and the
// stream-resolution watch of the video path. A renderer derives from it and supplies the
// device operations.
//
// Threads: player thread only, except stream_video_data and stream_resolution_is_changed, which
// the "Video decode service" thread calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "client/video/rendering/text_service.h"
#include "kr_context.h"
#include "client/video/decoding/abstract_video_decoder.h"

class AbstractSurface;
class AbstractVertexBuffer;

// The draw cache's vertex layout: position (z always 0), ARGB colour, texture coordinates.
struct GraphicsVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GraphicsVertex) == 24, "the vertex declaration expects 24-byte vertices");

// A run of consecutive quads or triangles on one surface (none for untextured quads).
struct DrawBatch {
    AbstractSurface* surface;
    uint32_t first_vertex;
    uint32_t vertex_count;
    uint32_t first_index;
    uint32_t index_count;
};

// A word of a text and the blanks after it: byte positions and whole-pixel widths.
struct TextWord {
    int start;
    int end;  // where the trailing blanks begin
    int width;
    int blank_width;
    bool line_break;  // the first blank after the word is CR or LF
};

// Reads the picture size announced by the sequence parameter sets of one access unit; 0 x 0
// when it has none. Decode thread.
class StreamPictureSizeReader {
public:
    virtual ~StreamPictureSizeReader() = default;
    virtual void read(const uint8_t* access_unit, uint32_t size, int* width, int* height) = 0;
};

class AbstractGraphicsContext {
public:
    static constexpr uint32_t kMaxVertices = 4096;
    static constexpr uint32_t kMaxIndices = 8192;

    virtual ~AbstractGraphicsContext();
    AbstractGraphicsContext(const AbstractGraphicsContext&) = delete;
    AbstractGraphicsContext& operator=(const AbstractGraphicsContext&) = delete;

    // The renderer's initialisation, then the draw cache, created and locked.
    bool Initialize();
    // Releases the draw cache and the renderer's objects.
    bool Shutdown();

    virtual bool IsReady() const { return true; }
    // Once per loop turn: false when nothing may be drawn this turn.
    virtual bool BeginFrame(bool render) = 0;
    // After a frame that rendered: flushes the batcher and presents.
    virtual bool Display() = 0;
    virtual void GetSize(int* width, int* height) const = 0;
    // An empty surface (no pixels yet), or null.
    virtual std::unique_ptr<AbstractSurface> CreateSurface() = 0;

    // Decoders the renderer can offer; none by default.
    virtual std::unique_ptr<abstract_video_decoder> create_software_decoder() { return nullptr; }
    virtual std::unique_ptr<abstract_video_decoder> create_hardware_decoder(int width, int height);
    // Decode thread: whether the device cannot take hardware-decoded pictures now.
    virtual bool is_device_lost() { return false; }
    // Decode thread: one access unit; true when a picture is ready.
    virtual bool stream_video_data(const uint8_t* data, uint32_t size) = 0;
    // Player thread: takes the waiting picture and draws it; false while a reset is pending.
    virtual bool draw_video(kr_video_draw_info* info) = 0;

    bool SetColor(uint32_t argb);
    bool SetTextColor(uint32_t argb);
    uint32_t color() const { return color_; }
    bool FillRect(int x, int y, int width, int height);
    void AddQuad(AbstractSurface* surface, int x, int y, int width, int height, float u, float v, float du, float dv,
                 uint32_t argb);
    void AddTriangle(AbstractSurface* surface, const int screen[6], const int texels[6], float inverse_width,
                     float inverse_height, uint32_t argb);
    void Flush();
    // Draws the batched quads now when some of them show the surface, so that a surface deleted
    // in the middle of a frame is never bound after its deletion.
    void DrawPendingOf(const AbstractSurface* surface);

    // Fonts and text (text is UTF-8, a length of -1 means zero-terminated).
    std::unique_ptr<kr_font> CreateFont(const uint8_t* data, uint32_t size, int height, int dpi, const char* name);
    bool MeasureText(const char* text, int length, kr_font* font, int* width, int* height, bool wrap);
    bool DrawText(const char* text, int length, kr_font* font, int x, int y);
    bool DrawTextBox(const char* text, int length, kr_font* font, int x, int y, int width, int height, int mode);

    // Decode thread: true when the access unit announces a picture size other than the last
    // one seen.
    bool stream_resolution_is_changed(const uint8_t* data, uint32_t size);

protected:
    AbstractGraphicsContext(std::unique_ptr<AbstractTextService> text_service,
                            std::unique_ptr<StreamPictureSizeReader> picture_size_reader);

    virtual bool InitializeContext() = 0;
    virtual bool ShutdownContext() = 0;
    virtual std::unique_ptr<AbstractVertexBuffer> CreateVertexBuffer() = 0;
    virtual void UnbindTexture() = 0;
    virtual bool DrawIndexed(uint32_t first_index, uint32_t index_count, uint32_t vertex_count,
                             uint32_t first_vertex) = 0;

    // stream_resolution_is_changed, except that the first access unit of the context's life
    // never counts as a change (its size is still stored).
    bool stream_resolution_changed_after_first(const uint8_t* data, uint32_t size);

    std::unique_ptr<AbstractTextService> text_service_;

private:
    void LockDrawCache();
    DrawBatch& BatchFor(AbstractSurface* surface, uint32_t vertices, uint32_t indices);

    void ExtractWords(std::vector<TextWord>& words, const char* text, int length, kr_font* font);
    void RenderWords(const std::vector<TextWord>& words, size_t first, size_t end, const char* text, int x, int y,
                     float extra, kr_font* font, bool shadow);
    void check_charinfo_vector(kr_font* font, int32_t code_point);
    int CharacterAdvance(kr_font* font, int32_t code_point);

    uint32_t color_ = 0xffffffff;
    uint32_t text_color_ = 0xffffffff;
    std::unique_ptr<AbstractVertexBuffer> draw_cache_;
    uint32_t vertex_count_ = 0;
    uint32_t index_count_ = 0;
    GraphicsVertex* vertices_ = nullptr;  // the locked draw cache; null while it is not locked
    uint16_t* indices_ = nullptr;
    std::vector<DrawBatch> batches_;
    std::vector<TextWord> words_;  // reused by the text calls, so text drawing is not reentrant

    std::unique_ptr<StreamPictureSizeReader> picture_size_reader_;
    int stream_width_ = 0;
    int stream_height_ = 0;
    bool first_access_unit_ = true;
};
