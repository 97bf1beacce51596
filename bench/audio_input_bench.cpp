// The media path of the audio and input services: one version 2 input flush (event, zlib,
// key-stream XOR) and one audio datagram from the socket to the host callback.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "audio/audio_service.h"
#include "input/input_transmitter.h"
#include "transport/aes_crypto_adapter.h"

namespace {

// The input connection's part of a flush without a socket: the real key stream, sends dropped.
class KeyStreamOnlyLink : public InputPacketLink {
public:
    void send_raw(const uint8_t*, unsigned count) override { benchmark::DoNotOptimize(count); }
    void xort(uint8_t* bytes, unsigned count) override { adapter_.Xort(bytes, count); }
    void xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& position) override
    {
        adapter_.XortActualCarriage(bytes, count, position);
    }

private:
    AESCryptoAdapter adapter_;
};

void BM_InputV2Flush(benchmark::State& state)
{
    KeyStreamOnlyLink link;
    // A zero base interval is read as 20 ms; every flush here carries a new event, which the
    // timer never holds back.
    InputTransmitterV2 transmitter(link, 0);
    const auto events_per_step = static_cast<uint32_t>(state.range(0));
    uint64_t time = 1;
    bool press = true;
    int count = 0, bytes = 0;
    for (auto _ : state) {
        transmitter.update(true);
        for (uint32_t i = 0; i < events_per_step; ++i)
            transmitter.AddKeyboard(InputEvent::key(press, 30 + i, 0, ++time));
        press = !press;
        transmitter.update(false);
        transmitter.Flush(false, count, bytes);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes/flush"] = bytes;
}
BENCHMARK(BM_InputV2Flush)->Arg(1)->Arg(4)->Arg(20)->Unit(benchmark::kMicrosecond);

// A loopback "server" that learns the client's address from its request, then sends one
// datagram per iteration and waits until the service's callback has taken it.
void BM_AudioDatagramToCallback(benchmark::State& state)
{
    const int server = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);

    std::atomic<int> delivered{0};
    AudioService service;
    service.setStreamAudioCallback(&delivered, [](void* user_data, const uint8_t*, int) {
        static_cast<std::atomic<int>*>(user_data)->fetch_add(1, std::memory_order_release);
    });
    constexpr int32_t kToken = 77;
    service.connect("127.0.0.1", ntohs(address.sin_port), kToken);
    uint8_t request[8];
    sockaddr_in client{};
    socklen_t client_size = sizeof client;
    ::recvfrom(server, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&client), &client_size);

    uint8_t datagram[8 + 400] = {};  // a typical AAC frame
    std::memcpy(datagram + 4, &kToken, 4);
    int32_t sequence = 0;
    for (auto _ : state) {
        ++sequence;
        std::memcpy(datagram, &sequence, 4);
        ::sendto(server, datagram, sizeof datagram, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&client), client_size);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (delivered.load(std::memory_order_acquire) < sequence) {
            if (std::chrono::steady_clock::now() > give_up) {
                state.SkipWithError("a datagram did not reach the callback within 1 s");
                break;
            }
        }
    }
    service.disconnect();
    ::close(server);
}
BENCHMARK(BM_AudioDatagramToCallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
