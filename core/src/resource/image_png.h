#pragma once
// ImagePng: decodes PNG bytes into rows of pixels, top row first, 8 bits per channel: RGBA
// pictures (the atlases) and palette and grey pictures, which are expanded, give R, G, B, A bytes
// per pixel; RGB pictures give R, G, B. PNG bytes may come from the service
// (modal pictures), so decoding is bounded and never crashes on malformed data.
// One thread at a time (the player thread).

#include <cstddef>
#include <cstdint>
#include <memory>

class ImagePng {
public:
    // Pictures wider or higher than this, or with a pixel buffer above kMaxPixelBytes, are
    // refused before anything is allocated for them.
    static constexpr uint32_t kMaxSide = 4096;
    static constexpr size_t kMaxPixelBytes = size_t(kMaxSide) * kMaxSide * 4;

    ImagePng() = default;
    virtual ~ImagePng();
    ImagePng(const ImagePng&) = delete;
    ImagePng& operator=(const ImagePng&) = delete;

    // Reads the file and decodes it: 0 on success, 1 on any failure.
    virtual int load_image(const char* path);
    // 0 on success, 1 on any failure (the image is then empty).
    virtual int decode(const uint8_t* data, size_t size);
    virtual void release();

    virtual bool hasPixels() const;
    virtual uint32_t width() const;
    virtual uint32_t height() const;
    // CSF_RGBA for RGBA pixels, CSF_RGB24 for RGB pixels (the colour type after expansion).
    virtual int format() const;
    virtual uint8_t bitDepth() const;
    // Row bytes minus width x bit depth / 8.
    virtual size_t rowExtraBytes() const;
    virtual const uint8_t* pixels() const;
    // The buffer of height x row bytes and the table of row pointers; false when the memory is
    // not available.
    virtual bool allocate();
    // Releases both buffers and empties the image.
    virtual void free();
    virtual int formatFromColorType(int color_type) const;

    size_t rowBytes() const { return row_bytes_; }
    const uint8_t* row(uint32_t index) const { return index < height_ ? rows_[index] : nullptr; }

private:
    friend struct ImagePngReader;

    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int format_ = 0;
    uint8_t bit_depth_ = 0;
    size_t row_bytes_ = 0;
    std::unique_ptr<uint8_t*[]> rows_;
    std::unique_ptr<uint8_t[]> pixels_;
};
