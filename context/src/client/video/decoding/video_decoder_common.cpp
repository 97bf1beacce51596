/*
 * Forwards each access unit to one current decoder and decides whether that is the software or the
 * hardware one. The decision rests on two pieces of state: stored_, the last software picture's
 * description, and decided_, which is cleared when that description changes or the device is lost.
 * While decided_ is set, a unit goes straight to the current decoder.
 */
#include "client/video/decoding/video_decoder_common.h"

#include "client/video/rendering/abstract_graphics_context.h"
#include "logger/logger.h"
#include "client/video/decoding/video_decoder_factory.h"

video_decoder_common::video_decoder_common(AbstractGraphicsContext* graphics_context, video_decoder_factory& decoders)
    : graphics_context_(graphics_context), decoders_(decoders)
{
}

video_decoder_common::~video_decoder_common() = default;

void video_decoder_common::replace_current(std::unique_ptr<abstract_video_decoder> decoder)
{
    // Replacing the pointer deletes the old decoder inside the lock, so the swap waits until the
    // player has finished with its picture.
    std::lock_guard<std::mutex> lock(picture_lock_);
    current_ = std::move(decoder);
}

int video_decoder_common::decode(const uint8_t* data, uint32_t size)
{
    if (!current_) {
        auto software = graphics_context_ ? graphics_context_->create_software_decoder() : nullptr;
        if (!software) {
            KR_LOG(KR_LOG_INFO,
                   "Creation of software decoder from mGraphicsContext failed. Use software decoding by default.");
            software = decoders_.create_software();
        }
        if (!software)
            return -1;
        replace_current(std::move(software));
    }
    if (current_->decode(data, size) <= 0) {
        if (!decided_)
            KR_LOG(KR_LOG_INFO, "Software decoder failed to decode(first frame).");
        return -1;
    }
    // The type is tested first so that hardware pictures are not compared with stored_, which
    // describes software pictures.
    if (current_->type() == KR_DECODER_SOFTWARE && software_picture_changed())
        decided_ = false;
    if (decided_)
        return 1;
    return choose_decoder(data, size);
}

// stored_ starts as zeros, so a first picture of 1280x720 counts as changed; the size message is
// left out then because there is no earlier size to report.
bool video_decoder_common::software_picture_changed()
{
    kr_video_frame_info info{};
    current_->get_frame_info(&info);
    if (info.width == stored_.width && info.height == stored_.height && info.format == stored_.format)
        return false;
    KR_LOG(KR_LOG_INFO, "Frame decoded by software: %u %u", unsigned(info.width), unsigned(info.height));
    if (stored_.width != 0)
        KR_LOG(KR_LOG_INFO, "New video stream size from %ux%u => %ux%u", unsigned(stored_.width),
               unsigned(stored_.height), unsigned(info.width), unsigned(info.height));
    stored_ = info;
    return true;
}

int video_decoder_common::choose_decoder(const uint8_t* data, uint32_t size)
{
    // Set before the attempts, so that each early return below settles on software instead of
    // trying hardware again at every unit.
    decided_ = true;
    if (stored_.format != CSF_YUV420) {
        KR_LOG(KR_LOG_INFO, "Color space not equal CSF_YUV420. Use software decoding");
        return 1;
    }
    if (!graphics_context_) {
        KR_LOG(KR_LOG_INFO, "There is not hardware decoder creation function. Use software decoding");
        return 1;
    }
    auto hardware = graphics_context_->create_hardware_decoder(stored_.width, stored_.height);
    if (!hardware) {
        KR_LOG(KR_LOG_INFO, "Hardware decoder is NULL. Use software decoding");
        return 1;
    }
    const int result = hardware->decode(data, size);
    if (result <= 0) {
        KR_LOG(KR_LOG_INFO, "Hardware decoder failed decode. Rollback to software decoding");
        hardware.reset();
        if (failure_callback_)
            failure_callback_(result);
        // The unit counts as failed although software had decoded it; current_ is still the
        // software decoder and takes the next unit.
        return -1;
    }
    if (graphics_context_->is_device_lost()) {
        KR_LOG(KR_LOG_INFO, "Device lost. Decoding failed. Device must be reset.");
        hardware.reset();
        replace_current(nullptr);
        // stored_ keeps its size, so an equal picture would not reopen the choice by itself. With
        // current_ null, the next unit starts again in software.
        decided_ = false;
        return -1;
    }
    replace_current(std::move(hardware));
    KR_LOG(KR_LOG_INFO, "Use hardware decoding");
    return 1;
}

int video_decoder_common::type() const
{
    return current_ ? current_->type() : KR_DECODER_NONE;
}

int video_decoder_common::profile() const
{
    return current_ ? current_->profile() : 0;
}

bool video_decoder_common::get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info)
{
    return current_ && current_->get_frame(planes, info);
}

void video_decoder_common::get_frame_info(kr_video_frame_info* info) const
{
    if (current_)
        current_->get_frame_info(info);
}
