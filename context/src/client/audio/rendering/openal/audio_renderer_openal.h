#pragma once
// Plays the decoded game sound through OpenAL: one source fed by a small rotating set of
// buffers, one buffer per packet. Buffers the source has played go back to the free list at the
// next render; a packet that finds no free buffer is dropped, so at most the buffer count of
// packets is ever queued, which bounds both latency and memory. The output format is fixed:
// signed 16-bit samples at OPENAL_FREQUENCY, stereo unless setChannels(1) came before play.
//
// A missing or failing audio device never stops the client: play logs the failure and the
// renderer counts as started without sound.
//
// Threads: as AbstractAudioRenderer.

#include <AL/al.h>
#include <AL/alc.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/audio/rendering/abstract_audio_renderer.h"

// The source gain for a volume of 0.0 to 1.0 between the source's minimum and maximum gain.
float openal_gain_for_volume(float volume, float min_gain, float max_gain);

class AudioRendererOpenAL final : public AbstractAudioRenderer {
public:
    static constexpr ALsizei OPENAL_FREQUENCY = 48000;
    // Used when KR_AUDIO_BUFFERS_COUNT is not set.
    static constexpr int kDefaultBuffersCount = 6;

    // Reads the buffer count; touches nothing of OpenAL.
    AudioRendererOpenAL();
    ~AudioRendererOpenAL() override;
    AudioRendererOpenAL(const AudioRendererOpenAL&) = delete;
    AudioRendererOpenAL& operator=(const AudioRendererOpenAL&) = delete;

    void play() override;
    void stop() override;
    void render(const uint8_t* samples, int size) override;
    void setVolume(float volume) override;
    void setChannels(int channels) override;

private:
    struct device_closer {
        void operator()(ALCdevice* device) const noexcept { alcCloseDevice(device); }
    };
    struct context_destroyer {
        void operator()(ALCcontext* context) const noexcept { alcDestroyContext(context); }
    };

    // Throws std::runtime_error with a plain message when a step fails; what it created before
    // stays until deinitializeOpenAL.
    void initializeOpenAL();
    void deinitializeOpenAL();
    void readInfoOpenALC();
    void readInfoOpenAL();
    void closeDevice();
    void checkForErrors(const char* call);
    // True when the device's error state was set (and logged).
    bool checkForErrorsContext(const std::string& call, ALCdevice* device = nullptr);

    std::mutex lock_;  // taken by render and setVolume
    bool started_ = false;
    int channels_ = 2;
    ALenum format_ = AL_FORMAT_STEREO16;
    bool float32_supported_ = false;
    // The source lives in the context and the buffers in the device: deinitializeOpenAL deletes
    // them in order with the context and the device, and these holders free whatever is left.
    std::unique_ptr<ALCdevice, device_closer> device_;
    std::unique_ptr<ALCcontext, context_destroyer> context_;
    const int buffers_count_;
    std::vector<ALuint> free_buffers_;  // names not queued on the source; 0 until generated
    ALuint source_ = 0;
    float volume_ = 1.0f;        // guarded by lock_
    bool volume_changed_ = true;  // guarded by lock_
    std::string version_, renderer_, vendor_, extensions_;
    std::string device_name_;
};
