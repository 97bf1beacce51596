#pragma once
// The decoder interface the graphics context drives. decode runs on the "Video decode service"
// thread; get_frame, get_frame_info, type and profile on the player thread. A decoder hands out
// only finished pictures, never the one being decoded.

#include <cstdint>

#include "kr_context.h"

class abstract_video_decoder {
public:
    using failure_callback = void (*)(int result);

    virtual ~abstract_video_decoder() = default;
    // One encoded access unit: 1 when a picture is ready, -1 on any failure.
    virtual int decode(const uint8_t* data, uint32_t size) = 0;
    virtual int type() const = 0;     // kr_decoder_type
    virtual int profile() const = 0;  // the low 8 bits of the codec profile, 0 without a codec
    // The newest picture's eight plane pointers (for CSF_DXVA2 pictures the first is the decoded
    // d3d9::Surface) and description; marks it as handed out. Answers the new-picture byte.
    virtual uint8_t get_frame(uint8_t* planes[8], kr_video_frame_info* info) = 0;
    // The newest picture's description; changes nothing.
    virtual void get_frame_info(kr_video_frame_info* info) = 0;
    virtual void set_failure_callback(failure_callback) {}
};
