#pragma once
// The hardware decoding side of DXVA2 decoding: the device manager and decoder service of a
// Direct3D 9 device, the decoder mode and configuration, the pool of 17 NV12 surfaces (16 that
// the codec library takes in turn, and the front one) and the hardware decoder object.
//
// Threads: the "Video decode service" thread only (the codec library's buffer callbacks run on
// it inside the decode call). The system-information probe uses its own instance.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxva2/dxva2.h"

// Every DXVA2 failure: the message and the failing result (0 when there is none).
class DxException : public std::exception {
public:
    DxException(std::string message, int32_t hres) : message_(std::move(message)), hres_(hres) {}
    const char* what() const noexcept override { return message_.c_str(); }
    int32_t hres() const { return hres_; }

private:
    std::string message_;
    int32_t hres_;
};

// What the codec library's DXVA2 accelerator needs to decode into the pool.
struct DxvaContext {
    dxva2::IDirectXVideoDecoder* decoder = nullptr;
    const dxva2::DXVA2_ConfigPictureDecode* configuration = nullptr;
    unsigned surface_count = 0;
    d3d9::Surface* const* surfaces = nullptr;
    uint64_t workaround = 0;
};

class DxVideoDecoder {
public:
    static constexpr unsigned kSurfaceSlots = 16;     // handed to the codec library
    static constexpr unsigned kSurfaceCount = 17;     // one creation: 16 back buffers and the front one
    static constexpr uint64_t kIntelClearVideoWorkaround = 2;

    struct SurfaceSlot {
        bool in_use = false;
        uint32_t age = 0;
    };

    virtual ~DxVideoDecoder();
    DxVideoDecoder(const DxVideoDecoder&) = delete;
    DxVideoDecoder& operator=(const DxVideoDecoder&) = delete;

    // The codec library's codec id of the decoder kind.
    virtual int codecId() const = 0;

    // Prepares decoding of pictures of that size; throws DxException on any failure.
    void init(uint32_t width, uint32_t height, d3d9::Device* device, const dxva2::Module& module);
    // A surface for the next picture: a free slot, else the oldest one in use again.
    d3d9::Surface* getBuffer();
    void releaseBuffer(const d3d9::Surface* surface);
    void fillContext(DxvaContext* context) const;

    // The log name of a decoder mode; empty for modes the client does not know.
    static const char* modeName(const dxva2::GUID& mode);

    const dxva2::GUID& mode() const { return mode_; }
    const dxva2::DXVA2_ConfigPictureDecode& configuration() const { return configuration_; }
    const dxva2::DXVA2_VideoDesc& description() const { return description_; }
    const SurfaceSlot& slot(unsigned index) const { return slots_[index]; }
    d3d9::Surface* surface(unsigned index) const { return surface_pointers_[index]; }

protected:
    explicit DxVideoDecoder(std::vector<dxva2::GUID> accepted_modes);

private:
    void findDeviceGuid();
    void setup(uint32_t width, uint32_t height);
    void findDecoderConfig(const dxva2::DXVA2_VideoDesc& description);
    void createSurfaces(uint32_t width, uint32_t height);
    void cleanupSurfaces();
    void releaseService();

    std::unique_ptr<dxva2::IDirect3DDeviceManager9> device_manager_;
    uint32_t reset_token_ = 0;
    std::unique_ptr<dxva2::IDirectXVideoDecoderService> decoder_service_;
    std::unique_ptr<dxva2::IDirectXVideoDecoder> video_decoder_;
    dxva2::GUID mode_{};
    uint32_t configured_width_ = 0;
    uint32_t configured_height_ = 0;
    dxva2::DXVA2_ConfigPictureDecode configuration_{};
    dxva2::DXVA2_VideoDesc description_{};
    bool surfaces_created_ = false;
    std::vector<std::shared_ptr<d3d9::Surface>> surfaces_;
    std::array<d3d9::Surface*, kSurfaceCount> surface_pointers_{};
    std::array<SurfaceSlot, kSurfaceSlots> slots_{};
    std::vector<dxva2::GUID> accepted_modes_;
};

class DxVideoDecoderH264 : public DxVideoDecoder {
public:
    DxVideoDecoderH264();
    int codecId() const override;
};

class DxVideoDecoderH265 : public DxVideoDecoder {
public:
    DxVideoDecoderH265();
    int codecId() const override;
};

// Decoder modes by their log names.
namespace dxva2_modes {
extern const dxva2::GUID H264_E;
extern const dxva2::GUID H264_F;
extern const dxva2::GUID Intel_H264_E;
extern const dxva2::GUID HEVC_Main;
extern const dxva2::GUID HEVC_Main10;
extern const dxva2::GUID NoEncrypt;
}  // namespace dxva2_modes
