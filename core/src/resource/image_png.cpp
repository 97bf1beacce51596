#include "resource/image_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "kr_context.h"
#include "logger/logger.h"

namespace {

constexpr size_t kSignatureSize = 8;
// load_image reads the file in at most this many reads.
constexpr int kMaxFileReads = 10;

struct MemorySource {
    const uint8_t* cursor;
    size_t remaining;
};

// libpng calls these from C frames and leaves them through png_longjmp: nothing in them may
// own a resource or have a destructor.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message)
{
    KR_LOG(KR_LOG_DEBUG, "PNG decoding failed: %s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp message)
{
    KR_LOG(KR_LOG_DEBUG, "PNG decoding warning: %s", message);
}

void read_from_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->remaining)
        png_error(png, "the PNG data ends early");
    std::memcpy(out, source->cursor, length);
    source->cursor += length;
    source->remaining -= length;
}

// Surfaces take 8-bit RGBA. 16-bit channels are brought down to 8 bits, and palette, grey and
// RGB pictures are expanded to RGBA (opaque where the picture has no transparency) so that the
// format they are labelled with describes their bytes and a surface accepts them.
void expand_to_surface_layout(png_structp png, png_infop info)
{
    const int color_type = png_get_color_type(png, info);
    png_set_strip_16(png);
    if (color_type == PNG_COLOR_TYPE_RGB_ALPHA)
        return;
    if (color_type == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    } else if (color_type != PNG_COLOR_TYPE_RGB) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    else if ((color_type & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
}

}  // namespace

// Runs every libpng call of a decode under one setjmp. A libpng error jumps back here, over
// libpng's own frames and the callbacks above only; the buffers it may have allocated belong
// to the image and are freed by the caller.
struct ImagePngReader {
    static bool read(png_structp png, png_infop info, ImagePng& image, MemorySource* source)
    {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_set_read_fn(png, source, read_from_memory);
        png_set_sig_bytes(png, static_cast<int>(kSignatureSize));
        png_set_user_limits(png, ImagePng::kMaxSide, ImagePng::kMaxSide);
        png_read_info(png, info);

        expand_to_surface_layout(png, info);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);

        image.width_ = png_get_image_width(png, info);
        image.height_ = png_get_image_height(png, info);
        image.bit_depth_ = png_get_bit_depth(png, info);
        image.row_bytes_ = png_get_rowbytes(png, info);
        image.format_ = image.formatFromColorType(png_get_color_type(png, info));
        if (!image.allocate())
            return false;
        png_read_image(png, image.rows_.get());
        png_read_end(png, nullptr);
        return true;
    }
};

ImagePng::~ImagePng() = default;

int ImagePng::load_image(const char* path)
{
    std::printf("load_image: loading image %s\n", path);
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return 1;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 1;
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (!buffer) {
        std::fclose(file);
        return 1;
    }
    size_t filled = 0;
    for (int read = 0; read < kMaxFileReads && filled < size_t(size); ++read)
        filled += std::fread(buffer.get() + filled, 1, size_t(size) - filled, file);
    std::fclose(file);
    return decode(buffer.get(), filled);
}

int ImagePng::decode(const uint8_t* data, size_t size)
{
    free();
    if (data == nullptr || size < kSignatureSize || png_sig_cmp(data, 0, kSignatureSize) != 0)
        return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (png == nullptr)
        return 1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return 1;
    }
    MemorySource source{data + kSignatureSize, size - kSignatureSize};
    const bool decoded = ImagePngReader::read(png, info, *this, &source);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!decoded) {
        free();
        return 1;
    }
    return 0;
}

void ImagePng::release()
{
    free();
}

bool ImagePng::hasPixels() const
{
    return pixels_ != nullptr;
}

uint32_t ImagePng::width() const
{
    return width_;
}

uint32_t ImagePng::height() const
{
    return height_;
}

int ImagePng::format() const
{
    return format_;
}

uint8_t ImagePng::bitDepth() const
{
    return bit_depth_;
}

size_t ImagePng::rowExtraBytes() const
{
    return row_bytes_ - size_t(width_) * bit_depth_ / 8;
}

const uint8_t* ImagePng::pixels() const
{
    return pixels_.get();
}

bool ImagePng::allocate()
{
    if (width_ == 0 || height_ == 0 || row_bytes_ == 0 || row_bytes_ > kMaxPixelBytes / height_)
        return false;
    const size_t size = row_bytes_ * height_;
    pixels_.reset(new (std::nothrow) uint8_t[size]);
    rows_.reset(new (std::nothrow) uint8_t*[height_]);
    if (!pixels_ || !rows_) {
        free();
        return false;
    }
    for (uint32_t row = 0; row < height_; ++row)
        rows_[row] = pixels_.get() + size_t(row) * row_bytes_;
    return true;
}

void ImagePng::free()
{
    pixels_.reset();
    rows_.reset();
    width_ = 0;
    height_ = 0;
    format_ = 0;
    bit_depth_ = 0;
    row_bytes_ = 0;
}

int ImagePng::formatFromColorType(int color_type) const
{
    return color_type == PNG_COLOR_TYPE_RGB_ALPHA ? CSF_RGBA : CSF_RGB24;
}
