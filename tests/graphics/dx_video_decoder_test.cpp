// The DXVA2 side of hardware decoding against a fake decoding service: mode preference,
// configuration scoring, surface sizes, the surface pool and the release order on failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "log_capture.h"
#include "client/video/decoding/dxva2/dx_video_decoder.h"

using namespace dxva2;

namespace {

// Matches no mode the decoder picks below. The mode test offers it as an entry to skip, and the
// scoring test uses it as an encryption GUID other than NoEncrypt.
const GUID kUnknownMode{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const GUID kOtherEncryption{0x87654321, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};

// Gives the device a small client area and drops what is presented: these tests need a device, not
// a picture.
class NullWindow : public d3d9::PresentTarget {
    void GetClientSize(int* width, int* height) const override { *width = *height = 16; }
    void PresentFrame(const d3d9::FrameView&) override {}
};

// What the fake service offers, what it was asked and in which order things happened.
struct FakeService {
    // The defaults let an H.264 init succeed, so a test sets only the field it is about, before it
    // calls Init.
    std::vector<GUID> modes{dxva2_modes::H264_E};
    std::vector<DXVA2_ConfigPictureDecode> configurations{{dxva2_modes::NoEncrypt, 1}};
    HRESULT video_service_result = d3d9::D3D_OK;
    uint32_t surfaces_given = 0;  // 0: as many as asked for
    // Only FakeManager writes here, so the list shows the manager's calls and its release, not
    // those of the decoder service.
    std::vector<std::string> calls;
    // Kept apart from decoder_description because the two requests must differ in SampleFormat.
    DXVA2_VideoDesc configuration_query{};
    DXVA2_VideoDesc decoder_description{};
    uint32_t surface_width = 0, surface_height = 0;
    std::shared_ptr<d3d9::Device> device;
};
// The manager is created through a plain function pointer that carries no state, so the fakes
// reach the fixture's service through this global. It must be set while a decoder lives:
// ~FakeManager dereferences it, and TearDown clears it only after the test body has destroyed its
// decoders.
FakeService* g_service = nullptr;

class FakeDecoderService : public IDirectXVideoDecoderService {
public:
    HRESULT GetDecoderDeviceGuids(std::vector<GUID>* guids) override
    {
        *guids = g_service->modes;
        return d3d9::D3D_OK;
    }
    HRESULT GetDecoderConfigurations(const GUID&, const DXVA2_VideoDesc& description,
                                     std::vector<DXVA2_ConfigPictureDecode>* configurations) override
    {
        g_service->configuration_query = description;
        *configurations = g_service->configurations;
        return d3d9::D3D_OK;
    }
    HRESULT CreateSurface(uint32_t width, uint32_t height, uint32_t back_buffers, d3d9::D3DFORMAT format,
                          d3d9::D3DPOOL pool, uint32_t,
                          std::vector<std::shared_ptr<d3d9::Surface>>* surfaces) override
    {
        g_service->surface_width = width;
        g_service->surface_height = height;
        // Direct3D counts the front surface separately, so a request for 16 back buffers yields 17
        // surfaces, indexes 0 to 16. surfaces_given overrides that number while the call still
        // answers D3D_OK.
        surfaces->resize(g_service->surfaces_given ? g_service->surfaces_given : back_buffers + 1);
        for (auto& surface : *surfaces)
            g_service->device->CreateOffscreenPlainSurface(width, height, format, pool, &surface);
        return d3d9::D3D_OK;
    }
    HRESULT CreateVideoDecoder(const GUID&, const DXVA2_VideoDesc& description, const DXVA2_ConfigPictureDecode&,
                               const std::vector<std::shared_ptr<d3d9::Surface>>&,
                               std::unique_ptr<IDirectXVideoDecoder>* decoder) override
    {
        g_service->decoder_description = description;
        *decoder = std::make_unique<IDirectXVideoDecoder>();
        return d3d9::D3D_OK;
    }
};

class FakeManager : public IDirect3DDeviceManager9 {
public:
    // Recording the destructor lets a test see whether the device handle was closed before the
    // manager went.
    ~FakeManager() override { g_service->calls.push_back("release manager"); }
    HRESULT ResetDevice(d3d9::Device*, uint32_t) override { return d3d9::D3D_OK; }
    // The value is arbitrary: neither GetVideoService nor CloseDeviceHandle looks at the handle.
    HRESULT OpenDeviceHandle(DeviceHandle* handle) override
    {
        *handle = 7;
        return d3d9::D3D_OK;
    }
    HRESULT GetVideoService(DeviceHandle, std::unique_ptr<IDirectXVideoDecoderService>* service) override
    {
        // Recorded before the result is chosen, so a failing call appears in the list too; the
        // service pointer is then left as it was.
        g_service->calls.push_back("GetVideoService");
        if (d3d9::FAILED(g_service->video_service_result))
            return g_service->video_service_result;
        *service = std::make_unique<FakeDecoderService>();
        return d3d9::D3D_OK;
    }
    HRESULT CloseDeviceHandle(DeviceHandle) override
    {
        g_service->calls.push_back("CloseDeviceHandle");
        return d3d9::D3D_OK;
    }
};

// FakeModule hands out this function's address, so its signature has to stay that of
// CreateDeviceManagerFunction.
HRESULT CreateFakeManager(uint32_t* reset_token, std::unique_ptr<IDirect3DDeviceManager9>* manager)
{
    *reset_token = 1;
    *manager = std::make_unique<FakeManager>();
    return d3d9::D3D_OK;
}

class FakeModule : public Module {
public:
    explicit FakeModule(bool has_entry) : has_entry_(has_entry) {}
    CreateDeviceManagerFunction GetProcAddress(const char* name) const override
    {
        // Needs the exact entry name. With has_entry_ false the lookup answers null, like a
        // library that loads but lacks the function.
        return has_entry_ && std::string(name) == "DXVA2CreateDirect3DDeviceManager9" ? &CreateFakeManager : nullptr;
    }

private:
    bool has_entry_;
};

class DxVideoDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_service = &service;
        auto direct3d = d3d9::Direct3DCreate9(d3d9::D3D_SDK_VERSION);
        d3d9::D3DPRESENT_PARAMETERS parameters;
        direct3d->CreateDevice(0, d3d9::D3DDEVTYPE_HAL, &window, 0, &parameters, &service.device);
    }
    void TearDown() override { g_service = nullptr; }

    // Initialises a decoder for the picture size; the exception message, or "" on success.
    std::string Init(DxVideoDecoder& decoder, uint32_t width = 1280, uint32_t height = 720, bool has_entry = true)
    {
        // init reports failure by throwing; turning that into text lets a test check success and
        // failure with one comparison. last_hres is written only on failure, so after a success it
        // keeps its earlier value.
        try {
            // The module is a temporary, gone when this statement ends, so the decoder can't go on
            // using it after init.
            decoder.init(width, height, service.device.get(), FakeModule(has_entry));
            return "";
        } catch (const DxException& e) {
            last_hres = e.hres();
            return e.what();
        }
    }

    // Declared before service, hence destroyed after it: the device held by service was created
    // with this window's address.
    NullWindow window;
    FakeService service;
    int32_t last_hres = -1;
};

TEST_F(DxVideoDecoderTest, OurModePreferenceDecidesNotTheDriversOrder)
{
    // The expected mode is the last one offered in each case, so a decoder that took the driver's
    // first entry, or the first it knows, would fail the first two.
    struct Case {
        std::vector<GUID> offered;
        GUID chosen;
        uint64_t workaround;
    } cases[] = {
        {{dxva2_modes::H264_E, dxva2_modes::H264_F}, dxva2_modes::H264_F, 0},
        {{dxva2_modes::H264_E, dxva2_modes::Intel_H264_E}, dxva2_modes::Intel_H264_E,
         DxVideoDecoder::kIntelClearVideoWorkaround},
        {{kUnknownMode, dxva2_modes::H264_E}, dxva2_modes::H264_E, 0},
    };
    for (const Case& c : cases) {
        service.modes = c.offered;
        DxVideoDecoderH264 decoder;
        ASSERT_EQ("", Init(decoder));
        EXPECT_TRUE(decoder.mode() == c.chosen) << DxVideoDecoder::modeName(c.chosen);
        DxvaContext context;
        decoder.fillContext(&context);
        EXPECT_EQ(c.workaround, context.workaround);
        EXPECT_EQ(16u, context.surface_count);
    }
    service.modes = {kUnknownMode, dxva2_modes::HEVC_Main};
    DxVideoDecoderH264 decoder;
    EXPECT_EQ("DxVideoDecoder::findDeviceGuid: supported DXVA mode not found!", Init(decoder));
    // No call failed here, the search just found nothing, so the exception carries 0 instead of
    // the fixture's initial -1.
    EXPECT_EQ(0, last_hres);
}

TEST_F(DxVideoDecoderTest, ConfigurationScoresFavourRawTwoAndNoEncryptionThenTheFirstOffered)
{
    // The scores fit ConfigBitstreamRaw plus 16 for NoEncrypt: 16 + 1 = 17 against 16 + 2 = 18. A
    // raw value of 3 is rejected outright, or the NoEncrypt entry of the last case would beat the
    // two that score 2.
    struct Case {
        std::vector<DXVA2_ConfigPictureDecode> offered;
        size_t winner;
    } cases[] = {
        {{{dxva2_modes::NoEncrypt, 1}, {dxva2_modes::NoEncrypt, 2}}, 1},  // 17 against 18
        {{{kOtherEncryption, 2}, {dxva2_modes::NoEncrypt, 1}}, 1},        // 2 against 17
        {{{kOtherEncryption, 2}, {dxva2_modes::NoEncrypt, 3}, {kUnknownMode, 2}}, 0},  // equal: first
    };
    for (const Case& c : cases) {
        service.configurations = c.offered;
        DxVideoDecoderH264 decoder;
        ASSERT_EQ("", Init(decoder));
        // Both fields are compared because the last case's tied entries share raw value 2 and
        // differ only in the GUID.
        EXPECT_TRUE(decoder.configuration().guidConfigBitstreamEncryption ==
                    c.offered[c.winner].guidConfigBitstreamEncryption);
        EXPECT_EQ(c.offered[c.winner].ConfigBitstreamRaw, decoder.configuration().ConfigBitstreamRaw);
    }
    service.configurations = {{dxva2_modes::NoEncrypt, 3}};
    DxVideoDecoderH264 decoder;
    EXPECT_EQ("DxVideoDecoder::findDecoderConfig: supported decoder configuration not found", Init(decoder));
}

TEST_F(DxVideoDecoderTest, SurfacesAndDescriptionAreRoundedUpToMacroblocks)
{
    DxVideoDecoderH264 decoder;
    // 1080 / 16 = 67.5, rounded up to 68 macroblocks, gives 1088 lines; 1920 is exactly 120
    // macroblocks and stays.
    ASSERT_EQ("", Init(decoder, 1920, 1080));
    EXPECT_EQ(1920u, service.surface_width);
    EXPECT_EQ(1088u, service.surface_height);
    EXPECT_EQ(1088u, service.configuration_query.SampleHeight);
    EXPECT_EQ(0u, service.configuration_query.SampleFormat) << "the query sees no extended format";
    EXPECT_EQ(1088u, service.decoder_description.SampleHeight);
    // Unlike the configuration query, the creation of the decoder must receive the extended
    // format.
    EXPECT_EQ(0x28809000u, service.decoder_description.SampleFormat);
}

TEST_F(DxVideoDecoderTest, PoolHandsOutSixteenSurfacesThenReusesAnInUseOne)
{
    DxVideoDecoderH264 decoder;
    // Has to exist before Init, which logs the surface list while it creates the pool.
    LogCapture creation;
    ASSERT_EQ("", Init(decoder));
    creation.flush();
    const auto list = creation.matching("Creating surfaces (mSurfaceList):");
    ASSERT_EQ(1u, list.size());
    // A doubled prefix would mean that "0x" was put before a pointer already printed with one; the
    // next check makes sure that one prefix is left.
    EXPECT_EQ(std::string::npos, list[0].find("0x0x")) << list[0];
    EXPECT_NE(std::string::npos, list[0].find("0x")) << list[0];
    std::set<d3d9::Surface*> taken;
    // Nothing is released in this loop, so each take must move on to the next free slot, in slot
    // order.
    for (unsigned i = 0; i < DxVideoDecoder::kSurfaceSlots; ++i) {
        d3d9::Surface* surface = decoder.getBuffer();
        EXPECT_EQ(decoder.surface(i), surface);
        taken.insert(surface);
    }
    EXPECT_EQ(16u, taken.size());

    // A second capture, so that only the seventeenth take can supply the message counted below.
    LogCapture log;
    EXPECT_EQ(1u, taken.count(decoder.getBuffer())) << "the seventeenth take reuses a surface in use";
    log.flush();
    const auto reused = log.matching("Use unrelease surface: 0x");
    ASSERT_EQ(1u, reused.size());
    EXPECT_EQ(std::string::npos, reused[0].find("0x0x")) << reused[0];

    decoder.releaseBuffer(decoder.surface(16));  // the front surface is no slot's
    for (unsigned i = 0; i < DxVideoDecoder::kSurfaceSlots; ++i)
        EXPECT_TRUE(decoder.slot(i).in_use);
    // Slot 3 is now the only free one, so the next getBuffer has a single right answer and need
    // not reuse a surface in use.
    decoder.releaseBuffer(decoder.surface(3));
    EXPECT_FALSE(decoder.slot(3).in_use);
    EXPECT_EQ(decoder.surface(3), decoder.getBuffer());
}

TEST_F(DxVideoDecoderTest, FailuresRaiseTheirResultAndReleaseInOrder)
{
    // The top bit is set, so FAILED holds in FakeManager; last_hres must come back with the same
    // bits.
    service.video_service_result = static_cast<HRESULT>(0x80004005u);
    {
        // The block ends the decoder's life before the calls are compared, so a release left to
        // its destructor is counted as well.
        DxVideoDecoderH264 decoder;
        EXPECT_EQ("DxVideoDecoder::init: GetVideoService error", Init(decoder));
        EXPECT_EQ(static_cast<int32_t>(0x80004005u), last_hres);
    }
    EXPECT_EQ((std::vector<std::string>{"GetVideoService", "CloseDeviceHandle", "release manager"}), service.calls);

    DxVideoDecoderH265 decoder;
    // Without the entry point no manager is ever made and no HRESULT exists, so 0 replaces the
    // failure code left in last_hres by the first half.
    EXPECT_EQ("DxVideoDecoder::init: create_proc error", Init(decoder, 1280, 720, false));
    EXPECT_EQ(0, last_hres);
}

TEST_F(DxVideoDecoderTest, ServiceGivingFewerSurfacesThanThePoolIndexesIsRefused)
{
    // The service reports success yet gives 5 surfaces for 16 slots. Checking the result alone
    // would let slots 5 to 15 index past the end of the list, so the number must be checked too.
    service.surfaces_given = 5;
    DxVideoDecoderH264 decoder;
    EXPECT_EQ("DxVideoDecoder::createSurfaces: CreateSurface error", Init(decoder));
}

}  // namespace
