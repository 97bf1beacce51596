/*
 * Decodes H.264 access units with libavcodec into a small set of frame slots shared by the decode
 * thread and the player thread. decode_internal picks a slot that is neither shown nor newest and
 * fills it, publish makes it the newest, and get_frame marks the newest as shown and hands out its
 * planes. slots_mutex_ guards the slot indices and picture descriptions, but is not held while the
 * library decodes.
 */
#include "client/video/decoding/ffmpeg/video_decoder_av.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "environment_system/environment_system.h"
#include "logger/logger.h"

namespace {

// The stream is a live game picture: the library may guess and conceal rather than stop, and
// must hand out every picture at once (one picture per access unit).
constexpr int kWorkaroundBugs = FF_BUG_AUTODETECT | FF_BUG_TRUNCATED;
constexpr int kErrorConcealment = FF_EC_GUESS_MVS | FF_EC_DEBLOCK | FF_EC_FAVOR_INTER;
constexpr int kContextFlags = AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_OUTPUT_CORRUPT | AV_CODEC_FLAG_TRUNCATED;

// hardware_concurrency may return 0 when the count is unknown; that is taken as one processor.
unsigned processor_count()
{
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : count;
}

}  // namespace

// A negative setting means one slice thread per processor, a positive one is the thread count
// itself, and 0 turns threading off. On 8 processors, -1 gives 8 threads and 4 gives 4; on one
// processor, -1 gives {0, 1}.
slice_threading choose_slice_threading(int slices_setting, unsigned processor_count)
{
    if (slices_setting < 0 && processor_count > 1)
        return {FF_THREAD_SLICE, static_cast<int>(processor_count)};
    if (slices_setting > 0)
        return {FF_THREAD_SLICE, slices_setting};
    return {0, 1};
}

// Returns the lowest slot that is neither shown nor newest: shown 0 and latest 1 give 2, while 0
// and 0 give 1.
int video_decoder_av::next_decode_slot(int shown, int latest)
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (slot != shown && slot != latest)
            return slot;
    }
    return 0;  // not reached: two indices leave one of three free
}

// Allocation can fail here without notice; initialize checks the frames and reports it.
video_decoder_av::video_decoder_av()
{
    for (av_frame_ptr& frame : frames_)
        frame.reset(av_frame_alloc());
}

video_decoder_av::~video_decoder_av() = default;

bool video_decoder_av::initialize()
{
    KR_LOG(KR_LOG_INFO, "Codec begin initialization");
    library_.emplace();

    codec_ = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec_) {
        KR_LOG(KR_LOG_ERROR, "H264 decoder hasn't been found");
        library_.reset();
        return false;
    }
    if (codec_->capabilities & AV_CODEC_CAP_SLICE_THREADS)
        KR_LOG(KR_LOG_INFO, "H264 decoder supports sliced threads");

    codec_context_.reset(avcodec_alloc_context3(codec_));
    if (!codec_context_) {
        KR_LOG(KR_LOG_ERROR, "Codec context hasn't been allocated");
        codec_ = nullptr;
        library_.reset();
        return false;
    }

    // Slice threads decode the parts of one picture in parallel and add no picture of delay, as
    // frame threads would.
    const slice_threading threading =
        choose_slice_threading(environment_system::get_int(KR_ENV_VIDEO_SLICES), processor_count());
    // Thread settings take effect when the codec is opened, so they have to be in the context
    // before that.
    codec_context_->thread_type = threading.thread_type;
    codec_context_->thread_count = threading.thread_count;

    codec_context_->workaround_bugs = kWorkaroundBugs;
    codec_context_->err_recognition = 0;
    codec_context_->idct_algo = FF_IDCT_AUTO;
    codec_context_->error_concealment = kErrorConcealment;
    codec_context_->lowres = 0;
    codec_context_->flags = kContextFlags;

    bool frames_allocated = true;
    for (const av_frame_ptr& frame : frames_)
        frames_allocated = frames_allocated && frame;
    // The frames and the input packet belong to the object and stay; only what this call acquired
    // is undone, the context before the library.
    if (!frames_allocated || !input_.valid()) {
        KR_LOG(KR_LOG_ERROR, "AVFrame hasn't been allocated");
        codec_context_.reset();
        codec_ = nullptr;
        library_.reset();
        return false;
    }
    KR_LOG(KR_LOG_INFO, "Codec initialization successful");
    return true;
}

bool video_decoder_av::deinitialize()
{
    KR_LOG(KR_LOG_INFO, "Codec begin deinitialization");
    // The context is freed while library_ is still held, the reverse of the order in initialize.
    // The frames are left alone, so the last picture can still be handed out.
    codec_context_.reset();
    codec_ = nullptr;
    library_.reset();
    KR_LOG(KR_LOG_INFO, "Codec deinitialization successful");
    return true;
}

// Needs an existing codec context. A non-zero setting replaces the whole flag word, kContextFlags
// included, and a zero leaves the current flags in place.
void video_decoder_av::apply_flag_settings()
{
    environment_system* settings = environment_system::instance();
    if (const int flags = settings->int_value(KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS))
        codec_context_->flags = flags;
    if (const int flags2 = settings->int_value(KR_ENV_VIDEO_CODEC_CONTEXT_FLAGS2))
        codec_context_->flags2 = flags2;
    KR_LOG(KR_LOG_DEBUG, "mCodecContext->flags %d (0x%x), mCodecContext->flags2 %d (0x%x)", codec_context_->flags,
           static_cast<unsigned>(codec_context_->flags), codec_context_->flags2,
           static_cast<unsigned>(codec_context_->flags2));
}

// Decodes into a slot without publishing it: on kPictureReady the caller passes the picture to
// publish, and after a failure the slot simply remains available for the next unit.
int video_decoder_av::decode_internal(const uint8_t* data, uint32_t size, bool hardware, decoded_picture* picture)
{
    picture->slot = 0;
    initialize();
    if (!initialized_)
        return kDecodeFailed;

    AVPacket* packet = input_.assign(data, size);
    if (!packet) {
        // An empty unit included: the library would take it for the end of the stream and
        // refuse every later unit.
        KR_LOG(KR_LOG_ERROR, "Codec hasn't been decoded video");
        return kDecodeFailed;
    }

    {
        // The lock covers only the choice. get_frame can only move shown_slot_ to latest_slot_,
        // and neither is the chosen slot, so it stays unused by the player thread during the
        // decode.
        std::lock_guard<std::mutex> lock(slots_mutex_);
        picture->slot = next_decode_slot(shown_slot_, latest_slot_);
    }
    AVFrame* frame = frames_[picture->slot].get();
    AVCodecContext* context = codec_context_.get();

    const int sent = avcodec_send_packet(context, packet);
    // Refused input means the library still holds a picture of an earlier unit and took nothing
    // of this one: taking that picture out lets the next unit in again.
    const bool refused = sent == AVERROR(EAGAIN);
    // After any other send error there is nothing to fetch, and the error itself is carried on as
    // the result.
    const int received = sent >= 0 || refused ? avcodec_receive_frame(context, frame) : sent;
    // The mask removes the library's extra profile flags above the low byte: constrained baseline,
    // 578, becomes 66. The value is atomic because the player thread reads it without the lock.
    profile_.store(context->profile & 0xff, std::memory_order_relaxed);
    if (refused) {
        KR_LOG(KR_LOG_ERROR, "No frame could be decompressed, result avcodec_decode_video2 = 0");
        return kDecodeFailed;
    }
    // The library took the unit but needs more input before it can give a picture, which counts as
    // a failure here.
    if (received == AVERROR(EAGAIN)) {
        KR_LOG(KR_LOG_ERROR, "No frame could be decompressed, framesFinished = 0");
        return kDecodeFailed;
    }
    if (received < 0) {
        KR_LOG(KR_LOG_ERROR, "Codec hasn't been decoded video");
        return kDecodeFailed;
    }

    kr_video_frame_info& info = picture->info;
    // Clearing first leaves the line sizes at zero for hardware pictures, whose data is not in
    // plain memory planes.
    info = kr_video_frame_info{};
    info.width = context->width;
    info.height = context->height;
    if (hardware)
        info.format = CSF_DXVA2;
    else
        std::memcpy(info.line_sizes, frame->linesize, sizeof info.line_sizes);
    return kPictureReady;
}

// Description and index change under one lock, so the player thread never sees the new slot with
// an old description.
void video_decoder_av::publish(const decoded_picture& picture)
{
    std::lock_guard<std::mutex> lock(slots_mutex_);
    infos_[picture.slot] = picture.info;
    latest_slot_ = picture.slot;
}

// Relaxed order is enough, since the number stands alone and announces no other data.
int video_decoder_av::profile() const
{
    return profile_.load(std::memory_order_relaxed);
}

// Copies pointers, not pixels: the planes still belong to the frame in the slot.
void video_decoder_av::fill_planes(const AVFrame& frame, uint8_t* planes[kr_video_plane_count]) const
{
    static_assert(AV_NUM_DATA_POINTERS == kr_video_plane_count, "one plane pointer per library data pointer");
    for (int plane = 0; plane < kr_video_plane_count; ++plane)
        planes[plane] = frame.data[plane];
}

bool video_decoder_av::get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info)
{
    std::lock_guard<std::mutex> lock(slots_mutex_);
    *info = infos_[latest_slot_];
    // Must be worked out before the next line makes both indices equal; a second call without a
    // publish in between therefore reports false.
    info->new_picture = latest_slot_ != shown_slot_;
    // Marking the slot as shown keeps next_decode_slot away from it, so its planes stay unchanged
    // until a later get_frame moves on.
    shown_slot_ = latest_slot_;
    // A frame that was never allocated gives null planes, so the caller's array is filled in
    // either case.
    if (const AVFrame* frame = frames_[latest_slot_].get())
        fill_planes(*frame, planes);
    else
        std::fill(planes, planes + kr_video_plane_count, nullptr);
    return info->new_picture != 0;
}

void video_decoder_av::get_frame_info(kr_video_frame_info* info) const
{
    std::lock_guard<std::mutex> lock(slots_mutex_);
    *info = infos_[latest_slot_];
    // shown_slot_ is left alone, so a later get_frame still reports the picture as new.
    info->new_picture = latest_slot_ != shown_slot_;
}
