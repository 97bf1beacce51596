#pragma once
// What the input service needs of the Player, and nothing more: its two input connections,
// the session errors and link losses it reports, the statistics it feeds and the clipboard
// text it hands to the user's machine.

#include <cstdint>
#include <memory>
#include <string>

#include "transport/protobuf_message_collector.h"

class AESCryptoAdapter;
class BehaviorException;
class tcp_input_connection;
class udp_input_connection;
namespace jx::network::protocol {
class InputStats;
}

class InputServiceHost {
public:
    virtual ~InputServiceHost() = default;

    // The caller of InputService::Connect: the two input connections of a new link, sharing
    // the link's cipher, each handing received messages to the collector callback.
    virtual std::unique_ptr<tcp_input_connection> createTcpInputConnection(
        std::shared_ptr<AESCryptoAdapter> adapter, ProtobufMessageCollector::Callback callback) = 0;
    virtual std::unique_ptr<udp_input_connection> createUdpInputConnection(
        std::shared_ptr<AESCryptoAdapter> adapter, ProtobufMessageCollector::Callback callback) = 0;

    // Any thread. The server refused the link during its initialisation (M_ERROR).
    virtual void raiseBehaviorException(const BehaviorException& exception, bool critical) = 0;
    // Any thread. The link could not be set up (the connection closed, or the server never
    // finished the initialisation): handled as a lost input stream.
    virtual void inputLinkLost() = 0;
    // Any thread. A failure on the "Input receive" thread, to be handled on the player thread.
    virtual void postInputError(const std::string& text) = 0;
    // The caller of Connect: a new link may report its loss again.
    virtual void setInputStreamDisconnectedSent(bool sent) = 0;

    // Player thread: the input statistics.
    virtual void updateInputFlushInterval(uint64_t microseconds) = 0;
    virtual void updateInputFlushCounts(uint32_t bytes, uint32_t count) = 0;
    virtual void updateInputStreamStatistics(const jx::network::protocol::InputStats& stats) = 0;
    // Player thread: the game's clipboard text for the user's clipboard
    // (PLAYERMSG_SET_HOST_CLIPBOARD). False when it could not be queued.
    virtual bool setHostClipboard(std::string text) = 0;
};
