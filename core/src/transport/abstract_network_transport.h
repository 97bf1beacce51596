/*
 * Declares the operations of a message link as a pure interface, with no state or behaviour of its
 * own. Users work through a pointer or reference to it, and an implementation has to override
 * every operation, the reserved ones included, before it can be instantiated.
 */
#pragma once
// The message transport of the speed-test link: protobuf messages in length-prefixed frames,
// optionally under a session key. One owner thread calls every operation.

#include <cstdint>
#include <functional>
#include <string>

#include <boost/system/error_code.hpp>

#include "transport/byte_array.h"

namespace google::protobuf {
// Forward declarations are enough because both classes appear below only as pointers, which spares
// includers the protobuf and AES headers.
class MessageLite;
}
namespace jx::crypto::aes {
class CryptoKeyAES;
}

class AbstractNetworkTransport {
public:
    using Callback = std::function<void(const boost::system::error_code&)>;

    // Virtual, so that deleting an implementation through this interface runs its own destructor.
    virtual ~AbstractNetworkTransport() = default;

    virtual void EnableEncryption(const std::string& modulus_base64) = 0;
    // Taking the MessageLite base lets one signature serve every generated message class.
    virtual void Send(int type, const google::protobuf::MessageLite* message, bool async, Callback callback) = 0;
    virtual void SendWithClearHeader(int type, const google::protobuf::MessageLite* message, bool async, Callback callback) = 0;
    virtual ByteArray Receive() = 0;
    virtual uint32_t ReceiveExact(uint8_t* buffer, uint32_t n) = 0;
    virtual void Connect(const std::string& host, int port, bool noDelay) = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsInStateOne() = 0;
    virtual bool HasError() = 0;
    virtual bool HasMessage() = 0;
    virtual boost::system::error_code GetLastError() = 0;
    virtual bool IsEncrypted() = 0;
    virtual void XorKeyStream(uint8_t* bytes, uint32_t length) = 0;
    virtual jx::crypto::aes::CryptoKeyAES* GetCryptoKey() = 0;
    virtual void ReservedNoOperation1(int) = 0;
    virtual void ReservedNoOperation2(int, int, int) = 0;
    virtual void ReservedNoOperation3(int, int, int) = 0;
    virtual intptr_t GetNativeHandle() = 0;

protected:
    AbstractNetworkTransport() = default;
};
