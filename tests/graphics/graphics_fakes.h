#pragma once
// Fakes for the graphics tests: a window that keeps the presented frames, scripted decoders and
// their factory, and a present hardware decoding library.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "d3d9/d3d9.h"
#include "dxva2/dxva2.h"
#include "client/video/rendering/graphics_context_directx.h"
#include "client/video/decoding/abstract_video_decoder.h"
#include "client/video/decoding/video_decoder_factory.h"

// The player window: a client size the test sets, and the last frame presented into it.
class TestWindow : public d3d9::PresentTarget {
public:
    TestWindow(int width, int height) : width_(width), height_(height) {}
    void resize(int width, int height)
    {
        width_ = width;
        height_ = height;
    }
    void GetClientSize(int* width, int* height) const override
    {
        *width = width_;
        *height = height_;
    }
    bool IsVisible() const override { return visible; }
    void PresentFrame(const d3d9::FrameView& frame) override
    {
        width = frame.width;
        height = frame.height;
        pixels.resize(size_t(frame.width) * size_t(frame.height) * 4);
        for (int y = 0; y < frame.height; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(frame.width) * 4,
                        frame.pixels + size_t(y) * size_t(frame.pitch), size_t(frame.width) * 4);
        ++frames;
    }
    // The presented pixel as 0xRRGGBB.
    uint32_t rgb(int x, int y) const
    {
        const uint8_t* p = pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }

    int width = 0;
    int height = 0;
    int frames = 0;
    bool visible = true;
    std::vector<uint8_t> pixels;  // B, G, R, X rows without padding

private:
    int width_;
    int height_;
};

// A planar picture the fake decoders hand out.
struct TestPicture {
    TestPicture(int width, int height, int format, int padding = 0);
    kr_video_frame_info info{};
    std::vector<std::vector<uint8_t>> planes;
};

// A decoder whose every answer the test sets. Any thread (the fields are read on the decode
// thread and written by the test while the decoder is idle).
class ScriptedDecoder : public abstract_video_decoder {
public:
    explicit ScriptedDecoder(int type, std::shared_ptr<TestPicture> picture = nullptr)
        : type_(type), picture_(std::move(picture))
    {
    }
    ~ScriptedDecoder() override
    {
        if (destroyed)
            ++*destroyed;
    }

    int decode(const uint8_t*, uint32_t) override
    {
        ++decodes;
        if (on_decode)
            on_decode();
        if (throws)
            throw std::runtime_error("decoder failure");
        return result;
    }
    int type() const override { return type_; }
    int profile() const override { return 77; }
    bool get_frame(uint8_t* planes[kr_video_plane_count], kr_video_frame_info* info) override
    {
        if (!picture_)
            return false;
        *info = picture_->info;
        for (size_t i = 0; i < picture_->planes.size(); ++i)
            planes[i] = picture_->planes[i].data();
        if (type_ == KR_DECODER_DXVA2)
            planes[0] = reinterpret_cast<uint8_t*>(hardware_surface);
        return info->new_picture != 0;
    }
    void get_frame_info(kr_video_frame_info* info) const override
    {
        if (picture_)
            *info = picture_->info;
    }
    void show(std::shared_ptr<TestPicture> picture) { picture_ = std::move(picture); }

    std::atomic<int> result{1};
    std::atomic<bool> throws{false};
    std::atomic<int> decodes{0};
    std::function<void()> on_decode;
    std::atomic<int>* destroyed = nullptr;
    d3d9::Surface* hardware_surface = nullptr;

private:
    int type_;
    std::shared_ptr<TestPicture> picture_;
};

// Makes scripted decoders; the test may adjust each one as it is made.
class ScriptedDecoderFactory : public video_decoder_factory {
public:
    std::unique_ptr<abstract_video_decoder> create_software() override
    {
        auto decoder = std::make_unique<ScriptedDecoder>(KR_DECODER_SOFTWARE, software_picture);
        decoder->destroyed = &destroyed;
        std::lock_guard<std::mutex> lock(mutex);
        ++software_made;
        last_software = decoder.get();
        if (on_software)
            on_software(*decoder);
        return decoder;
    }
    std::unique_ptr<abstract_video_decoder> create_hardware(d3d9::Device&, const dxva2::Module&, int width,
                                                            int height) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++hardware_made;
        hardware_width = width;
        hardware_height = height;
        if (!hardware_available)
            return nullptr;
        auto decoder = std::make_unique<ScriptedDecoder>(KR_DECODER_DXVA2, hardware_picture);
        decoder->destroyed = &destroyed;
        if (on_hardware)
            on_hardware(*decoder);
        return decoder;
    }

    std::mutex mutex;
    std::shared_ptr<TestPicture> software_picture;
    std::shared_ptr<TestPicture> hardware_picture;
    std::function<void(ScriptedDecoder&)> on_software;
    std::function<void(ScriptedDecoder&)> on_hardware;
    bool hardware_available = true;
    int software_made = 0;
    int hardware_made = 0;
    int hardware_width = 0;
    int hardware_height = 0;
    ScriptedDecoder* last_software = nullptr;
    std::atomic<int> destroyed{0};
};

// A hardware decoding library that is present.
class PresentDxva2Module : public dxva2::Module {
public:
    dxva2::CreateDeviceManagerFunction GetProcAddress(const char*) const override { return nullptr; }
};

inline GraphicsPlatform TestPlatform(std::shared_ptr<video_decoder_factory> decoders, bool with_dxva2,
                                     d3d9::AdapterProfile adapter = {})
{
    GraphicsPlatform platform;
    platform.adapter = std::move(adapter);
    platform.decoders = std::move(decoders);
    if (with_dxva2)
        platform.load_library = [](const char*) { return std::make_unique<PresentDxva2Module>(); };
    else
        platform.load_library = [](const char*) { return std::unique_ptr<dxva2::Module>(); };
    return platform;
}

// A Direct3D 9 graphics context on the CPU device with scripted decoders; short hand-over bounds
// keep the waits that must end at their bound quick.
class GraphicsContextFixture : public ::testing::Test {
protected:
    void Start(bool with_dxva2, d3d9::AdapterProfile adapter = {})
    {
        if (!decoders->software_picture)
            decoders->software_picture = std::make_shared<TestPicture>(64, 36, CSF_YUV420);
        GraphicsPlatform platform = TestPlatform(decoders, with_dxva2, std::move(adapter));
        platform.reset_wait = std::chrono::milliseconds(50);
        platform.rebuild_wait = std::chrono::milliseconds(50);
        context = std::make_unique<GraphicsContextDirectX>(&window, !with_dxva2, std::move(platform));
        ASSERT_TRUE(context->Initialize());
    }
    void Stop()
    {
        if (context)
            context->Shutdown();
        context.reset();
    }
    void TearDown() override { Stop(); }
    // One loop turn of the player thread: answers whether the frame rendered.
    bool Frame(const std::function<void()>& draw = {})
    {
        if (!context->BeginFrame(true))
            return false;
        if (draw)
            draw();
        return context->Display();
    }

    TestWindow window{64, 48};
    std::shared_ptr<ScriptedDecoderFactory> decoders = std::make_shared<ScriptedDecoderFactory>();
    std::unique_ptr<GraphicsContextDirectX> context;
};
