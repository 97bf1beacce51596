#pragma once
// The base of the three control-link dispatchers (manager, game server, game controller).
//
// A dispatcher is a table from MessageType to handler. Dispatch, the link collector's
// callback, logs the received type, drops it while the client is closing (ignore mode) and runs
// the table's handler; a type without an entry is answered with M_UNSUPPORTED naming it. The
// base fills the entries every peer may send (see ProtobufDispatcher's constructor); a derived
// dispatcher adds or replaces entries with setHandler in its own constructor:
//
//     ManagerDispatcher::ManagerDispatcher(SessionHost* host, ProtocolLink* link,
//                                          const std::string& name)
//         : ProtobufDispatcher(host, link, name, ErrorSeverity::NotCritical)
//     {
//         setHandler(M_ACCEPT, [this](const ProtobufMessage&) { SendCapabilities(); });
//     }
//
// Handlers parse the body into a local protobuf object (parseBody); a body that does not parse
// leaves the fields as the parser left them. Handlers reach the Player through mHost (the
// SessionHost) and send on their own link with send().
//
// Threading: every operation runs on the thread that runs the owning connection's Process (the
// player thread), except send(), which a derived dispatcher's worker threads may call too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "common/thread_checker.h"
#include "player/dispatchers/abstract_dispatcher.h"
#include "transport/data_message.h"

namespace google::protobuf {
class MessageLite;
}

class ProtobufDispatcher : public AbstractDispactcher {
public:
    using Handler = std::function<void(const ProtobufMessage&)>;

    // Whether an M_ERROR from the peer ends the session (the game controller's) or shows the
    // error screen (the manager's and the game server's).
    enum class ErrorSeverity { NotCritical, Critical };

    // name: the owning link's name ("M", "GS", "GC"), the prefix of every log line.
    ProtobufDispatcher(SessionHost* host, ProtocolLink* link, std::string name,
                       ErrorSeverity error_severity);
    ~ProtobufDispatcher() override = default;
    ProtobufDispatcher(const ProtobufDispatcher&) = delete;
    ProtobufDispatcher& operator=(const ProtobufDispatcher&) = delete;

    // M_UNSUPPORTED from the peer: logs the type it refused. Overridable for a link that must
    // act on a refusal.
    virtual void Unsupported(const ProtobufMessage& message);

    // The collector's callback for one complete message.
    void Dispatch(const ProtobufMessage& message);

    // Ignore mode, entered when the client sends its close notice; there is no way back. From
    // then on only M_KEEP_ALIVE, M_MESSAGE_NOT_CORRECT, M_UNSUPPORTED and
    // M_CLIENT_BEFORE_CLOSE_CONFIRMATION are dispatched.
    void IgnoreMessages() { mIgnore = true; }
    bool isIgnoring() const { return mIgnore; }
    const std::string& name() const { return mName; }

    // Writes the first min((size - 1) / 2, message bytes) bytes of the message as pairs of
    // upper-case hexadecimal digits and a terminating NUL; returns the number of digits.
    static int HexDump(const DataMessage& message, char* buffer, std::size_t size);

protected:
    // Adds the entry of a type, or replaces it. Derived constructors only.
    void setHandler(uint32_t type, Handler handler);

    // Parses the body after the type word. A body that does not parse (a required field
    // missing, bytes that are no message) leaves whatever the parser filled: the handlers use
    // the fields as they are.
    static void parseBody(const ProtobufMessage& message, google::protobuf::MessageLite& body);

    // Sends on the owning link; the send is logged.
    void send(uint32_t type, const google::protobuf::MessageLite* body);

    // The common handlers.
    void Notification(const ProtobufMessage& message);
    void Error(const ProtobufMessage& message, bool critical);
    void MessageNotCorrect(const ProtobufMessage& message);
    void ClientBeforeCloseConfirmation(const ProtobufMessage& message);
    void ErrorInfo(const ProtobufMessage& message);
    void Reconnect(const ProtobufMessage& message);
    // The answer to a type without an entry: logged with the head of the message and refused
    // with M_UNSUPPORTED. The link stays up; the peer decides what to do.
    void Undefined(const ProtobufMessage& message);

private:
    void PrintLogReceiveMessageType(uint32_t type) const;
    // True when the message is to be dropped because the client is closing.
    bool IgnoreMessage(uint32_t type) const;

    ThreadChecker mOwnerThread;  // the thread that runs the owning link's Process
    std::string mName;
    bool mIgnore = false;
    std::unordered_map<uint32_t, Handler> mHandlers;
};
