#pragma once
// A session failure on the player thread: thrown by dispatchers, services, states and the
// Player, caught by the Player, which shows the error screen or ends the session with it.
// Lives on the thread that throws and catches it.

#include <cstdint>
#include <memory>
#include <string>

#include "common/abstract_exception.h"
#include "player/player_error.h"

namespace google::protobuf {
class Message;
}

class AbstractPlayerGUI;

class BehaviorException : public AbstractException {
public:
    // The protocol message type a failure carries unless it came with a received message.
    static constexpr uint32_t kDefaultMessageType = 2;
    // ErrorType MC_ERROR_IN_DEVELOPMENT: the protocol code of a failure the client raised itself.
    static constexpr int32_t kDefaultProtocolCode = 2050;

    // From a protocol error sent by the service: the code is networkToInternal(protocol_code).
    BehaviorException(const std::string& what, int32_t protocol_code, std::string title, std::string text);
    BehaviorException(const std::string& what, PlayerError code, std::string title);
    // The title is the GUI's error text for the code, or its name when there is no GUI.
    BehaviorException(const std::string& what, PlayerError code, const AbstractPlayerGUI* gui);
    // A failure that came with a received message, kept for the finalization screen.
    BehaviorException(const std::string& what, PlayerError code, uint32_t message_type,
                      std::shared_ptr<const google::protobuf::Message> server_message);
    // what() is the code's name.
    BehaviorException(PlayerError code, const AbstractPlayerGUI* gui);

    // The player error for a protocol ErrorType; unknown types are logged and give
    // PlayerErrorInternal. Any thread.
    static PlayerError networkToInternal(int32_t protocol_code);

    uint32_t messageType() const { return message_type_; }
    // Shared so that the exception can be copied and caught by value and the finalization
    // state can keep the message after the exception is gone.
    const std::shared_ptr<const google::protobuf::Message>& serverMessage() const { return server_message_; }
    PlayerError code() const { return code_; }
    int32_t protocolCode() const { return protocol_code_; }
    const std::string& title() const { return title_; }
    const std::string& text() const { return text_; }

private:
    uint32_t message_type_ = kDefaultMessageType;
    std::shared_ptr<const google::protobuf::Message> server_message_;
    PlayerError code_;
    int32_t protocol_code_ = kDefaultProtocolCode;
    std::string title_;
    std::string text_;
};
