/*
 * Passes one access unit to the parser and reports the width and height it then holds; empty input
 * gives 0 x 0.
 */
#include "client/platform_context/nal_picture_size_reader.h"

void NalPictureSizeReader::read(const uint8_t* access_unit, uint32_t size, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (!access_unit || size == 0)
        return;
    nal_units_info info;
    parser_.decode_nal_units(access_unit, size, &info);
    *width = parser_.width();
    *height = parser_.height();
}
