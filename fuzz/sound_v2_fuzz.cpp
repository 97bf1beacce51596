// Feeds arbitrary SoundV2 streams to the audio service as its "Audio service" thread receives
// them, and what it queues to the AAC decoder as the player thread plays it. The input is a
// sequence of records: a flags byte (bit 0: the datagram comes from another sender, bit 1: the
// player thread drains the queue after it), a 16-bit length, then the datagram; a length beyond
// the receive buffer is an oversize datagram whose first bytes were kept. The session's token is
// fixed. Every payload the queue hands out must be the payload of a datagram received since the
// last drain, and the counters must count what was delivered.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_service.h"
#include "client/audio/decoding/ffmpeg/audio_decoder.h"

// Plays the socket's part for the service (a friend of it).
struct AudioServiceFuzzAccess {
    static constexpr int32_t kToken = 0x12345678;

    static void start(AudioService& service) { service.token_ = kToken; }

    // One received datagram of the full length, of which the bytes landed in the service's
    // buffer (all of them, or its first bytes when it was longer).
    static void receive(AudioService& service, const uint8_t* bytes, size_t full_length, bool from_server)
    {
        AudioSocket::Arrival arrival;
        arrival.kind = AudioSocket::Arrival::Kind::Datagram;
        arrival.length = full_length;
        arrival.oversize = full_length > service.datagram_.size();
        arrival.from_server = from_server;
        arrival.source.sin_family = AF_INET;
        arrival.source.sin_port = static_cast<in_port_t>(full_length);  // many strangers, each reported once
        std::memcpy(service.datagram_.data(), bytes, std::min(full_length, service.datagram_.size()));
        service.onDatagram(arrival);
    }
};

namespace {

// The session's decoder, made when the first payload is played: one for each input, so that
// what a stream does to the decoder's state is the input's alone.
class SessionDecoder {
public:
    AbstractAudioDecoder& get()
    {
        if (!decoder_)
            decoder_ = std::make_unique<AudioDecoderAAC>();
        return *decoder_;
    }

private:
    std::unique_ptr<AudioDecoderAAC> decoder_;
};

// The player thread's step: every queued payload to the decoder.
void play_queued(AudioService& service, SessionDecoder& decoder, std::vector<std::string>& received,
                 uint32_t& played)
{
    const uint8_t* payload = nullptr;
    int length = 0;
    while (service.lockPacket(&payload, &length)) {
        const std::string bytes(reinterpret_cast<const char*>(payload), static_cast<size_t>(length));
        bool known = false;
        for (const std::string& datagram : received)
            known = known || (datagram.size() >= sound_v2::kHeaderSize &&
                              datagram.compare(sound_v2::kHeaderSize, std::string::npos, bytes) == 0);
        if (!known)
            std::abort();
        const uint8_t* samples = nullptr;
        const int decoded = decoder.get().decode(&samples, payload, static_cast<uint32_t>(length));
        if (decoded < 0 || (decoded > 0 && !samples))
            std::abort();
        ++played;
        service.unlockPacket();
    }
    received.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    AudioService service;
    AudioServiceFuzzAccess::start(service);
    std::vector<std::string> received;  // since the last drain, as the server sent them
    uint32_t played = 0;
    SessionDecoder decoder;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t flags = data[at];
        const size_t length = data[at + 1] | data[at + 2] << 8;
        at += 3;
        if (length > AudioService::kDatagramCapacity) {
            // Only the buffer's worth of an oversize datagram is read; the input holds that much.
            if (size - at < AudioService::kDatagramCapacity)
                break;
            AudioServiceFuzzAccess::receive(service, data + at, length, (flags & 1) == 0);
            at += AudioService::kDatagramCapacity;
        } else {
            const size_t kept = std::min(length, size - at);
            AudioServiceFuzzAccess::receive(service, data + at, kept, (flags & 1) == 0);
            received.emplace_back(reinterpret_cast<const char*>(data + at), kept);
            at += kept;
        }
        if (flags & 2)
            play_queued(service, decoder, received, played);
    }
    play_queued(service, decoder, received, played);
    if (played > service.getStatistics().packets_received)
        std::abort();
    return 0;
}
