#pragma once
// The Direct3D 9 graphics context: the device for the player window, one additional swap chain
// that presents into it, frame begin and present, lost-device detection and reset, and the
// video path (decoder choice, the video surface and its stretch into the back buffer).
//
// Threads: the player thread calls everything except stream_video_data, reset_decoder,
// set_decoding_active and the asynchronous reinitialize, which the "Video decode service" thread
// calls. The two threads hand the device and the decoder to each other through the atomic flags
// below, never by holding a lock across a wait: the decoder is replaced or deleted only on the
// player thread and only while the decode thread is outside it (in_decoder_ clear), whatever
// else is pending. The player thread raises a pending flag before it reads in_decoder_, the
// decode thread raises in_decoder_ before it reads the pending flags, so a decode thread that
// comes in later leaves without touching the decoder. Every wait is bounded: a player thread
// that finds the decode thread still busy skips the reset this frame and tries again on the next.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d9/cached_scaler.h"
#include "d3d9/d3d9.h"
#include "dxva2/dxva2.h"
#include "client/video/rendering/abstract_graphics_context.h"
#include "client/video/decoding/default_video_decoders.h"

class video_decoder_common;
class video_decoder_factory;

// What the context runs on: the adapter, the hardware decoding library and the decoders.
struct GraphicsPlatform {
    d3d9::AdapterProfile adapter;
    std::function<std::unique_ptr<dxva2::Module>(const char* name)> load_library = dxva2::LoadLibrary;
    std::shared_ptr<video_decoder_factory> decoders = make_default_video_decoders();
    std::unique_ptr<StreamPictureSizeReader> picture_size_reader;
    // Bounds of the hand-over waits (each polls every millisecond).
    std::chrono::milliseconds reset_wait{200};     // player thread for the decode thread's acknowledgement
    std::chrono::milliseconds rebuild_wait{2000};  // decode thread for the player thread's rebuild
};

class GraphicsContextDirectX : public AbstractGraphicsContext {
public:
    static constexpr unsigned kLostDevicesBeforeSoftware = 5;

    GraphicsContextDirectX(d3d9::PresentTarget* player_window, bool software_only, GraphicsPlatform platform);
    ~GraphicsContextDirectX() override;

    bool IsReady() const override { return !need_reset_; }
    bool BeginFrame(bool render) override;
    bool Display() override;
    void GetSize(int* width, int* height) const override;
    std::unique_ptr<AbstractSurface> CreateSurface() override;
    std::unique_ptr<abstract_video_decoder> create_hardware_decoder(int width, int height) override;
    bool is_device_lost() override;

    // Player thread: a Direct3D resource could not be created or locked; a lost device becomes
    // a pending reset.
    void CheckNeedReset(const char* error);

    // Video path. Decode thread: stream_video_data, reset_decoder, set_decoding_active and
    // reinitialize(false). Player thread: the rest.
    bool stream_video_data(const uint8_t* data, uint32_t size) override;
    bool draw_video(kr_video_draw_info* info) override;
    // True once the player thread has rebuilt the decoder; false when the bounded wait ended
    // first (the rebuild stays pending and is done by a later frame).
    bool reset_decoder(bool software_only);
    // The decode thread announces that it runs. The hand-over needs no more than in_decoder_,
    // which tells where the decode thread is, so nothing waits on this.
    void set_decoding_active(bool /*active*/) {}
    // Rebuilds the decoder. Synchronously (player thread): at once when the decode thread is
    // outside the decoder, else as soon as it is out (bounded; later frames try again).
    void reinitialize(bool synchronously);
    void draw_video_surface();

    // Player-thread views for the objects built on the device.
    d3d9::Device* device() const { return device_.get(); }
    d3d9::D3DTEXTUREFILTERTYPE stretch_filter() const { return stretch_filter_; }
    const std::vector<d3d9::D3DFORMAT>& supported_texture_formats() const { return texture_formats_; }
    bool hardware_decoding_available() const { return dxva2_loaded_; }
    unsigned lost_device_counter() const { return lost_device_counter_; }
    const abstract_video_decoder* decoder() const { return decoder_.get(); }

protected:
    bool InitializeContext() override;
    bool ShutdownContext() override;
    std::unique_ptr<AbstractVertexBuffer> CreateVertexBuffer() override;
    void UnbindTexture() override;
    bool DrawIndexed(uint32_t first_index, uint32_t index_count, uint32_t vertex_count,
                     uint32_t first_vertex) override;

private:
    // Direct3D errors are logged by their code number: the result with the facility bits removed.
    static int ErrorCode(d3d9::HRESULT result);
    bool CreateSwapChain();
    void ReleaseContext();
    bool Reset();
    void SetNeedReset();
    void CountLostDevice(const char* what);
    void ClearLostDeviceCounter();
    // Player thread: the decode thread is not inside the decoder (nor the device calls it makes).
    bool DecodeThreadOutsideDecoder() const;
    // Polls every millisecond until done answers true or the bound passes; answers done().
    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound);
    void FreeHardwareDecoding();

    // Player thread: a pending rebuild, once the decode thread is outside the decoder (bounded
    // wait); false when it is still inside, and the rebuild stays pending.
    bool RebuildPendingDecoder();
    void create_decoder();
    // Player thread: a new decoder, and with it a new video surface at the next picture.
    void RebuildDecoder();
    // Decode thread: until the player thread has done the rebuild the flag asks for (bounded);
    // false when the bound passed first.
    bool WaitForRebuild(const std::atomic<bool>& pending, const char* what);
    // The software video surface's size: for a YUV surface the picture's place in the back
    // buffer (the picture's own size while the window has none), so the upload scales each
    // picture once and the stretch, also of a picture drawn again, only converts it.
    void SoftwareSurfaceSize(uint32_t* width, uint32_t* height) const;
    bool create_video_surface_for_soft();
    void ReleaseVideoSurface();
    bool DecoderIsSoftware() const;
    // True when the picture taken had not been taken before.
    bool TakePicture(kr_video_draw_info* info);
    void upload_software_picture();
    bool DecodeAccessUnit(const uint8_t* data, uint32_t size);

    d3d9::PresentTarget* player_window_;
    // This frame cannot be seen (the window is hidden or minimised): it is neither drawn nor
    // presented.
    bool frame_unseen_ = false;
    GraphicsPlatform platform_;
    int client_width_ = 0;
    int client_height_ = 0;
    uint32_t adapter_ = 0;
    std::unique_ptr<d3d9::Direct3D9> direct3d_;
    std::shared_ptr<d3d9::Device> device_;
    d3d9::D3DPRESENT_PARAMETERS present_parameters_{};
    std::shared_ptr<d3d9::SwapChain> swap_chain_;
    // Kept for the context's life once loaded: freeing hardware decoding only clears the flag,
    // so a decode thread that still asks about it never sees the module go away.
    std::unique_ptr<dxva2::Module> dxva2_module_;
    std::atomic<bool> dxva2_loaded_{false};

    uint32_t picture_width_ = 0;
    uint32_t picture_height_ = 0;
    int32_t picture_line_sizes_[8] = {};
    int32_t picture_format_ = 0;
    std::unique_ptr<abstract_video_decoder> decoder_;
    video_decoder_common* switching_decoder_ = nullptr;  // decoder_ when it is the switching one
    uint8_t* picture_planes_[kr_video_plane_count] = {};
    d3d9::CachedScaler upload_scaler_;  // decoded picture -> software video surface
    std::shared_ptr<d3d9::Surface> software_video_surface_;  // owned when decoding in software
    d3d9::Surface* video_surface_ = nullptr;                  // what is stretched into the back buffer
    d3d9::D3DFORMAT video_surface_format_ = d3d9::D3DFMT_YUY2;
    d3d9::D3DTEXTUREFILTERTYPE stretch_filter_ = d3d9::D3DTEXF_NONE;
    std::vector<d3d9::D3DFORMAT> texture_formats_;
    d3d9::D3DSURFACE_DESC back_buffer_description_{};

    bool surface_rebuild_pending_ = false;
    bool reset_logged_ = false;
    bool reset_failure_logged_ = false;
    unsigned lost_device_counter_ = 0;
    bool last_decode_threw_ = false;

    std::atomic<bool> software_only_{false};
    std::atomic<bool> picture_ready_{false};
    std::atomic<bool> decoder_rebuild_pending_{false};
    std::atomic<bool> reinit_pending_{false};
    std::atomic<bool> need_reset_{false};
    std::atomic<bool> in_decoder_{false};  // the decode thread is inside decoder_->decode

    // Marks the decode thread inside the decoder for a scope (or until released).
    class DecoderUse {
    public:
        explicit DecoderUse(std::atomic<bool>& flag) : flag_(&flag) { flag_->store(true); }
        ~DecoderUse() { release(); }
        DecoderUse(const DecoderUse&) = delete;
        DecoderUse& operator=(const DecoderUse&) = delete;
        void release()
        {
            if (flag_)
                flag_->store(false);
            flag_ = nullptr;
        }

    private:
        std::atomic<bool>* flag_;
    };
};

// Where a picture lands in the client area: fitted to the window when it is larger than the
// window or a 16:9-like picture of at least 1280 x 720, otherwise at its own size; centred.
d3d9::RECT FitVideoRect(uint32_t picture_width, uint32_t picture_height, int client_width, int client_height);
