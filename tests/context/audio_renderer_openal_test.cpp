#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "child_process.h"
#include "client/audio/rendering/openal/audio_renderer_openal.h"
#include "log_capture.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "temp_folder.h"

namespace {

constexpr int kRate = AudioRendererOpenAL::OPENAL_FREQUENCY;
constexpr int kBytesPerSecond = kRate * 2 * 2;  // the device writes 16-bit stereo

// OpenAL Soft reads its configuration once per process, at the first OpenAL call: every test of
// this program writes through the wave-file backend into the same file, which each device opening
// starts afresh.
const std::string& wave_file()
{
    static TempFolder folder;
    static const std::string path = [] {
        const std::string wav = folder.path() + "/out.wav";
        const std::string config = folder.write_file("alsoft.conf", "[general]\n"
                                                                    "drivers = wave\n"
                                                                    "channels = stereo\n"
                                                                    "sample-type = int16\n"
                                                                    "frequency = 48000\n"
                                                                    "dither = false\n"
                                                                    "[wave]\n"
                                                                    "file = " +
                                                                        wav + "\n");
        setenv("ALSOFT_CONF", config.c_str(), 1);
        return wav;
    }();
    return path;
}

// Interleaved stereo 16-bit samples of a 440 Hz sine.
std::vector<uint8_t> tone(double seconds, int amplitude)
{
    const int frames = int(seconds * kRate);
    std::vector<int16_t> samples(size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto value = int16_t(amplitude * std::sin(2 * M_PI * 440.0 * i / kRate));
        samples[2 * i] = value;
        samples[2 * i + 1] = value;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return std::vector<uint8_t>(bytes, bytes + samples.size() * sizeof(int16_t));
}

void render(AudioRendererOpenAL& renderer, const std::vector<uint8_t>& samples)
{
    renderer.render(samples.data(), int(samples.size()));
}

long file_size(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? long(status.st_size) : 0;
}

// Waits until the device has written at least this much sound since it opened.
bool wait_until_written(double seconds)
{
    const long bytes = 44 + long(seconds * kBytesPerSecond);
    return kr_test::poll_until([&] { return file_size(wave_file()) >= bytes; }, {}, std::chrono::seconds(20),
                               std::chrono::milliseconds(10));
}

std::map<std::string, long> wav_stats()
{
    const CommandResult result = run_command({kPeerPython, KR_WAV_STATS, wave_file()});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::map<std::string, long> stats;
    std::istringstream fields(result.output);
    std::string field;
    while (fields >> field) {
        const size_t equals = field.find('=');
        if (equals != std::string::npos)
            stats[field.substr(0, equals)] = std::stol(field.substr(equals + 1));
    }
    return stats;
}

class AudioRendererOpenALTest : public ::testing::Test {
protected:
    void SetUp() override { wave_file(); }
};

// The sound reaches the device at the gain the volume asks for: the source's gain runs from its
// minimum (0) to its maximum (1).
TEST_F(AudioRendererOpenALTest, SoundReachesTheDeviceAtTheVolumeGiven)
{
    std::map<float, long> peaks;
    for (float volume : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(volume);
        {
            AudioRendererOpenAL renderer;
            renderer.play();
            renderer.setVolume(volume);
            const std::vector<uint8_t> packet = tone(0.05, 8000);
            for (int i = 0; i < AudioRendererOpenAL::kDefaultBuffersCount; ++i)
                render(renderer, packet);
            ASSERT_TRUE(wait_until_written(0.5));
        }
        const std::map<std::string, long> stats = wav_stats();
        EXPECT_EQ(stats.at("channels"), 2);
        EXPECT_EQ(stats.at("rate"), kRate);
        EXPECT_GE(stats.at("frames"), long(0.3 * kRate));
        peaks[volume] = stats.at("peak");
    }
    EXPECT_GT(peaks[1.0f], 4000);
    EXPECT_LE(peaks[1.0f], 8200);
    EXPECT_NEAR(double(peaks[0.5f]) / double(peaks[1.0f]), 0.5, 0.1);
    EXPECT_LE(peaks[0.0f], 1);
}

TEST(AudioRendererOpenAL, GainSpansTheSourcesRange)
{
    struct Case {
        float volume, min_gain, max_gain, gain;
    } cases[] = {{0.5f, 0.0f, 1.0f, 0.5f}, {0.5f, 0.2f, 1.0f, 0.6f}, {0.0f, 0.2f, 1.0f, 0.2f}, {1.0f, 0.2f, 0.8f, 0.8f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(openal_gain_for_volume(c.volume, c.min_gain, c.max_gain), c.gain)
            << c.volume << " " << c.min_gain << " " << c.max_gain;
}

// With its buffers all queued and none played yet the renderer drops the next packet; once the
// source has played them, the buffers serve again and the source, which had run dry, restarts
// with a warning.
TEST_F(AudioRendererOpenALTest, PacketBeyondTheBufferCountIsDropped)
{
    struct Case {
        int setting, buffers;
    } cases[] = {{0, 6}, {20, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers);
        kr_test::ScopedSetting count(KR_ENV_AUDIO_BUFFERS_COUNT, c.setting);
        LogCapture capture;
        {
            AudioRendererOpenAL renderer;
            renderer.play();
            // The first packet lasts a second, so no buffer is played before the last render.
            render(renderer, tone(1.0, 2000));
            const std::vector<uint8_t> short_packet = tone(0.02, 2000);
            for (int i = 1; i < c.buffers; ++i)
                render(renderer, short_packet);
            render(renderer, tone(0.02, 30000));  // no buffer left: must never sound
            const double queued = 1.0 + 0.02 * (c.buffers - 1);
            ASSERT_TRUE(wait_until_written(queued + 0.2));
            // The first start of a source in the process is silent, later ones are not: only the
            // restart below counts.
            capture.flush();
            const size_t restarts_before = capture.matching("OpenAL source was accidently stopped!").size();

            render(renderer, tone(0.1, 12000));
            capture.flush();
            EXPECT_EQ(capture.matching("OpenAL source was accidently stopped!").size(), restarts_before + 1);
            ASSERT_TRUE(wait_until_written(queued + 0.5));
        }
        const long peak = wav_stats().at("peak");
        EXPECT_GT(peak, 6000);   // the packet after the queue ran dry
        EXPECT_LT(peak, 17000);  // the dropped one
    }
}

// The channel count can change only before play; the play itself applies the stored count.
TEST_F(AudioRendererOpenALTest, ChannelsChangeOnlyBeforePlay)
{
    LogCapture capture;
    {
        AudioRendererOpenAL renderer;
        renderer.setChannels(3);
        renderer.setChannels(1);
        renderer.play();
        renderer.setChannels(2);
        render(renderer, std::vector<uint8_t>(9600, 0));  // a mono packet of 0.1 s
    }
    capture.flush();
    EXPECT_EQ(capture.matching("OpenAL info: channels count changed from 2 to 3").size(), 1u);
    EXPECT_EQ(capture.matching("OpenAL info: Client is not supported [3] channel count!").size(), 1u);
    EXPECT_EQ(capture.matching("OpenAL info: channels count changed from 3 to 1").size(), 1u);
    EXPECT_EQ(capture.matching("OpenAL info: channels count changed from 1 to 1").size(), 1u);  // play
    EXPECT_TRUE(capture.matching("OpenAL info: channels count changed from 1 to 2").empty());
    EXPECT_TRUE(capture.matching("OpenAL error[").empty());
}

}  // namespace
