#pragma once
// The resolution watch's reader of picture sizes over the client's H.264 NAL scanner: the size
// that the newest sequence parameter set of an access unit announces, 0 x 0 without one.
//
// Threads: the "Video decode service" thread, which alone calls read.

#include "client/video/rendering/abstract_graphics_context.h"
#include "kr_nalu_parser.h"

class NalPictureSizeReader : public StreamPictureSizeReader {
public:
    void read(const uint8_t* access_unit, uint32_t size, int* width, int* height) override;

private:
    nalu_parser parser_;
};
