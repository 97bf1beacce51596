#pragma once
// Plays decoded PCM packets on the machine's audio device.
//
// Threads: play, stop and setChannels on the thread that owns the platform context (the player
// thread), never while render runs; render and setVolume take the renderer's lock.

#include <cstdint>

class AbstractAudioRenderer {
public:
    virtual ~AbstractAudioRenderer() = default;

    virtual void play() = 0;
    virtual void stop() = 0;
    // Queues one packet of interleaved signed 16-bit samples (size in bytes).
    virtual void render(const uint8_t* samples, int size) = 0;
    // 0.0 (silent) to 1.0 (full); applied with the next render.
    virtual void setVolume(float volume) = 0;
    // Only before play: the channel count of the packets.
    virtual void setChannels(int channels) = 0;
};
