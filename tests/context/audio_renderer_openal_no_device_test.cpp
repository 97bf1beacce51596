#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "client/audio/rendering/openal/audio_renderer_openal.h"
#include "log_capture.h"
#include "temp_folder.h"

namespace {

// Without a device the client goes on without sound: play reports it once, render and the other
// calls are harmless, and the OpenAL errors they cause are logged 31 times in the process at most.
// (One test in this program: the error count is the process's.)
TEST(AudioRendererOpenALNoDevice, ContinuesWithoutSoundAndBoundsTheErrorLog)
{
    TempFolder folder;
    // The wave-file backend cannot create its file in a folder that does not exist.
    const std::string config = folder.write_file(
        "alsoft.conf", "[general]\ndrivers = wave\n[wave]\nfile = " + folder.path() + "/missing/out.wav\n");
    setenv("ALSOFT_CONF", config.c_str(), 1);

    LogCapture capture;
    {
        AudioRendererOpenAL renderer;
        renderer.play();
        const std::vector<uint8_t> packet(4096, 0);
        for (int i = 0; i < 40; ++i) {
            renderer.setVolume(0.5f);
            renderer.render(packet.data(), int(packet.size()));
        }
        renderer.stop();
        renderer.render(packet.data(), int(packet.size()));
    }
    capture.flush();
    EXPECT_EQ(capture.matching("OpenAL initialization failed. Continuing with no sound").size(), 1u);
    EXPECT_EQ(capture.matching("ERROR: alcOpenDevice(NULL) returns NULL").size(), 1u);
    EXPECT_EQ(capture.matching("AL_INVALID_OPERATION").size(), 31u);
}

}  // namespace
