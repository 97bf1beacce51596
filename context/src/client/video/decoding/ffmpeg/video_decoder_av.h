#pragma once
// The codec library's H.264 decoder behind abstract_video_decoder: what the software decoder and
// the hardware-accelerated one share. It owns the codec context, the input packet and three
// picture slots; a concrete decoder sets up and opens the context in its initialize and runs
// decode_internal and publish in its decode.
//
// Picture slots: decoding writes into a slot that is neither the newest picture nor the one last
// handed out, so the player thread can draw from a picture while the next one is decoded. The
// slot indices and descriptions are guarded by slots_mutex_ (held for a few copies, never while
// decoding); the library frames of the newest and the handed-out slot are only read.
//
// Threads: as abstract_video_decoder. initialize, deinitialize, decode_internal and publish run
// on the decode thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "client/common/ffmpeg/av_holders.h"
#include "client/common/ffmpeg/av_input_packet.h"
#include "client/common/ffmpeg/ffmpeg_common.h"
#include "client/video/decoding/abstract_video_decoder.h"

// How the codec's slice threads are set up from the setting KR_VIDEO_SLICES (-1 automatic, 0 off,
// 1 to 16 threads) and the number of processors.
struct slice_threading {
    int thread_type;   // FF_THREAD_SLICE or 0
    int thread_count;  // 1 without threading: 0 would ask the library to choose by itself
};
slice_threading choose_slice_threading(int slices_setting, unsigned processor_count);

class video_decoder_av : public abstract_video_decoder {
public:
    static constexpr int kSlotCount = 3;

    ~video_decoder_av() override;
    video_decoder_av(const video_decoder_av&) = delete;
    video_decoder_av& operator=(const video_decoder_av&) = delete;

    int profile() const override;
    bool get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info) override;
    void get_frame_info(kr_video_frame_info* info) const override;

    // The slot the next picture is decoded into: the first that is neither shown nor latest.
    static int next_decode_slot(int shown, int latest);

protected:
    video_decoder_av();

    // Set up a codec context for the library's H.264 decoder (not opened); false, logged, when
    // something cannot be had. A concrete decoder returns at once when it is initialised, runs
    // this, completes and opens the context, and sets initialized_.
    virtual bool initialize();
    // Frees the codec context and releases the library set-up; initialized_ stays as it is.
    virtual bool deinitialize();

    // One decoded picture waiting to be published.
    struct decoded_picture {
        int slot = 0;
        kr_video_frame_info info{};
    };
    // Initialises when needed and decodes one unit into a free slot: kPictureReady with the
    // picture's size and line sizes (or format CSF_DXVA2 for a hardware picture) in *picture,
    // kDecodeFailed otherwise.
    int decode_internal(const uint8_t* data, uint32_t size, bool hardware, decoded_picture* picture);
    // Makes the decoded picture the newest one.
    void publish(const decoded_picture& picture);
    // The picture's planes as handed out; the software layout by default.
    virtual void fill_planes(const AVFrame& frame, uint8_t* planes[kr_video_plane_count]) const;

    AVCodecContext* codec_context() const { return codec_context_.get(); }
    const AVCodec* codec() const { return codec_; }
    // Replaces flags and flags2 by KR_VIDEO_CODEC_CONTEXT_FLAGS and ..._FLAGS2 when those are set.
    void apply_flag_settings();

    bool initialized_ = false;

private:
    // Declared first so that it goes last: the library set-up outlives the context.
    std::optional<ffmpeg_common> library_;
    const AVCodec* codec_ = nullptr;
    av_codec_context_ptr codec_context_;
    av_input_packet input_;
    // Allocated with the decoder and kept for its life, so the player thread never sees a slot
    // without its frame.
    av_frame_ptr frames_[kSlotCount];

    mutable std::mutex slots_mutex_;
    kr_video_frame_info infos_[kSlotCount]{};  // guarded by slots_mutex_
    int shown_slot_ = 0;                         // guarded by slots_mutex_
    int latest_slot_ = 1;                        // guarded by slots_mutex_
    std::atomic<int> profile_{0};                // written after each unit, read on the player thread
};
