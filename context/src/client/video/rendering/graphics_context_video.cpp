// The video path of the Direct3D 9 graphics context: decoder choice and rebuilds, the hand-over
// with the decode thread, the video surface and its stretch into the back buffer.

#include <algorithm>

extern "C" {
#include <libswscale/swscale.h>
}

#include "client/video/rendering/graphics_context_directx.h"
#include "logger/logger.h"
#include "media_timeline/frame_timeline.h"
#include "client/video/decoding/abstract_video_decoder.h"
#include "client/video/decoding/video_decoder_common.h"
#include "client/video/decoding/video_decoder_factory.h"

using namespace d3d9;

namespace {

// An access unit whose decoder throws is retried once after the decoder is rebuilt; a second
// exception drops it, so a decoder that always throws cannot hold the decode thread.
constexpr int kDecodeAttempts = 2;

// Black in the video surface's YUV layout (A, Y, U, V bytes).
constexpr uint32_t kVideoSurfaceBlack = 0x00008080;

AVPixelFormat PictureFormat(int32_t format)
{
    switch (format) {
    case CSF_RGB24:
        return AV_PIX_FMT_RGB24;
    case CSF_RGBA:
        return AV_PIX_FMT_RGBA;
    case CSF_BGR24:
        return AV_PIX_FMT_BGR24;
    case CSF_BGRA:
        return AV_PIX_FMT_BGRA;
    case CSF_YUV420:
        return AV_PIX_FMT_YUV420P;
    case CSF_YUV422:
        return AV_PIX_FMT_YUV422P;
    case CSF_YUYV422:
        return AV_PIX_FMT_YUYV422;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// What the upload writes into the locked video surface.
AVPixelFormat VideoSurfacePixelFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_YV12:
        return AV_PIX_FMT_YUV420P;
    case D3DFMT_YUY2:
        return AV_PIX_FMT_YUYV422;
    default:
        return AV_PIX_FMT_BGR0;
    }
}

}  // namespace

RECT FitVideoRect(uint32_t picture_width, uint32_t picture_height, int client_width, int client_height)
{
    const float ratio = std::max(float(picture_height) / float(picture_width), 0.01f);
    // Pictures of the usual wide formats fill the window even when that scales them up.
    const bool wide_picture =
        picture_width >= 1280 && picture_height >= 720 && ratio >= 0.55625f && ratio <= 0.63125f;
    const bool fitted = int64_t(picture_width) > client_width || int64_t(picture_height) > client_height || wide_picture;
    int width = int(picture_width), height = int(picture_height);
    if (fitted) {
        width = client_width;
        height = int(float(client_width) * ratio + 0.5f);
        if (height > client_height) {
            height = client_height;
            width = int(float(client_height) / ratio);
        }
    }
    const int left = (client_width - width) / 2;
    const int top = (client_height - height) / 2;
    return {left, top, left + width, top + height};
}

bool GraphicsContextDirectX::DecoderIsSoftware() const
{
    return decoder_ && decoder_->type() == KR_DECODER_SOFTWARE;
}

void GraphicsContextDirectX::ReleaseVideoSurface()
{
    if (video_surface_ == software_video_surface_.get())
        video_surface_ = nullptr;
    software_video_surface_.reset();
}

void GraphicsContextDirectX::create_decoder()
{
    const bool hardware_allowed = dxva2_loaded_ && !software_only_;
    KR_LOG(KR_LOG_INFO, "Creating decoder: %s", hardware_allowed ? "VideoDecoderCommon" : "VideoDecoderH264(Software)");
    const bool was_hardware = decoder_ && decoder_->type() == KR_DECODER_DXVA2;
    switching_decoder_ = nullptr;
    decoder_.reset();
    if (was_hardware)
        video_surface_ = nullptr;  // it was one of that decoder's surfaces
    if (platform_.decoders) {
        if (hardware_allowed) {
            auto switching = std::make_unique<video_decoder_common>(this, *platform_.decoders);
            switching_decoder_ = switching.get();
            decoder_ = std::move(switching);
        } else {
            decoder_ = platform_.decoders->create_software();
        }
    }
    picture_ready_ = false;
}

void GraphicsContextDirectX::SoftwareSurfaceSize(uint32_t* width, uint32_t* height) const
{
    // Scaling runs in YUV: an RGB surface takes the picture as it is and the stretch scales it.
    const bool yuv_surface = video_surface_format_ != D3DFMT_X8R8G8B8;
    const RECT destination = FitVideoRect(picture_width_, picture_height_, client_width_, client_height_);
    if (yuv_surface && destination.right > destination.left && destination.bottom > destination.top) {
        *width = uint32_t(destination.right - destination.left);
        *height = uint32_t(destination.bottom - destination.top);
    } else {
        *width = picture_width_;
        *height = picture_height_;
    }
}

bool GraphicsContextDirectX::create_video_surface_for_soft()
{
    if (picture_width_ == 0 || picture_height_ == 0)
        return true;
    uint32_t width = 0, height = 0;
    SoftwareSurfaceSize(&width, &height);
    const HRESULT result = device_->CreateOffscreenPlainSurface(width, height, video_surface_format_, D3DPOOL_DEFAULT,
                                                                &software_video_surface_);
    if (FAILED(result)) {
        KR_LOG(KR_LOG_DEBUG, "GraphicsContextDirectX failed to create video surface %ux%u %s. Result: %d", width,
               height, "YUY2/RGB", ErrorCode(result));
        return false;
    }
    video_surface_ = software_video_surface_.get();
    device_->ColorFill(video_surface_, nullptr, kVideoSurfaceBlack);
    return true;
}

bool GraphicsContextDirectX::stream_video_data(const uint8_t* data, uint32_t size)
{
    for (int attempt = 1;; ++attempt) {
        if (need_reset_) {
            picture_ready_ = false;
            return false;
        }
        if (stream_resolution_changed_after_first(data, size))
            reinitialize(false);
        // Inside the decoder from here on: the player thread's own rebuild waits for the flag to
        // clear. It is raised before the pending flags are read, and the player thread raises
        // its pending flag before it reads this one, so one of the two always sees the other.
        DecoderUse use(in_decoder_);
        // A rebuild the player thread has not done yet: the decoder is not ours to touch.
        if (reinit_pending_ || decoder_rebuild_pending_ || need_reset_ || !decoder_)
            return false;
        try {
            const int result = decoder_->decode(data, size);
            last_decode_threw_ = false;
            picture_ready_ = result > 0;
            return result > 0;
        } catch (...) {
            use.release();
            KR_LOG(KR_LOG_ERROR, "Unknown exception. Reinitialize decoder");
            if (last_decode_threw_)
                software_only_ = true;
            last_decode_threw_ = true;
            reinitialize(false);
            if (attempt == kDecodeAttempts)
                return false;
        }
    }
}

bool GraphicsContextDirectX::RebuildPendingDecoder()
{
    if (!reinit_pending_)
        return true;
    if (!WaitUntil([this] { return DecodeThreadOutsideDecoder(); }, platform_.reset_wait))
        return false;  // the next frame tries again
    RebuildDecoder();
    reinit_pending_ = false;
    return true;
}

void GraphicsContextDirectX::RebuildDecoder()
{
    if (DecoderIsSoftware())
        ReleaseVideoSurface();
    video_surface_ = nullptr;
    picture_ready_ = false;
    create_decoder();
}

bool GraphicsContextDirectX::WaitForRebuild(const std::atomic<bool>& pending, const char* what)
{
    KR_LOG(KR_LOG_INFO, "Wait on %s!", what);
    // Bounded: until the player thread rebuilds, every access unit is dropped untouched.
    const bool rebuilt = WaitUntil([&pending] { return !pending; }, platform_.rebuild_wait);
    if (!rebuilt)
        KR_LOG(KR_LOG_WARNING, "Decoder rebuild is still pending; access units are dropped until it is done");
    KR_LOG(KR_LOG_INFO, "Wait is over on %s!", what);
    return rebuilt;
}

void GraphicsContextDirectX::reinitialize(bool synchronously)
{
    KR_LOG(KR_LOG_INFO, "Reinitialize, synchronously = %d", int(synchronously));
    if (synchronously) {
        // The player thread's own request: the decode thread may be inside the decoder right
        // now, so the decoder goes only once it is out; until then the rebuild stays pending
        // and no new access unit enters the decoder.
        reinit_pending_ = true;
        RebuildPendingDecoder();
        return;
    }
    reinit_pending_ = true;
    picture_ready_ = false;
    WaitForRebuild(reinit_pending_, "reinitialize");
}

bool GraphicsContextDirectX::reset_decoder(bool software_only)
{
    KR_LOG(KR_LOG_INFO, "Reset decoder. Use only software decoder = %d", int(software_only));
    software_only_ = software_only;
    decoder_rebuild_pending_ = true;
    return WaitForRebuild(decoder_rebuild_pending_, "reset_decoder");
}

bool GraphicsContextDirectX::draw_video(kr_video_draw_info* info)
{
    if (need_reset_)
        return false;
    kr_media::frame_timeline* const timeline = kr_media::active_frame_timeline();
    const uint64_t taken_ns = timeline ? kr_media::frame_timeline::now_ns() : 0;
    bool new_picture = false;
    {
        std::unique_lock<std::mutex> lock;
        if (switching_decoder_)
            lock = switching_decoder_->lock_picture();
        // One reading: the picture taken is the picture uploaded.
        const bool picture_ready = picture_ready_ && decoder_;
        new_picture = picture_ready && TakePicture(info);
        if (picture_ready && DecoderIsSoftware())
            upload_software_picture();
    }
    draw_video_surface();
    if (timeline && new_picture)
        timeline->picture_converted(taken_ns);
    return true;
}

bool GraphicsContextDirectX::TakePicture(kr_video_draw_info* info)
{
    kr_video_frame_info frame{};
    std::fill(std::begin(picture_planes_), std::end(picture_planes_), nullptr);
    decoder_->get_frame(picture_planes_, &frame);
    if (info)
        *info = {frame.width, frame.height, decoder_->type(), decoder_->profile(), frame.new_picture};
    // The rows of every picture are read with its own line sizes, even at an unchanged size.
    std::copy(std::begin(frame.line_sizes), std::end(frame.line_sizes), picture_line_sizes_);
    const bool software = DecoderIsSoftware();
    if (uint32_t(frame.width) != picture_width_ || uint32_t(frame.height) != picture_height_ ||
        frame.format != picture_format_) {
        picture_width_ = uint32_t(std::max(frame.width, 0));
        picture_height_ = uint32_t(std::max(frame.height, 0));
        picture_format_ = frame.format;
        if (software) {
            ReleaseVideoSurface();
            create_video_surface_for_soft();
        }
    }
    if (decoder_->type() == KR_DECODER_DXVA2) {
        // The decoded surface belongs to the hardware decoder; it is shown, never released here.
        video_surface_ = reinterpret_cast<Surface*>(picture_planes_[0]);
        picture_planes_[0] = nullptr;
    } else if (video_surface_ && surface_rebuild_pending_) {
        KR_LOG(KR_LOG_INFO, "Recreate surface, because software decoder");
        ReleaseVideoSurface();
        create_video_surface_for_soft();
    } else if (!video_surface_) {
        create_video_surface_for_soft();
    }
    surface_rebuild_pending_ = false;
    return frame.new_picture != 0;
}

void GraphicsContextDirectX::upload_software_picture()
{
    const AVPixelFormat source = PictureFormat(picture_format_);
    if (!video_surface_ || !picture_planes_[0] || source == AV_PIX_FMT_NONE || picture_width_ == 0 ||
        picture_height_ == 0)
        return;
    // The surface holds the picture at its place's size: a window resized since it was made
    // gets a new one.
    uint32_t width = 0, height = 0;
    SoftwareSurfaceSize(&width, &height);
    if (video_surface_->width() != width || video_surface_->height() != height) {
        ReleaseVideoSurface();
        if (!create_video_surface_for_soft() || !video_surface_)
            return;
    }
    const bool scaled = width != picture_width_ || height != picture_height_;
    const int flags = scaled && stretch_filter_ == D3DTEXF_LINEAR ? SWS_FAST_BILINEAR : SWS_POINT;
    SwsContext* const conversion =
        upload_scaler_.get(int(picture_width_), int(picture_height_), source, int(width), int(height),
                           VideoSurfacePixelFormat(video_surface_format_), flags);
    if (!conversion)
        return;
    D3DLOCKED_RECT locked;
    if (FAILED(video_surface_->LockRect(&locked, D3DLOCK_DISCARD)))
        return;
    const SurfacePlanes target = GetSurfacePlanes(locked.pBits, locked.Pitch, video_surface_format_, height);
    int source_pitch[8];
    std::copy(std::begin(picture_line_sizes_), std::end(picture_line_sizes_), source_pitch);
    sws_scale(conversion, picture_planes_, source_pitch, 0, int(picture_height_), target.planes, target.pitches);
    video_surface_->UnlockRect();
}

void GraphicsContextDirectX::draw_video_surface()
{
    if (frame_unseen_)
        return;
    if (need_reset_ || reinit_pending_ || !video_surface_ || picture_width_ == 0 || !swap_chain_)
        return;
    const RECT destination = FitVideoRect(picture_width_, picture_height_, client_width_, client_height_);
    if (destination.right <= destination.left || destination.bottom <= destination.top || picture_height_ == 0)
        return;
    std::shared_ptr<Surface> back_buffer;
    HRESULT result = swap_chain_->GetBackBuffer(0, &back_buffer);
    if (FAILED(result)) {
        KR_LOG(KR_LOG_ERROR, "mSwapChain->GetBackBuffer() FAILED: %d!", ErrorCode(result));
        return;
    }
    // A software picture was scaled to its place by the upload: the stretch only converts it
    // (unless the window was resized since), as the device converts after its own scaling.
    const bool software_surface = video_surface_ == software_video_surface_.get();
    const RECT source = software_surface ? RECT{0, 0, int32_t(video_surface_->width()), int32_t(video_surface_->height())}
                                         : RECT{0, 0, int32_t(picture_width_), int32_t(picture_height_)};
    const bool scaled_by_upload = uint32_t(source.right) != picture_width_ || uint32_t(source.bottom) != picture_height_;
    const bool scaled_here = source.right != destination.right - destination.left ||
                             source.bottom != destination.bottom - destination.top;
    result = device_->StretchRect(video_surface_, &source, back_buffer.get(), &destination,
                                  scaled_by_upload && !scaled_here ? D3DTEXF_NONE : stretch_filter());
    if (FAILED(result))
        KR_LOG(KR_LOG_ERROR, "mDirect3DDevice->StretchRect() FAILED: %d!", ErrorCode(result));
}
