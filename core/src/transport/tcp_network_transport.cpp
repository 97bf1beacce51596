#include "transport/tcp_network_transport.h"

#include <vector>

#include <google/protobuf/message_lite.h>

#include "protocol/message_writer.h"
#include "transport/crypto_key_rsa.h"
#include "transport/wire_bytes.h"

namespace {

constexpr uint32_t kWord = 4;
constexpr uint32_t kAesBlock = 16;
constexpr const char* kRsaExponent = "AQAB";

// [type][protobuf] appended to out.
void append_type_block(std::vector<uint8_t>& out, int type, const google::protobuf::MessageLite* message)
{
    const std::size_t at = out.size();
    out.resize(at + kWord);
    store_u32le(out.data() + at, static_cast<uint32_t>(type));
    if (message && !append_message_body(*message, out)) {
        throw TransportException("SerializeToArray failed!");
    }
}

}  // namespace

TCPNetworkTransport::TCPNetworkTransport() : transporter_(std::make_unique<TCPTransporter>()) {}

TCPNetworkTransport::TCPNetworkTransport(ConnectionsService& service)
    : transporter_(std::make_unique<TCPTransporter>(service))
{
}

TCPNetworkTransport::~TCPNetworkTransport()
{
    transporter_.reset();
    key_.reset();
}

void TCPNetworkTransport::EnableEncryption(const std::string& modulus_base64)
{
    key_ = std::make_unique<jx::crypto::aes::CryptoKeyAES>();
    const jx::crypto::rsa::CryptoKeyRSA rsa(modulus_base64, kRsaExponent);
    std::vector<uint8_t> block(static_cast<std::size_t>(rsa.GetEncryptedSize(0)));
    int length = rsa.Encrypt(key_->GetKey(), block.data(), key_->GetKeyLength());
    transporter_->send(block.data(), static_cast<uint32_t>(length));
    length = rsa.Encrypt(key_->GetIV(), block.data(), key_->GetIVLength());
    transporter_->send(block.data(), static_cast<uint32_t>(length));
}

void TCPNetworkTransport::send_frame(const uint8_t* bytes, uint32_t length, bool async, Callback callback)
{
    if (async) {
        transporter_->sendAsync(bytes, length, std::move(callback));
    } else {
        transporter_->send(bytes, length);
    }
}

void TCPNetworkTransport::Send(int type, const google::protobuf::MessageLite* message, bool async, Callback callback)
{
    std::vector<uint8_t> plain;
    if (key_) {
        plain.resize(kWord);  // the length word, filled in below
    }
    append_type_block(plain, type, message);
    if (!key_) {
        send_frame(plain.data(), static_cast<uint32_t>(plain.size()), async, std::move(callback));
        return;
    }
    store_u32le(plain.data(), static_cast<uint32_t>(plain.size() - kWord));
    std::vector<uint8_t> cipher_text(static_cast<std::size_t>(key_->GetEncryptedSize(static_cast<int>(plain.size()))));
    const int length = key_->Encrypt(plain.data(), cipher_text.data(), static_cast<int>(plain.size()));
    send_frame(cipher_text.data(), static_cast<uint32_t>(length), async, std::move(callback));
}

void TCPNetworkTransport::SendWithClearHeader(int type, const google::protobuf::MessageLite* message, bool async,
                                              Callback callback)
{
    std::vector<uint8_t> protobuf;
    if (!message || !append_message_body(*message, protobuf)) {
        throw TransportException("SerializeToArray failed!");
    }
    if (!key_) {
        throw TransportException("SendWithClearHeader needs the session key");
    }
    const int n = static_cast<int>(protobuf.size());
    std::vector<uint8_t> frame(2 * kWord + static_cast<std::size_t>(key_->GetEncryptedSize(n)));
    store_u32le(frame.data(), static_cast<uint32_t>(type));
    store_u32le(frame.data() + kWord, static_cast<uint32_t>(n));
    key_->Encrypt(protobuf.data(), frame.data() + 2 * kWord, n);
    send_frame(frame.data(), static_cast<uint32_t>(frame.size()), async, std::move(callback));
}

ByteArray TCPNetworkTransport::Receive()
{
    ByteArray body = transporter_->receive();
    if (!key_) {
        return body;
    }
    if (body.count() == 0 || body.count() % kAesBlock != 0) {
        throw TransportException("Encrypted frame of " + std::to_string(body.count()) +
                                 " bytes is not a whole number of AES blocks");
    }
    ByteArray plain(body.count());
    key_->Decrypt(body.data(), plain.data(), static_cast<int>(body.count()));
    const uint32_t length = load_u32le(plain.data());
    if (length > plain.count() - kWord) {
        throw TransportException("Decrypted message length " + std::to_string(length) + " exceeds the " +
                                 std::to_string(plain.count() - kWord) + " bytes of its frame");
    }
    return ByteArray(plain.data() + kWord, length);
}

uint32_t TCPNetworkTransport::ReceiveExact(uint8_t* buffer, uint32_t n) { return transporter_->receiveExact(buffer, n); }

void TCPNetworkTransport::Connect(const std::string& host, int port, bool noDelay)
{
    transporter_->connect(host, static_cast<uint16_t>(port), noDelay);
}

void TCPNetworkTransport::Disconnect() { transporter_->close(); }

bool TCPNetworkTransport::IsConnected() { return transporter_->isOpen(); }

bool TCPNetworkTransport::IsInStateOne() { return transporter_->state() == 1; }

bool TCPNetworkTransport::HasError() { return transporter_->hasError(); }

bool TCPNetworkTransport::HasMessage() { return transporter_->available() > kWord - 1; }

boost::system::error_code TCPNetworkTransport::GetLastError() { return transporter_->lastError(); }

void TCPNetworkTransport::XorKeyStream(uint8_t* bytes, uint32_t length)
{
    if (!key_) {
        throw TransportException("XorKeyStream needs the session key");
    }
    key_->Xort(bytes, length);
}

intptr_t TCPNetworkTransport::GetNativeHandle() { return static_cast<intptr_t>(transporter_->nativeHandle()); }
