#pragma once
// The switching decoder: decodes in software first and, on the first picture of a stream that
// the software decoder delivers in planar 4:2:0, tries the hardware decoder on that very access
// unit; it keeps hardware decoding only when that succeeds and the device is usable. A new
// picture size or format from the software decoder starts the choice again.
//
// Threads: decode runs on the "Video decode service" thread and alone changes the current
// decoder, under the picture lock. The player thread takes pictures through the forwarding
// operations while it holds lock_picture(), so the decoder whose picture it uses is never
// deleted under it; outside that lock it calls them only while the decode thread is parked.

#include <memory>
#include <mutex>

#include "client/video/decoding/abstract_video_decoder.h"

class AbstractGraphicsContext;
class video_decoder_factory;

class video_decoder_common : public abstract_video_decoder {
public:
    video_decoder_common(AbstractGraphicsContext* graphics_context, video_decoder_factory& decoders);
    ~video_decoder_common() override;

    int decode(const uint8_t* data, uint32_t size) override;
    int type() const override;
    int profile() const override;
    bool get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info) override;
    void get_frame_info(kr_video_frame_info* info) const override;
    void set_failure_callback(failure_callback callback) override { failure_callback_ = callback; }

    // Player thread: held from taking a picture to the end of its upload.
    std::unique_lock<std::mutex> lock_picture() { return std::unique_lock<std::mutex>(picture_lock_); }

private:
    // Answers whether the software picture just decoded starts a new choice.
    bool software_picture_changed();
    int choose_decoder(const uint8_t* data, uint32_t size);
    void replace_current(std::unique_ptr<abstract_video_decoder> decoder);

    AbstractGraphicsContext* graphics_context_;
    video_decoder_factory& decoders_;
    std::unique_ptr<abstract_video_decoder> current_;
    bool decided_ = false;
    failure_callback failure_callback_ = nullptr;
    kr_video_frame_info stored_{};
    std::mutex picture_lock_;
};
