#pragma once
// Turns the game's encoded audio packets into interleaved signed 16-bit PCM for the renderer.
//
// Threads: one thread decodes (the thread that plays audio, the player thread); no lock.

#include <cstdint>

class AbstractAudioDecoder {
public:
    virtual ~AbstractAudioDecoder() = default;

    // Decodes one packet. *samples receives the start of the decoder's own sample buffer, valid
    // until the next decode; the result is the number of bytes of samples there (0 when nothing
    // was decoded: a malformed packet is dropped and the decoder stays usable).
    virtual int decode(const uint8_t** samples, const uint8_t* data, uint32_t size) = 0;
    virtual int getSampleRate() const = 0;
};
