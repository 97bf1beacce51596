/*
 * Builds a test picture whose planes are filled with one constant value, each row widened by the
 * padding; any other format leaves it without planes.
 */
#include "graphics_fakes.h"

TestPicture::TestPicture(int width, int height, int format, int padding)
{
    info.width = width;
    info.height = height;
    info.format = format;
    info.new_picture = 1;
    if (format == CSF_YUV420) {
        // Halves round up, so an odd last column or row keeps its chroma sample: width 5 gives 3.
        const int chroma_width = (width + 1) / 2, chroma_height = (height + 1) / 2;
        info.line_sizes[0] = width + padding;
        info.line_sizes[1] = chroma_width + padding;
        info.line_sizes[2] = chroma_width + padding;
        planes.emplace_back(size_t(info.line_sizes[0]) * size_t(height), 128);
        planes.emplace_back(size_t(info.line_sizes[1]) * size_t(chroma_height), 128);
        planes.emplace_back(size_t(info.line_sizes[2]) * size_t(chroma_height), 128);
    } else if (format == CSF_BGRA || format == CSF_RGBA) {
        info.line_sizes[0] = width * 4 + padding;
        planes.emplace_back(size_t(info.line_sizes[0]) * size_t(height), 0);
    }
}
