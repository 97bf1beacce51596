/*
 * Supplies the factory through which a graphics context gets its video decoders. Software requests
 * get a new H.264 decoder each time, and hardware requests get null, whatever device or size is
 * passed.
 */
#include "client/video/decoding/default_video_decoders.h"

#include "client/video/decoding/ffmpeg/video_decoder_h264.h"

namespace {

class default_video_decoders : public video_decoder_factory {
public:
    std::unique_ptr<abstract_video_decoder> create_software() override
    {
        return std::make_unique<video_decoder_h264>();
    }
    std::unique_ptr<abstract_video_decoder> create_hardware(d3d9::Device&, const dxva2::Module&, int, int) override
    {
        return nullptr;
    }
};

}  // namespace

std::shared_ptr<video_decoder_factory> make_default_video_decoders()
{
    return std::make_shared<default_video_decoders>();
}
