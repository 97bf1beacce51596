/*
 * Sets up a Direct3D 9 device for a window, draws and presents frames through an additional swap
 * chain, and recovers when the device is lost. InitializeContext picks the adapter, the vertex
 * processing and the formats, and then makes the decoder. Per frame, BeginFrame first finishes a
 * pending reset or decoder rebuild and follows the window size, and Display flushes, ends the
 * scene and presents. A detected loss raises need_reset_; the next BeginFrame runs Reset, which
 * tears down and remakes what depends on the device. Repeated losses clear dxva2_loaded_, the flag
 * that permits hardware decoders.
 */
#include "client/video/rendering/graphics_context_directx.h"

#include <algorithm>
#include <string>
#include <thread>

#include "environment_system/environment_system.h"
#include "client/video/rendering/surface_directx.h"
#include "client/video/rendering/text_service_freetype.h"
#include "logger/logger.h"
#include "media_timeline/frame_timeline.h"
#include "client/video/decoding/abstract_video_decoder.h"
#include "client/video/decoding/video_decoder_factory.h"

using namespace d3d9;

namespace {

// The device's own back buffer is only 1 x 1, because the picture is drawn into and presented from
// the additional swap chain that CreateSwapChain makes.
D3DPRESENT_PARAMETERS InitialPresentParameters(PresentTarget* window)
{
    D3DPRESENT_PARAMETERS parameters;
    parameters.BackBufferWidth = 1;
    parameters.BackBufferHeight = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = true;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;  // never wait for vertical sync
    return parameters;
}

// A filter is taken only when the device offers it for both shrinking and enlarging, with linear
// preferred over point. A device with linear shrinking but no linear enlarging, and point for
// both, therefore gets D3DTEXF_POINT.
D3DTEXTUREFILTERTYPE ChooseStretchFilter(uint32_t caps)
{
    if ((caps & D3DPTFILTERCAPS_MINFLINEAR) && (caps & D3DPTFILTERCAPS_MAGFLINEAR)) {
        KR_LOG(KR_LOG_INFO, "StretchRect supports LINEAR filtering(%u)", unsigned(D3DTEXF_LINEAR));
        return D3DTEXF_LINEAR;
    }
    if ((caps & D3DPTFILTERCAPS_MINFPOINT) && (caps & D3DPTFILTERCAPS_MAGFPOINT)) {
        KR_LOG(KR_LOG_INFO, "StretchRect supports POINT filtering(%u)", unsigned(D3DTEXF_POINT));
        return D3DTEXF_POINT;
    }
    KR_LOG(KR_LOG_INFO, "StretchRect doesn't support filtering.(%u)", unsigned(D3DTEXF_NONE));
    return D3DTEXF_NONE;
}

// Diagnostics only: the capabilities named here are written to the log and restrict nothing.
void LogTextureCaps(const D3DCAPS9& caps)
{
    KR_LOG(KR_LOG_INFO, "Texture limits: %5u x %5u", caps.MaxTextureWidth, caps.MaxTextureHeight);
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {{D3DPTEXTURECAPS_ALPHA, "D3DPTEXTURECAPS_ALPHA"},
                 {D3DPTEXTURECAPS_SQUAREONLY, "D3DPTEXTURECAPS_SQUAREONLY"},
                 {D3DPTEXTURECAPS_POW2, "D3DPTEXTURECAPS_POW2"},
                 {D3DPTEXTURECAPS_NONPOW2CONDITIONAL, "D3DPTEXTURECAPS_NONPOW2CONDITIONAL"},
                 {D3DPTEXTURECAPS_MIPMAP, "D3DPTEXTURECAPS_MIPMAP"}};
    std::string set;
    for (const auto& entry : names)
        if (caps.TextureCaps & entry.bit)
            set.append(entry.name).append(" ");
    KR_LOG(KR_LOG_INFO, "Texture caps(0x%08x): %s", caps.TextureCaps, set.c_str());
}

}  // namespace

// The base class is initialised first, so it takes the picture size reader out of platform before
// the remaining members move into platform_. Swapping these moves would hand the base an empty
// pointer.
GraphicsContextDirectX::GraphicsContextDirectX(PresentTarget* player_window, bool software_only,
                                               GraphicsPlatform platform)
    : AbstractGraphicsContext(std::make_unique<TextServiceFreeType>(), std::move(platform.picture_size_reader)),
      player_window_(player_window),
      platform_(std::move(platform))
{
    if (software_only) {
        KR_LOG(KR_LOG_INFO, "Force software decoder flag is ON.");
    } else {
        // An empty load_library function counts the same as a library that was not found: the
        // module stays null and hardware decoding stays off.
        dxva2_module_ = platform_.load_library ? platform_.load_library("dxva2.dll") : nullptr;
        dxva2_loaded_ = dxva2_module_ != nullptr;
        if (dxva2_loaded_)
            KR_LOG(KR_LOG_DEBUG, "Library dxva2.dll has been loaded.");
        else
            KR_LOG(KR_LOG_WARNING, "Library dxva2.dll hasn't been found. Using software video decoder.");
    }
}

GraphicsContextDirectX::~GraphicsContextDirectX()
{
    if (direct3d_) {
        KR_LOG(KR_LOG_ERROR, "Context hasn't been released");
        ReleaseContext();
    }
    // The decoder goes before the module, because a hardware decoder is created from a reference
    // to that module.
    decoder_.reset();
    dxva2_module_.reset();
}

// The exclusive or cancels the Direct3D error prefix. D3DERR_DEVICELOST, 0x88760868, becomes 0x868
// and is logged as 2152.
int GraphicsContextDirectX::ErrorCode(HRESULT result)
{
    return int(uint32_t(result) ^ 0x88760000u);
}

// Returns false when no usable device, swap chain or decoding route is found. The order matters:
// the device must exist before the swap chain, the back buffer's format is the target of the later
// format checks, and those checks settle the video surface format and the hardware flag before the
// decoder is made.
bool GraphicsContextDirectX::InitializeContext()
{
    direct3d_ = Direct3DCreate9(D3D_SDK_VERSION, platform_.adapter);
    if (!direct3d_) {
        KR_LOG(KR_LOG_ERROR, "Direct3DCreate9(D3D_SDK_VERSION[%d]) failed!", int(D3D_SDK_VERSION));
        return false;
    }
    // A negative setting becomes 0, and so does one past the last adapter: with two adapters, 2
    // falls back to 0 while 1 is kept.
    adapter_ = uint32_t(std::max(environment_system::get_int(KR_ENV_VIDEO_ADAPTER), 0));
    if (adapter_ >= direct3d_->GetAdapterCount())
        adapter_ = 0;

    D3DCAPS9 caps;
    direct3d_->GetDeviceCaps(adapter_, D3DDEVTYPE_HAL, &caps);
    const bool hardware_vertex_processing = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    KR_LOG(KR_LOG_INFO, "Direct3D9 %s hardware vertex processing.",
           hardware_vertex_processing ? "supports" : "does not support");

    // Recording the size now means the first BeginFrame rebuilds the swap chain only if the window
    // has changed since. Without a window both sizes stay 0.
    if (player_window_)
        player_window_->GetClientSize(&client_width_, &client_height_);
    present_parameters_ = InitialPresentParameters(player_window_);
    // Starting from a failure lets a device without hardware vertex processing go straight to the
    // software attempt below.
    HRESULT result = D3DERR_NOTAVAILABLE;
    if (hardware_vertex_processing) {
        result = direct3d_->CreateDevice(adapter_, D3DDEVTYPE_HAL, player_window_,
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                         &present_parameters_, &device_);
        if (FAILED(result)) {
            KR_LOG(KR_LOG_ERROR, "Direct3D9::CreateDevice() failed (HWVP): %d", ErrorCode(result));
            // CreateDevice receives the parameters through a pointer and may change them, so the
            // second attempt starts from fresh ones.
            present_parameters_ = InitialPresentParameters(player_window_);
        }
    }
    if (FAILED(result)) {
        result = direct3d_->CreateDevice(adapter_, D3DDEVTYPE_HAL, player_window_,
                                         D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED,
                                         &present_parameters_, &device_);
        if (FAILED(result)) {
            ReleaseContext();
            KR_LOG(KR_LOG_ERROR, "Direct3D9::CreateDevice() failed (SWVP): %d", ErrorCode(result));
            return false;
        }
    }

    // Zero sizes make the swap chain take the window's size.
    present_parameters_.BackBufferWidth = 0;
    present_parameters_.BackBufferHeight = 0;
    if (!CreateSwapChain()) {
        KR_LOG(KR_LOG_ERROR, "Couldn't create swap chain!");
        return false;
    }

    stretch_filter_ = ChooseStretchFilter(caps.StretchRectFilterCaps);
    LogTextureCaps(caps);

    std::shared_ptr<Surface> back_buffer;
    swap_chain_->GetBackBuffer(0, &back_buffer);
    back_buffer_description_ = back_buffer->GetDesc();
    KR_LOG(KR_LOG_INFO, "Swapchain back buffer format is [%i]", int(back_buffer_description_.Format));
    const D3DFORMAT display_format = back_buffer_description_.Format;

    static const struct {
        D3DFORMAT format;
        const char* name;
        int refusal_level;
    } texture_formats[] = {{D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8", KR_LOG_INFO},
                           {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8", KR_LOG_INFO},
                           {D3DFMT_A8, "D3DFMT_A8", KR_LOG_WARNING}};
    for (const auto& entry : texture_formats) {
        // Supported formats are appended in table order, which is the order in which
        // supported_texture_formats() lists them. An unsupported one is only logged and does not
        // stop the initialisation.
        if (SUCCEEDED(direct3d_->CheckDeviceFormat(adapter_, D3DDEVTYPE_HAL, display_format, 0, entry.format))) {
            texture_formats_.push_back(entry.format);
            KR_LOG(KR_LOG_INFO, "CheckDeviceFormat: Format %s(%u) is supported!", entry.name, unsigned(entry.format));
        } else {
            KR_LOG(entry.refusal_level, "CheckDeviceFormat: Format %s(%u) is not supported!", entry.name,
                   unsigned(entry.format));
        }
    }

    // Hardware decoding is given up when NV12 cannot be stretched to the display format. Clearing
    // the flag makes create_hardware_decoder return null from here on.
    if (FAILED(direct3d_->CheckDeviceFormatConversion(adapter_, D3DDEVTYPE_HAL, D3DFMT_NV12, display_format))) {
        KR_LOG(KR_LOG_ERROR, "StretchRect: NV12 source is not supported!");
        FreeHardwareDecoding();
    }
    if (SUCCEEDED(direct3d_->CheckDeviceFormatConversion(adapter_, D3DDEVTYPE_HAL, D3DFMT_YV12, display_format))) {
        // A device that stretches planar pictures itself takes them as decoded: the upload is a
        // copy of the planes instead of a repacking.
        KR_LOG(KR_LOG_DEBUG, "StretchRect: Format D3DFMT_YV12 source supported!");
        video_surface_format_ = D3DFMT_YV12;
    } else if (SUCCEEDED(direct3d_->CheckDeviceFormatConversion(adapter_, D3DDEVTYPE_HAL, D3DFMT_YUY2, display_format))) {
        KR_LOG(KR_LOG_DEBUG, "StretchRect: Format D3DFMT_YUY2 source supported!");
        video_surface_format_ = D3DFMT_YUY2;
    } else {
        KR_LOG(KR_LOG_WARNING,
               "StretchRect: Format D3DFMT_YUY2 source is not supported, using D3DFMT_X8R8G8B8 and software scaling!");
        // Last choice for software pictures. If even this cannot be stretched, initialisation
        // fails only when hardware decoding is off too; otherwise the context carries on with the
        // error logged.
        video_surface_format_ = D3DFMT_X8R8G8B8;
        if (FAILED(direct3d_->CheckDeviceFormatConversion(adapter_, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                          display_format))) {
            KR_LOG(KR_LOG_ERROR, "StretchRect: Format D3DFMT_X8R8G8B8 source is not supported!");
            if (!dxva2_loaded_) {
                KR_LOG(KR_LOG_ERROR, "StretchRect: No supported format has been found for software decoding!");
                return false;
            }
        }
    }
    create_decoder();
    return true;
}

// Used at start, after a size change and after a device reset. The caller drops the old chain
// first when there is one. On failure the render target is left as it was.
bool GraphicsContextDirectX::CreateSwapChain()
{
    const HRESULT result = device_->CreateAdditionalSwapChain(&present_parameters_, &swap_chain_);
    if (FAILED(result)) {
        KR_LOG(KR_LOG_ERROR, "Couldn't create additional swap chain: %d!", ErrorCode(result));
        return false;
    }
    std::shared_ptr<Surface> back_buffer;
    swap_chain_->GetBackBuffer(0, &back_buffer);
    // Without this the device would keep drawing into its own 1 x 1 back buffer, which is not the
    // one Display presents.
    device_->SetRenderTarget(0, back_buffer);
    return true;
}

bool GraphicsContextDirectX::ShutdownContext()
{
    ReleaseContext();
    return true;
}

// Gives everything up in dependency order: the software surface while the decoder can still be
// asked about, the raw pointers before the objects behind them, then the decoder, swap chain,
// device and Direct3D itself. Clearing texture_formats_ keeps a later initialisation from
// appending duplicates.
void GraphicsContextDirectX::ReleaseContext()
{
    if (DecoderIsSoftware())
        ReleaseVideoSurface();
    video_surface_ = nullptr;
    switching_decoder_ = nullptr;
    decoder_.reset();
    swap_chain_.reset();
    device_.reset();
    direct3d_.reset();
    texture_formats_.clear();
    back_buffer_description_.Format = D3DFMT_UNKNOWN;
}

void GraphicsContextDirectX::FreeHardwareDecoding()
{
    dxva2_loaded_ = false;
}

void GraphicsContextDirectX::GetSize(int* width, int* height) const
{
    *width = client_width_;
    *height = client_height_;
}

std::unique_ptr<AbstractSurface> GraphicsContextDirectX::CreateSurface()
{
    return std::make_unique<SurfaceDirectX>(this);
}

// Returns null until a device exists, so the caller has to check the result.
std::unique_ptr<AbstractVertexBuffer> GraphicsContextDirectX::CreateVertexBuffer()
{
    if (!device_)
        return nullptr;
    return std::make_unique<VertexBufferDirectX>(this);
}

void GraphicsContextDirectX::UnbindTexture()
{
    if (device_)
        device_->SetTexture(0, nullptr);
}

bool GraphicsContextDirectX::DrawIndexed(uint32_t first_index, uint32_t index_count, uint32_t vertex_count,
                                         uint32_t first_vertex)
{
    if (!device_)
        return false;
    // A hidden window's draw reports success, so that skipped work is not mistaken for a device
    // failure.
    if (frame_unseen_)
        return true;
    // Three indices make one triangle: 12 indices are drawn as 4 triangles, and a remainder of one
    // or two is ignored. first_vertex is added to each index by the device.
    return SUCCEEDED(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(first_vertex), 0, vertex_count,
                                                   first_index, index_count / 3));
}

// True means a scene is open and drawing may start. With render false the pending reset and
// rebuilds are still carried out, so recovery and a waiting decode thread do not depend on frames
// being drawn.
bool GraphicsContextDirectX::BeginFrame(bool render)
{
    if (!device_)
        return false;
    if (!Reset())
        return false;
    // Only the decode thread asks for this rebuild, and it never enters the decoder while the
    // request stands; the check keeps the one rule anyway: no decoder goes while it is in use.
    if (decoder_rebuild_pending_ && DecodeThreadOutsideDecoder()) {
        // The request flag is cleared last, so a decode thread that sees it down finds the new
        // decoder already in place.
        create_decoder();
        surface_rebuild_pending_ = true;
        decoder_rebuild_pending_ = false;
    }
    RebuildPendingDecoder();
    if (!render)
        return false;
    frame_unseen_ = player_window_ && !player_window_->IsVisible();

    int width = 0, height = 0;
    if (player_window_)
        player_window_->GetClientSize(&width, &height);
    if (width != client_width_ || height != client_height_) {
        client_width_ = width;
        client_height_ = height;
        // A minimised window can report 0, and a zero size would tell the swap chain to take the
        // window's size, so at least 1 is asked for.
        present_parameters_.BackBufferWidth = uint32_t(std::max(width, 1));
        present_parameters_.BackBufferHeight = uint32_t(std::max(height, 1));
        swap_chain_.reset();
        CreateSwapChain();
    }

    device_->SetViewport({0, 0, uint32_t(std::max(client_width_, 0)), uint32_t(std::max(client_height_, 0)), 0, 1});
    if (!frame_unseen_)
        device_->Clear(0x00000000);
    device_->BeginScene();

    const float w = float(client_width_), h = float(client_height_);
    D3DMATRIX projection{};
    // Scales pixels to the clip range, which is two units across: at a width of 1280 one pixel is
    // 0.0015625. The negative y scale makes coordinates grow downward from the top of the window.
    projection.m[0][0] = 2.0f / w;
    projection.m[1][1] = -2.0f / h;
    projection.m[2][2] = 1.0f;
    projection.m[3][3] = 1.0f;
    projection.m[3][0] = 1.0f / w - 1.0f;
    projection.m[3][1] = 1.0f / h + 1.0f;
    device_->SetTransform(D3DTS_PROJECTION, projection);

    // Ordinary transparency: the source is weighted by its alpha and the background by the rest.
    // An alpha of 0.25 keeps 75 percent of what is already there.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return true;
}

bool GraphicsContextDirectX::Display()
{
    if (!device_)
        return false;
    // A loss noticed while the frame was being drawn skips presenting without reporting failure;
    // the next BeginFrame starts the reset.
    if (need_reset_)
        return true;
    // The flush has to precede EndScene, because draw calls are valid only inside an open scene.
    Flush();
    device_->EndScene();
    if (frame_unseen_)
        return true;
    // A swap chain that could not be rebuilt is treated as a failed present, which is logged and
    // returned as false but is not counted as a lost device.
    const HRESULT result = swap_chain_ ? swap_chain_->Present() : D3DERR_INVALIDCALL;
    if (FAILED(result))
        KR_LOG(KR_LOG_ERROR, "SwapChain present error: %d", result);
    else if (kr_media::frame_timeline* timeline = kr_media::active_frame_timeline())
        timeline->picture_presented();
    if (result == D3DERR_DEVICELOST) {
        SetNeedReset();
        CountLostDevice("Device lost.");
    } else {
        ClearLostDeviceCounter();
    }
    return SUCCEEDED(result);
}

// With the limit at 5, the fifth loss without a clearing in between turns hardware decoding off.
// Both callers raise need_reset_ first, so the decoder made by the following reset is already
// denied hardware.
void GraphicsContextDirectX::CountLostDevice(const char* what)
{
    ++lost_device_counter_;
    KR_LOG(KR_LOG_ERROR, "%s Counter = %d", what, int(lost_device_counter_));
    if (lost_device_counter_ >= kLostDevicesBeforeSoftware) {
        KR_LOG(KR_LOG_INFO, "Device lost is consistent, must switch to software decoder");
        FreeHardwareDecoding();
    }
}

// Reset raises surface_rebuild_pending_, so a good present straight after a reset does not clear
// the count. Otherwise a device that is lost again after each reset would never reach the limit.
void GraphicsContextDirectX::ClearLostDeviceCounter()
{
    // A rebuild still pending means the device has not proved itself since the last loss.
    if (surface_rebuild_pending_)
        return;
    if (lost_device_counter_ != 0)
        KR_LOG(KR_LOG_INFO, "Device lost counter set to 0");
    lost_device_counter_ = 0;
}

void GraphicsContextDirectX::CheckNeedReset(const char* error)
{
    // Once a reset is pending, further failures come from the same loss and must not be counted
    // again.
    if (need_reset_ || !device_)
        return;
    KR_LOG(KR_LOG_ERROR, "Error: %s", error);
    const HRESULT level = device_->TestCooperativeLevel();
    if (FAILED(level))
        KR_LOG(KR_LOG_ERROR, "TestCooperativeLevel error: %d", level);
    // D3DERR_DEVICENOTRESET means the device has come back but cannot be used until it is reset,
    // so it needs the same treatment as a loss still in progress.
    if (level == D3DERR_DEVICELOST || level == D3DERR_DEVICENOTRESET) {
        SetNeedReset();
        CountLostDevice("Device lost or device not reset.");
    } else {
        ClearLostDeviceCounter();
    }
}

bool GraphicsContextDirectX::DecodeThreadOutsideDecoder() const
{
    // Only this flag tells: the pending flags say what was asked for, not where the decode
    // thread is (a synchronous reinitialize that timed out leaves its flag set while the decode
    // thread is still decoding).
    return !in_decoder_;
}

// The condition is asked once more at the deadline, so a change during the last sleep still
// counts. The steady clock keeps the bound unaffected by changes to the system time.
bool GraphicsContextDirectX::WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// IsReady turns false as soon as the flag is raised, before the wait. A repeated call returns at
// once, so one loss costs the player thread at most one such wait.
void GraphicsContextDirectX::SetNeedReset()
{
    if (need_reset_)
        return;
    // Raised before the decode thread's flag is read: a decode thread that enters the decoder
    // after this sees it and leaves at once.
    need_reset_ = true;
    KR_LOG(KR_LOG_INFO, "Wait on SetNeedReset!");
    // Bounded: a decode thread that is still inside a long decode is waited for again at the
    // next frame's Reset, which touches the decoder only once the decode thread is out of it.
    if (!WaitUntil([this] { return DecodeThreadOutsideDecoder(); }, platform_.reset_wait))
        KR_LOG(KR_LOG_WARNING, "Decode thread has not answered SetNeedReset yet; reset deferred");
    KR_LOG(KR_LOG_INFO, "Wait is over on SetNeedReset!");
}

// True means the device is usable, including when nothing was pending. Each false return leaves
// need_reset_ set, so the next BeginFrame repeats the whole sequence; the steps must therefore
// tolerate objects that are already gone.
bool GraphicsContextDirectX::Reset()
{
    if (!need_reset_)
        return true;
    if (!DecodeThreadOutsideDecoder())
        return false;
    if (!reset_logged_) {
        KR_LOG(KR_LOG_INFO, "Reset device first time");
        reset_logged_ = true;
    }
    // Direct3D 9 refuses to reset a device while default-pool resources or additional swap chains
    // are alive, so the video surface, decoder and swap chain are let go first.
    if (DecoderIsSoftware())
        ReleaseVideoSurface();
    video_surface_ = nullptr;
    switching_decoder_ = nullptr;
    decoder_.reset();
    // A picture announced by the decoder just deleted must not be taken from the new one.
    picture_ready_ = false;
    swap_chain_.reset();

    const HRESULT result = device_->Reset(&present_parameters_);
    if (FAILED(result)) {
        // The attempt is repeated each frame while the device stays away, so only the first
        // failure is logged until a reset succeeds.
        if (!reset_failure_logged_) {
            KR_LOG(KR_LOG_DEBUG, "Couldn't reset device: %d!", ErrorCode(result));
            reset_failure_logged_ = true;
        }
        return false;
    }
    reset_failure_logged_ = false;
    CreateSwapChain();
    create_decoder();
    if (DecoderIsSoftware() && !create_video_surface_for_soft())
        return false;
    KR_LOG(KR_LOG_INFO, "Reset device successful");
    // The next steps close the recovery. need_reset_ comes down only once the new decoder exists,
    // and the other two requests are dropped because this decoder already satisfies them.
    surface_rebuild_pending_ = true;
    reset_logged_ = false;
    need_reset_ = false;
    decoder_rebuild_pending_ = false;
    reinit_pending_ = false;
    return true;
}

// Also answers true when there is no device or hardware decoding is off. It only reports: unlike
// CheckNeedReset, it neither requests a reset nor counts a loss.
bool GraphicsContextDirectX::is_device_lost()
{
    if (!device_ || !dxva2_loaded_)
        return true;
    const HRESULT level = device_->TestCooperativeLevel();
    if (FAILED(level)) {
        KR_LOG(KR_LOG_ERROR, "TestCooperativeLevel error: %d", level);
        return true;
    }
    return false;
}

// Null tells the caller that no hardware decoder can be had now: no device, hardware decoding off,
// or no factory. Dereferencing the module relies on dxva2_loaded_ being set only when the module
// was loaded.
std::unique_ptr<abstract_video_decoder> GraphicsContextDirectX::create_hardware_decoder(int width, int height)
{
    if (!device_ || !dxva2_loaded_ || !platform_.decoders)
        return nullptr;
    return platform_.decoders->create_hardware(*device_, *dxva2_module_, width, height);
}
