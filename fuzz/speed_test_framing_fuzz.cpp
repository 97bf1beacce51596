// Feeds arbitrary received byte streams to the speed-test transport's receiving side: each
// length word through TCPTransporter::frameLength, each frame body through
// TCPNetworkTransport::OpenReceivedBody and the result through TransportMessage. The first
// byte picks the link: plain, encrypted with the bodies taken as ciphertext, or encrypted with
// the bodies taken as plaintext and encrypted first, so that inner length words the fuzzer
// chooses reach the checks behind the decryption.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/byte_cursor.h"
#include "transport/crypto_key_aes.h"
#include "transport/tcp_network_transport.h"
#include "transport/tcp_transporter.h"
#include "transport/transport_message.h"

namespace {

enum class Link { kPlain, kCiphertext, kPlaintext };

// The body as the peer would have sent it on the link.
ByteArray received_body(Link link, const jx::crypto::aes::CryptoKeyAES& key, const uint8_t* body, uint32_t length)
{
    if (link != Link::kPlaintext) {
        return ByteArray(body, length);
    }
    ByteArray cipher_text(static_cast<uint32_t>(key.GetEncryptedSize(static_cast<int>(length))));
    key.Encrypt(body, cipher_text.data(), static_cast<int>(length));
    return cipher_text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    // One key for the whole run: drawing a key derives a 32 KiB stream, which is not under test.
    static const jx::crypto::aes::CryptoKeyAES key;
    const Link link = static_cast<Link>(data[0] % 3);
    ByteReader stream(data + 1, size - 1);
    for (;;) {
        const uint8_t* length_word = stream.bytes(4);
        if (!length_word) {
            return 0;
        }
        uint32_t length = 0;
        try {
            length = TCPTransporter::frameLength(length_word);
        } catch (const TransportException&) {
            return 0;  // the transporter refuses the frame before reading its body
        }
        const uint8_t* body = stream.bytes(length);
        if (!body) {
            return 0;
        }
        const ByteArray frame = received_body(link, key, body, length);
        try {
            const ByteArray payload = TCPNetworkTransport::OpenReceivedBody(link == Link::kPlain ? nullptr : &key, frame);
            if (payload.count() > frame.count()) {
                std::abort();  // a payload never outgrows its frame
            }
            const TransportMessage message(payload.data(), payload.count());
            if (payload.count() >= 4 && message.GetSize() != payload.count() - 4) {
                std::abort();
            }
        } catch (const TransportException&) {
            // A refused frame is the receive's failure; the next frame is still read.
        }
    }
}
