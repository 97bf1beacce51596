// Feeds arbitrary byte streams to the frame collector, plain and under an AES key, delivered
// in chunks of varying size as receive events would hand them out. Every delivered message
// must be a whole [type][protobuf] payload within the collector's frame limit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "transport/aes_crypto_adapter.h"
#include "transport/protobuf_message_collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // One key for the whole run: drawing a key derives a 32 KiB stream, which is not under test.
    static const auto adapter = std::make_shared<AESCryptoAdapter>();
    const bool encrypted = data[0] & 1;
    const size_t chunk = 1 + data[1] % 200;
    data += 2;
    size -= 2;

    size_t offset = 0;
    size_t available = 0;  // bytes of the current receive event not yet read
    ProtobufMessageCollector collector(
        0,
        [&](uint8_t* destination, int maximum) {
            const size_t n = std::min<size_t>(available, static_cast<size_t>(std::max(maximum, 0)));
            std::copy(data + offset, data + offset + n, destination);
            offset += n;
            available -= n;
            return static_cast<unsigned>(n);
        },
        [](ProtobufMessage& message) {
            if (message.GetSize() > ProtobufMessageCollector::kMaxFrameLength) {
                std::abort();
            }
            if (message.GetSize() != 0 && (!message.IsComplete() || message.GetSize() < 4)) {
                std::abort();
            }
        });
    if (encrypted) {
        collector.SetAdapter(adapter);
    }
    while (offset < size) {
        available = std::min(chunk, size - offset);
        collector.Collect();
        if (available != 0) {
            std::abort();  // Collect must drain every received byte
        }
    }
    return 0;
}
