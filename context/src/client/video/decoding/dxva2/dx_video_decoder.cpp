/*
 * Sets up DXVA2 decoding in a fixed order: device manager, decoder service, decoder mode,
 * configuration, surface pool, decoder object. Each step uses the result of the one before, and a
 * failing step logs, then throws DxException. During decoding, getBuffer and releaseBuffer track
 * the first 16 surfaces through slots_, while fillContext lends the decoder, configuration and
 * surface array to the codec library. The H.264 and H.265 classes differ only in their list of
 * accepted modes and their codec id.
 */
#include "client/video/decoding/dxva2/dx_video_decoder.h"

#include <sstream>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "logger/logger.h"

using namespace dxva2;

namespace dxva2_modes {
// The extern declarations in the header give these constants external linkage; a const object at
// namespace scope is otherwise local to its source file.
const GUID H264_E{0x1B81BE68, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
const GUID H264_F{0x1B81BE69, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
const GUID Intel_H264_E{0x604F8E68, 0x4951, 0x4C54, {0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6}};
const GUID HEVC_Main{0x5B11D51B, 0x2F4C, 0x4452, {0xBC, 0xC3, 0x09, 0xF2, 0xA1, 0x16, 0x0C, 0xC0}};
const GUID HEVC_Main10{0x107AF0E0, 0xEF1A, 0x4D19, {0xAB, 0xA8, 0x67, 0xA1, 0x63, 0x07, 0x3D, 0x13}};
const GUID NoEncrypt{0x1B81BED0, 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
}  // namespace dxva2_modes

namespace {

constexpr uint32_t kBt709NominalRange = 0x28809000;  // nominal range 1, BT.709 matrix, primaries, transfer

// Rounds up to a multiple of 16: 1080 + 15 = 1095, and clearing the low four bits gives 1088. 720
// is a multiple already and stays 720.
uint32_t AlignTo16(uint32_t value)
{
    return (value + 15u) & ~15u;
}

// The H.264 modes differ only in the lowest byte of the first field: 0x68 gives 0x1B81BE68, the
// GUID of H264_E.
GUID H264Mode(uint8_t last)
{
    return {uint32_t(0x1B81BE00u | last), 0xA0C7, 0x11D3, {0xB9, 0x84, 0x00, 0xC0, 0x4F, 0x2E, 0x73, 0xC5}};
}

// The same scheme for the Intel modes: 0x68 gives 0x604F8E68, the GUID of Intel_H264_E.
GUID IntelMode(uint8_t last)
{
    return {uint32_t(0x604F8E00u | last), 0x4951, 0x4C54, {0x88, 0xFE, 0xAB, 0xD2, 0x5C, 0x15, 0xB3, 0xD6}};
}

[[noreturn]] void Raise(const char* message, HRESULT hres)
{
    throw DxException(message, hres);
}

}  // namespace

const char* DxVideoDecoder::modeName(const GUID& mode)
{
    static const struct {
        GUID mode;
        const char* name;
    } names[] = {
        {H264Mode(0x64), "DXVA2_ModeH264_A (DXVA2_ModeH264_MoComp_NoFGT)"},
        {H264Mode(0x65), "DXVA2_ModeH264_B (DXVA2_ModeH264_MoComp_FGT)"},
        {H264Mode(0x66), "DXVA2_ModeH264_C (DXVA2_ModeH264_IDCT_NoFGT)"},
        {H264Mode(0x67), "DXVA2_ModeH264_D (DXVA2_ModeH264_IDCT_FGT)"},
        {H264Mode(0x68), "DXVA2_ModeH264_E (DXVA2_ModeH264_VLD_NoFGT)"},
        {H264Mode(0x69), "DXVA2_ModeH264_F (DXVA2_ModeH264_VLD_FGT)"},
        {IntelMode(0x64), "DXVADDI_Intel_ModeH264_A"},
        {IntelMode(0x66), "DXVADDI_Intel_ModeH264_C"},
        {IntelMode(0x68), "DXVADDI_Intel_ModeH264_E"},
        {dxva2_modes::HEVC_Main, "DXVA2_ModeHEVC_VLD_Main"},
        {dxva2_modes::HEVC_Main10, "DXVA2_ModeHEVC_VLD_Main10"},
    };
    for (const auto& entry : names)
        if (entry.mode == mode)
            return entry.name;
    // findDeviceGuid tests the first character of the name, so an unknown mode must give an empty
    // string and not null.
    return "";
}

DxVideoDecoder::DxVideoDecoder(std::vector<GUID> accepted_modes) : accepted_modes_(std::move(accepted_modes)) {}

DxVideoDecoder::~DxVideoDecoder()
{
    // The decoder was created over the surfaces, so it goes before them; the service that made
    // both goes last.
    video_decoder_.reset();
    cleanupSurfaces();
    releaseService();
    configured_width_ = 0;
    configured_height_ = 0;
}

void DxVideoDecoder::releaseService()
{
    // The service came from the device manager, so it is released first.
    decoder_service_.reset();
    device_manager_.reset();
}

// Each failure path releases what was acquired up to that point before it throws, so a failed init
// keeps neither manager nor service.
void DxVideoDecoder::init(uint32_t width, uint32_t height, d3d9::Device* device, const Module& module)
{
    const CreateDeviceManagerFunction create = module.GetProcAddress("DXVA2CreateDirect3DDeviceManager9");
    if (!create) {
        KR_LOG(KR_LOG_ERROR, "DxVideoDecoder::init: create_proc error");
        Raise("DxVideoDecoder::init: create_proc error", 0);
    }
    HRESULT hres = create(&reset_token_, &device_manager_);
    if (d3d9::FAILED(hres)) {
        device_manager_.reset();
        KR_LOG(KR_LOG_ERROR, "DXVA2CreateDirect3DDeviceManager9() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::init: DXVA2CreateDirect3DDeviceManager9 error", hres);
    }
    // The manager has no device until ResetDevice gives it one, together with the token from its
    // creation; only then can a device handle be opened.
    hres = device_manager_->ResetDevice(device, reset_token_);
    if (d3d9::FAILED(hres)) {
        device_manager_.reset();
        KR_LOG(KR_LOG_ERROR, "IDirect3DDeviceManager9::ResetDevice() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::init: ResetDevice error", hres);
    }
    // The handle is needed only to obtain the service, so it is closed straight afterwards, on the
    // failure path too.
    DeviceHandle handle = 0;
    hres = device_manager_->OpenDeviceHandle(&handle);
    if (d3d9::FAILED(hres)) {
        device_manager_.reset();
        KR_LOG(KR_LOG_ERROR, "IDirect3DDeviceManager9::OpenDeviceHandle() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::init: OpenDeviceHandle error", hres);
    }
    hres = device_manager_->GetVideoService(handle, &decoder_service_);
    if (d3d9::FAILED(hres)) {
        device_manager_->CloseDeviceHandle(handle);
        releaseService();
        KR_LOG(KR_LOG_ERROR, "IDirect3DDeviceManager9::GetVideoService() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::init: GetVideoService error", hres);
    }
    hres = device_manager_->CloseDeviceHandle(handle);
    if (d3d9::FAILED(hres)) {
        releaseService();
        KR_LOG(KR_LOG_ERROR, "IDirect3DDeviceManager9::CloseDeviceHandle() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::init: CloseDeviceHandle error", hres);
    }
    // The mode must be known before setup, which asks for configurations of mode_. The exception
    // is rethrown after the release so that the caller learns of the failure.
    try {
        findDeviceGuid();
        setup(width, height);
    } catch (const DxException& e) {
        releaseService();
        KR_LOG(KR_LOG_ERROR, "DxException(): %s. hres: 0x%X", e.what(), unsigned(e.hres()));
        throw;
    }
}

void DxVideoDecoder::findDeviceGuid()
{
    std::vector<GUID> offered;
    const HRESULT hres = decoder_service_->GetDecoderDeviceGuids(&offered);
    if (d3d9::FAILED(hres)) {
        KR_LOG(KR_LOG_ERROR, "IDirectXVideoDecoderService::GetDecoderDeviceGuids() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::findDeviceGuid: GetDecoderDeviceGuids error ", hres);
    }
    // Logs the offered modes that modeName knows; this loop has no influence on the choice below.
    for (const GUID& guid : offered)
        if (*modeName(guid))
            KR_LOG(KR_LOG_INFO, "Find %s", modeName(guid));
    // Our order of preference decides, not the driver's order.
    for (const GUID& accepted : accepted_modes_) {
        // With the H.264 list, a driver that offers H264_E before H264_F still gets H264_F,
        // because the outer loop reaches that mode first.
        for (const GUID& guid : offered) {
            if (guid == accepted) {
                mode_ = accepted;
                KR_LOG(KR_LOG_INFO, "%s used", modeName(mode_));
                return;
            }
        }
    }
    KR_LOG(KR_LOG_ERROR, "DxVideoDecoder::findDeviceGuid: supported DXVA mode not found!");
    Raise("DxVideoDecoder::findDeviceGuid: supported DXVA mode not found!", 0);
}

// Rebuilds configuration, surfaces and decoder for a new picture size. It needs decoder_service_
// and mode_, so it runs after findDeviceGuid.
void DxVideoDecoder::setup(uint32_t width, uint32_t height)
{
    // The sizes are compared before alignment: a change from 1080 to 1088 lines rebuilds
    // everything although both align to 1088.
    if (video_decoder_ && configured_width_ == width && configured_height_ == height)
        return;
    KR_LOG(KR_LOG_INFO, "New video stream size: %ux%u. Reconfiguring decoding", width, height);
    // The old decoder is dropped before its surfaces, so that its own references do not show up in
    // the count that cleanupSurfaces logs.
    video_decoder_.reset();
    cleanupSurfaces();
    // With the sizes at zero, a failure further down does not leave the old size recorded as
    // configured.
    configured_width_ = 0;
    configured_height_ = 0;

    DXVA2_VideoDesc description;
    description.SampleWidth = AlignTo16(width);
    description.SampleHeight = AlignTo16(height);
    description.SampleFormat = 0;
    description.Format = d3d9::D3DFMT_NV12;
    findDecoderConfig(description);
    // The configuration query sees no extended format; the decoder is created for BT.709.
    description.SampleFormat = kBt709NominalRange;
    createSurfaces(width, height);
    const HRESULT hres = decoder_service_->CreateVideoDecoder(mode_, description, configuration_, surfaces_,
                                                              &video_decoder_);
    if (d3d9::FAILED(hres)) {
        // The pool is of no use without a decoder, so it is given back before the throw.
        cleanupSurfaces();
        video_decoder_.reset();
        KR_LOG(KR_LOG_ERROR, "IDirectXVideoDecoderService::CreateVideoDecoder() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::setup: CreateVideoDecoder error", hres);
    }
    // Recorded only once the decoder exists, so description() and the configured size describe a
    // setup that succeeded.
    description_ = description;
    configured_width_ = width;
    configured_height_ = height;
    KR_LOG(KR_LOG_INFO, "Reconfiguring decoding done");
}

// Scores the offered configurations and copies the best into configuration_. Without a usable one
// it throws and leaves configuration_ as it was.
void DxVideoDecoder::findDecoderConfig(const DXVA2_VideoDesc& description)
{
    std::vector<DXVA2_ConfigPictureDecode> offered;
    const HRESULT hres = decoder_service_->GetDecoderConfigurations(mode_, description, &offered);
    if (d3d9::FAILED(hres)) {
        KR_LOG(KR_LOG_ERROR, "IDirectXVideoDecoderService::GetDecoderConfigurations() FAILED. hres: 0x%X",
               unsigned(hres));
        Raise("DxVideoDecoder::findDecoderConfig: GetDecoderConfigurations error", hres);
    }
    unsigned best_score = 0;
    const DXVA2_ConfigPictureDecode* best = nullptr;
    for (const DXVA2_ConfigPictureDecode& candidate : offered) {
        // Only the raw bitstream values 1 and 2 score; any other value gives 0 and can never be
        // chosen.
        unsigned score = candidate.ConfigBitstreamRaw == 1 || candidate.ConfigBitstreamRaw == 2
                             ? candidate.ConfigBitstreamRaw
                             : 0;
        // The bonus of 16 outweighs the raw value: an unencrypted configuration with value 1
        // scores 17 and beats one with value 2 and another encryption GUID, which scores 2. The
        // highest score is 2 + 16 = 18.
        if (score > 0 && candidate.guidConfigBitstreamEncryption == dxva2_modes::NoEncrypt)
            score += 16;
        // The strict comparison keeps the first of equal candidates and, starting from 0, leaves
        // out those that scored nothing.
        if (score > best_score) {
            best_score = score;
            best = &candidate;
        }
    }
    if (!best) {
        KR_LOG(KR_LOG_ERROR, "DxVideoDecoder::findDecoderConfig: supported decoder configuration not found");
        Raise("DxVideoDecoder::findDecoderConfig: supported decoder configuration not found", 0);
    }
    // best points into the local list, so the configuration has to be copied before the method
    // returns.
    configuration_ = *best;
}

void DxVideoDecoder::createSurfaces(uint32_t width, uint32_t height)
{
    // The surfaces are collected in a local list, so a failure or a wrong count leaves the members
    // untouched.
    std::vector<std::shared_ptr<d3d9::Surface>> created;
    // The count passed is that of the back buffers, and the front surface comes on top: 17 - 1 =
    // 16 requested gives 17.
    const HRESULT hres =
        decoder_service_->CreateSurface(AlignTo16(width), AlignTo16(height), kSurfaceCount - 1, d3d9::D3DFMT_NV12,
                                        d3d9::D3DPOOL_DEFAULT, d3d9::DXVA2_VideoDecoderRenderTarget, &created);
    if (d3d9::FAILED(hres)) {
        KR_LOG(KR_LOG_ERROR, "IDirectXVideoDecoderService::CreateSurface() FAILED. hres: 0x%X", unsigned(hres));
        Raise("DxVideoDecoder::createSurfaces: CreateSurface error", hres);
    }
    // The slots index the surfaces directly, so a service that gives fewer is refused.
    if (created.size() != kSurfaceCount) {
        KR_LOG(KR_LOG_ERROR, "IDirectXVideoDecoderService::CreateSurface() gave %zu surfaces", created.size());
        Raise("DxVideoDecoder::createSurfaces: CreateSurface error", 0);
    }
    surfaces_ = std::move(created);
    std::ostringstream list;
    for (unsigned i = 0; i < kSurfaceCount; ++i) {
        // The raw pointers form the plain array that fillContext hands out; surfaces_ keeps the
        // ownership.
        surface_pointers_[i] = surfaces_[i].get();
        if (i < kSurfaceSlots)
            list << static_cast<const void*>(surface_pointers_[i]) << ",";  // the stream writes the "0x"
    }
    // All slots start free with age 0, whatever state the previous pool left behind.
    slots_.fill(SurfaceSlot{});
    KR_LOG(KR_LOG_DEBUG, "Creating surfaces (mSurfaceList):%s", list.str().c_str());
    surfaces_created_ = true;
}

void DxVideoDecoder::cleanupSurfaces()
{
    // Without a created pool surfaces_ is empty, and the loop below would index past its end. The
    // check also makes a second call harmless.
    if (!surfaces_created_)
        return;
    for (unsigned i = 0; i < kSurfaceCount; ++i) {
        // A slot still in use here means that getBuffer gave the surface out and releaseBuffer has
        // not had it back.
        if (i < kSurfaceSlots && slots_[i].in_use)
            KR_LOG(KR_LOG_ERROR, "USED SURFACE RELEASED  IDirect3DSurface9::Release(mSurfaceList[%u]): %p, AGE:%u", i,
                   static_cast<const void*>(surface_pointers_[i]), slots_[i].age);
        // One reference is the pool's own: a use count of 3 means 2 other holders, which keep the
        // surface alive after the reset below.
        const long others = surfaces_[i].use_count() - 1;
        if (others != 0)
            KR_LOG(KR_LOG_WARNING, "IDirect3DSurface9::Release(mSurfaceList[%u]): %p, refCount: %u", i,
                   static_cast<const void*>(surface_pointers_[i]), unsigned(others));
        surfaces_[i].reset();
        surface_pointers_[i] = nullptr;
    }
    surfaces_.clear();
    surfaces_created_ = false;
}

d3d9::Surface* DxVideoDecoder::getBuffer()
{
    // The search stops at the first free slot. Slots in use before it grow one step older, and
    // those behind it keep their age.
    unsigned oldest = 0;
    for (unsigned i = 0; i < kSurfaceSlots; ++i) {
        SurfaceSlot& slot = slots_[i];
        if (!slot.in_use) {
            // A fresh slot starts at age 1, which sets it apart from a free one at age 0.
            slot.age = 1;
            slot.in_use = true;
            if (surface_pointers_[i])
                return surface_pointers_[i];
            break;
        }
        if (slot.age > slots_[oldest].age)
            oldest = i;
        slot.age = (slot.age + 1) % kSurfaceSlots;
    }
    // The C library's %p writes the "0x" itself.
    KR_LOG(KR_LOG_ERROR, "Use unrelease surface: %p", static_cast<const void*>(surface_pointers_[oldest]));
    return surface_pointers_[oldest];
}

void DxVideoDecoder::releaseBuffer(const d3d9::Surface* surface)
{
    // Only the 16 slots are searched; a pointer that matches none of them is ignored.
    for (unsigned i = 0; i < kSurfaceSlots; ++i) {
        if (surface_pointers_[i] == surface) {
            slots_[i] = SurfaceSlot{};
            return;
        }
    }
}

// Lends pointers into this object without passing ownership. The decoder pointer goes stale when
// setup or the destructor drops the decoder, so the context must be filled again after a rebuild.
void DxVideoDecoder::fillContext(DxvaContext* context) const
{
    context->decoder = video_decoder_.get();
    context->configuration = &configuration_;
    context->surface_count = kSurfaceSlots;  // the seventeenth surface is never the library's
    context->surfaces = surface_pointers_.data();
    // The workaround flag goes with the Intel mode alone; the standard modes get 0.
    context->workaround = mode_ == dxva2_modes::Intel_H264_E ? kIntelClearVideoWorkaround : 0;
}

// The order is the preference that findDeviceGuid follows: H264_F, then the Intel mode, then
// H264_E.
DxVideoDecoderH264::DxVideoDecoderH264()
    : DxVideoDecoder({dxva2_modes::H264_F, dxva2_modes::Intel_H264_E, dxva2_modes::H264_E})
{
}

int DxVideoDecoderH264::codecId() const
{
    return AV_CODEC_ID_H264;
}

// Main10 is taken where the driver offers both modes.
DxVideoDecoderH265::DxVideoDecoderH265() : DxVideoDecoder({dxva2_modes::HEVC_Main10, dxva2_modes::HEVC_Main}) {}

int DxVideoDecoderH265::codecId() const
{
    return AV_CODEC_ID_HEVC;
}
