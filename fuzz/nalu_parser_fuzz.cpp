// Scans arbitrary bytes as an H.264 byte stream: offsets and lengths must stay inside the
// buffer, and parameter sets are read in place without reading past their end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kr_nalu_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static nalu_parser parser;
    nal_units_info info;
    parser.decode_nal_units(data, size, &info);
    if (info.first_offset < 0 || info.length < 0 || static_cast<size_t>(info.first_offset) + info.length > size)
        abort();
    if (parser.width() < 0 || parser.height() < 0)
        abort();
    return 0;
}
