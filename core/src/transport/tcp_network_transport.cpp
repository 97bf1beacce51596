/*
 * Turns protobuf messages into frames and back over a single blocking or asynchronous transporter.
 * Outgoing messages are built by the preparer, or by the clear-header builder, and handed on
 * through send_frame; incoming bodies are decrypted when a session key exists. The preparer and
 * this object share one cipher, so EnableEncryption changes both directions at once. Connect has
 * to come before anything that sends or receives, EnableEncryption included, since it sends its
 * key frames immediately.
 */
#include "transport/tcp_network_transport.h"

#include <stdexcept>

#include "transport/frame_codec.h"
#include "transport/key_exchange.h"

namespace {

constexpr const char* kSerializeFailed = "SerializeToArray failed!";

// A body the framing refuses (too large for a length word) is a failed serialisation to the
// speed-test state.
template <typename Build>
auto built_or_thrown(Build build)
{
    // Callers then handle a single exception type; exceptions other than std::length_error pass
    // through unchanged.
    try {
        return build();
    } catch (const std::length_error&) {
        throw TransportException(kSerializeFailed);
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
    // The transporter goes first, closing its socket while the cipher still exists; the preparer
    // then lets go of the adapter before this object drops its own reference.
    transporter_.reset();
    preparer_.SetAdapter(nullptr);
    cipher_.reset();
}

void TCPNetworkTransport::EnableEncryption(const std::string& modulus_base64)
{
    cipher_ = std::make_shared<AESCryptoAdapter>();
    preparer_.SetAdapter(cipher_);
    // The key frames go straight to the transporter instead of through the preparer, which already
    // holds the new cipher: the server cannot decrypt with a session key it has yet to receive.
    // They are sent blocking and in order, so they precede any message sent afterwards.
    for (const std::shared_ptr<DataMessage>& frame : prepare_key_frames(cipher_->key(), modulus_base64)) {
        transporter_->sendFrame(frame);
    }
}

void TCPNetworkTransport::send_frame(std::shared_ptr<const DataMessage> frame, bool async, Callback callback)
{
    // Only the asynchronous path uses the callback. A blocking send drops it and reports failure
    // by throwing.
    if (async) {
        transporter_->sendFrameAsync(std::move(frame), std::move(callback));
    } else {
        transporter_->sendFrame(std::move(frame));
    }
}

void TCPNetworkTransport::Send(int type, const google::protobuf::MessageLite* message, bool async, Callback callback)
{
    // The frame is complete before send_frame is called, so a message that fails to build puts no
    // bytes on the socket.
    send_frame(built_or_thrown([&] { return preparer_.Prepare(type, message); }), async, std::move(callback));
}

void TCPNetworkTransport::SendWithClearHeader(int type, const google::protobuf::MessageLite* message, bool async,
                                              Callback callback)
{
    if (!message) {
        throw TransportException(kSerializeFailed);
    }
    // Unlike Send, which also works without a key, this form has no plain variant to fall back on.
    if (!cipher_) {
        throw TransportException("SendWithClearHeader needs the session key");
    }
    send_frame(built_or_thrown([&] {
                   return prepare_clear_header_frame<DataMessage>(*cipher_, frame_codec::ClearHeader::kTypeThenSize, type,
                                                                  message);
               }),
               async, std::move(callback));
}

ByteArray TCPNetworkTransport::OpenReceivedBody(const jx::crypto::aes::CryptoKeyAES* key, ByteArray body)
{
    // Without a key the body already is the [type][protobuf] payload.
    if (!key) {
        return body;
    }
    // Any inner length up to the plaintext is accepted; a payload too short for its type reads
    // as type 0 (TransportMessage).
    const frame_codec::OpenedFrame opened = frame_codec::open_encrypted_frame(*key, body.data(), body.count(), 0);
    switch (opened.failure) {
    case frame_codec::OpenedFrame::Failure::kNone:
        break;
    case frame_codec::OpenedFrame::Failure::kNotWholeBlocks:
        throw TransportException("Encrypted frame of " + std::to_string(body.count()) +
                                 " bytes is not a whole number of AES blocks");
    case frame_codec::OpenedFrame::Failure::kLengthOutOfRange:
        throw TransportException("Decrypted message length " + std::to_string(opened.inner_length) + " exceeds the " +
                                 std::to_string(body.count() - frame_codec::kWordSize) + " bytes of its frame");
    }
    return ByteArray(opened.payload.get(), opened.payload_length);
}

// The key is looked up for each frame, so the same call returns plain bodies before
// EnableEncryption and decrypts them afterwards.
ByteArray TCPNetworkTransport::Receive() { return OpenReceivedBody(GetCryptoKey(), transporter_->receive()); }

uint32_t TCPNetworkTransport::ReceiveExact(uint8_t* buffer, uint32_t n) { return transporter_->receiveExact(buffer, n); }

void TCPNetworkTransport::Connect(const std::string& host, int port, bool noDelay)
{
    transporter_->connect(host, static_cast<uint16_t>(port), noDelay);
}

void TCPNetworkTransport::Disconnect() { transporter_->close(); }

bool TCPNetworkTransport::IsConnected() { return transporter_->isOpen(); }

bool TCPNetworkTransport::IsInStateOne() { return transporter_->state() == 1; }

bool TCPNetworkTransport::HasError() { return transporter_->hasError(); }

// The body may still be on its way, so a Receive after true can block until the I/O time-out.
// Throws when the socket is not open, as available() does.
bool TCPNetworkTransport::HasMessage() { return transporter_->available() >= frame_codec::kWordSize; }

boost::system::error_code TCPNetworkTransport::GetLastError() { return transporter_->lastError(); }

void TCPNetworkTransport::XorKeyStream(uint8_t* bytes, uint32_t length)
{
    if (!cipher_) {
        throw TransportException("XorKeyStream needs the session key");
    }
    cipher_->Xort(bytes, length);
}

intptr_t TCPNetworkTransport::GetNativeHandle() { return static_cast<intptr_t>(transporter_->nativeHandle()); }
