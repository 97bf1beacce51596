#pragma once
// The hardware video decoding service the client asks for: a library module with one entry
// point that creates a device manager, which opens the decoder service of a Direct3D 9 device.
// On Linux there is no such library: LoadLibrary answers null and the client decodes in
// software. Tests implement these interfaces to drive the client's hardware decoding logic.
//
// Threads: the decoding service is used on the "Video decode service" thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "d3d9/d3d9.h"

namespace dxva2 {

using d3d9::HRESULT;

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

// One decoder configuration the service offers for a mode.
struct DXVA2_ConfigPictureDecode {
    GUID guidConfigBitstreamEncryption{};
    uint32_t ConfigBitstreamRaw = 0;
};

// What the decoder is asked to decode.
struct DXVA2_VideoDesc {
    uint32_t SampleWidth = 0;
    uint32_t SampleHeight = 0;
    uint32_t SampleFormat = 0;  // the extended-format bits
    d3d9::D3DFORMAT Format = d3d9::D3DFMT_UNKNOWN;
};

class IDirectXVideoDecoder {
public:
    virtual ~IDirectXVideoDecoder() = default;
};

class IDirectXVideoDecoderService {
public:
    virtual ~IDirectXVideoDecoderService() = default;
    virtual HRESULT GetDecoderDeviceGuids(std::vector<GUID>* guids) = 0;
    virtual HRESULT GetDecoderConfigurations(const GUID& mode, const DXVA2_VideoDesc& description,
                                             std::vector<DXVA2_ConfigPictureDecode>* configurations) = 0;
    // back_buffers + 1 surfaces of width x height.
    virtual HRESULT CreateSurface(uint32_t width, uint32_t height, uint32_t back_buffers, d3d9::D3DFORMAT format,
                                  d3d9::D3DPOOL pool, uint32_t usage,
                                  std::vector<std::shared_ptr<d3d9::Surface>>* surfaces) = 0;
    virtual HRESULT CreateVideoDecoder(const GUID& mode, const DXVA2_VideoDesc& description,
                                       const DXVA2_ConfigPictureDecode& configuration,
                                       const std::vector<std::shared_ptr<d3d9::Surface>>& render_targets,
                                       std::unique_ptr<IDirectXVideoDecoder>* decoder) = 0;
};

using DeviceHandle = uintptr_t;

class IDirect3DDeviceManager9 {
public:
    virtual ~IDirect3DDeviceManager9() = default;
    virtual HRESULT ResetDevice(d3d9::Device* device, uint32_t reset_token) = 0;
    virtual HRESULT OpenDeviceHandle(DeviceHandle* handle) = 0;
    virtual HRESULT GetVideoService(DeviceHandle handle, std::unique_ptr<IDirectXVideoDecoderService>* service) = 0;
    virtual HRESULT CloseDeviceHandle(DeviceHandle handle) = 0;
};

// The module's entry point "DXVA2CreateDirect3DDeviceManager9".
using CreateDeviceManagerFunction = HRESULT (*)(uint32_t* reset_token,
                                                std::unique_ptr<IDirect3DDeviceManager9>* manager);

// A loaded decoding-service library.
class Module {
public:
    virtual ~Module() = default;
    // Null when the module has no entry point of that name.
    virtual CreateDeviceManagerFunction GetProcAddress(const char* name) const = 0;
};

// Loads the library of that name; null when it is absent (always on Linux).
std::unique_ptr<Module> LoadLibrary(const char* name);

}  // namespace dxva2
