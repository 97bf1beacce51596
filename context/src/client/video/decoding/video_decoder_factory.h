#pragma once
// Makes the concrete decoders the graphics context chooses between: the software H.264 decoder
// and the hardware decoder of a Direct3D device. Called on the player thread (decoder rebuilds)
// and on the decode thread (the switching decoder's own choice).

#include <memory>

class abstract_video_decoder;
namespace d3d9 {
class Device;
}
namespace dxva2 {
class Module;
}

class video_decoder_factory {
public:
    virtual ~video_decoder_factory() = default;
    virtual std::unique_ptr<abstract_video_decoder> create_software() = 0;
    // Null when the hardware decoder cannot be made.
    virtual std::unique_ptr<abstract_video_decoder> create_hardware(d3d9::Device& device, const dxva2::Module& module,
                                                                    int width, int height) = 0;
};
