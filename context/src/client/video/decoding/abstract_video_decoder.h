#pragma once
// What the graphics context asks of a video decoder: decode one access unit, then take the newest
// decoded picture as plane pointers plus its description.
//
// Threads: decode runs on the "Video decode service" thread; get_frame, get_frame_info, type,
// profile and set_failure_callback on the player thread. A decoder is created and destroyed on
// the player thread while the decode thread is not inside it (the graphics context arranges
// that).

#include <cstdint>

#include "kr_context.h"

constexpr int kr_video_plane_count = 8;

class abstract_video_decoder {
public:
    // Results of decode.
    static constexpr int kPictureReady = 1;
    static constexpr int kDecodeFailed = -1;

    using failure_callback = void (*)(int result);

    virtual ~abstract_video_decoder() = default;

    // Decodes one encoded access unit: kPictureReady when a new picture is ready, kDecodeFailed
    // on any failure (malformed input included; the decoder stays usable).
    virtual int decode(const uint8_t* data, uint32_t size) = 0;
    // kr_decoder_type of the implementation.
    virtual int type() const = 0;
    // The low 8 bits of the stream's codec profile; 0 before the first access unit.
    virtual int profile() const = 0;
    // Hands out the newest picture: its planes (kr_video_plane_count pointers) and description.
    // The planes stay valid and unchanged until the next get_frame. Returns the description's
    // new-picture flag: false when this picture was handed out already.
    virtual bool get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info) = 0;
    // The newest picture's description, without handing the picture out.
    virtual void get_frame_info(kr_video_frame_info* info) const = 0;
    // Only a decoder that switches between others keeps it; the plain decoders ignore it.
    virtual void set_failure_callback(failure_callback /*callback*/) {}
};
