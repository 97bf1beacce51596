#pragma once
// The speed-test link's transport over one TCPTransporter. Frames are [N][body]; the body is
// [type][protobuf] in plain form, or, once EnableEncryption sent the session key under the
// server's RSA key, the AES ciphertext of [n + 4][type][protobuf][padding]: the same frames
// the control links' preparer builds, so it builds them.
//
// Threading: one owner thread (the "Speed test" thread) calls every operation; the callback of
// an asynchronous send runs on the transport service's worker thread, where the blocking
// operations throw TransportException at once (see TCPTransporter).

#include <atomic>
#include <memory>

#include "transport/abstract_network_transport.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/crypto_key_aes.h"
#include "transport/message_preparers.h"
#include "transport/tcp_transporter.h"

class ConnectionsService;

class TCPNetworkTransport : public AbstractNetworkTransport {
public:
    // No key; the socket on the process-wide one-thread service.
    TCPNetworkTransport();
    explicit TCPNetworkTransport(ConnectionsService& service);
    ~TCPNetworkTransport() override;

    // Draws a new session key (replacing any earlier one) and sends its key and IV, each as
    // the RSA block of one frame, under the server's public key. Throws
    // jx::crypto::exceptions::CryptoException for a bad modulus, TransportException when
    // sending fails.
    void EnableEncryption(const std::string& modulus_base64) override;
    // One message frame (message may be null). Blocking unless async, which returns at once
    // and reports through the callback.
    void Send(int type, const google::protobuf::MessageLite* message, bool async, Callback callback) override;
    // [type][n][AES of the protobuf bytes]. Needs a key; a null message throws
    // TransportException "SerializeToArray failed!".
    void SendWithClearHeader(int type, const google::protobuf::MessageLite* message, bool async, Callback callback) override;
    // One message as [type][protobuf]. Throws TransportException when the frame is not a
    // whole number of AES blocks, or when its inner length exceeds the decrypted bytes.
    ByteArray Receive() override;
    // What Receive makes of one received frame body: the body itself without a key, else its
    // decrypted [type][protobuf] payload, with Receive's exceptions. Any thread.
    static ByteArray OpenReceivedBody(const jx::crypto::aes::CryptoKeyAES* key, ByteArray body);
    uint32_t ReceiveExact(uint8_t* buffer, uint32_t n) override;
    void Connect(const std::string& host, int port, bool noDelay) override;
    void Disconnect() override;
    bool IsConnected() override;
    // The transporter never stores state 1, so this is always false.
    bool IsInStateOne() override;
    bool HasError() override;
    // True once a whole length word is waiting.
    bool HasMessage() override;
    boost::system::error_code GetLastError() override;
    bool IsEncrypted() override { return cipher_ != nullptr; }
    // XORs with the key stream at the key's carriage. Needs a key (TransportException).
    void XorKeyStream(uint8_t* bytes, uint32_t length) override;
    jx::crypto::aes::CryptoKeyAES* GetCryptoKey() override { return cipher_ ? &cipher_->key() : nullptr; }
    // Entries of the interface that do nothing.
    void ReservedNoOperation1(int) override {}
    void ReservedNoOperation2(int, int, int) override {}
    void ReservedNoOperation3(int, int, int) override {}
    intptr_t GetNativeHandle() override;

    // Owner's thread: the flag that ends a blocking connect, send or receive at once, and the
    // time-outs that end them otherwise (see TCPTransporter).
    void SetStopFlag(const std::atomic<bool>* stop_flag) { transporter_->setStopFlag(stop_flag); }
    void SetTimeouts(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds io_timeout)
    {
        transporter_->setTimeouts(connect_timeout, io_timeout);
    }

private:
    void send_frame(std::shared_ptr<const DataMessage> frame, bool async, Callback callback);

    std::unique_ptr<TCPTransporter> transporter_;
    // The session key (none until EnableEncryption), shared with the preparer.
    std::shared_ptr<AESCryptoAdapter> cipher_;
    ProtobufMessagePreparer preparer_;
};
