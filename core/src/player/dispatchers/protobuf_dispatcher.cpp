/*
 * Routes each message of a control link to its handler through a table keyed by type, and supplies
 * the handlers common to such links. Dispatch logs the type, applies the ignore mode and then
 * looks up the entry; a type without one ends in Undefined, which refuses it. The common handlers
 * parse a local body and then log it, call the host or raise a behaviour exception. The table is
 * filled during construction and only read by Dispatch, on the owner thread and without a lock.
 */
#include "player/dispatchers/protobuf_dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include <google/protobuf/unknown_field_set.h>

#include "common/hex.h"
#include "logger/logger.h"
#include "network.pb.h"
#include "player/behavior_exception.h"
#include "player/dispatchers/protocol_link.h"
#include "player/session_host.h"
#include "protocol/message_type_name.h"

namespace protocol = jx::network::protocol;

namespace {

// The head of an undefined message that goes into its log line, and the text buffer for it.
constexpr std::size_t kUndefinedDumpBytes = 10;
// Two digits for each byte and the closing NUL: 10 bytes need 21 characters.
constexpr std::size_t kUndefinedDumpBuffer = 2 * kUndefinedDumpBytes + 1;

// The notification type as sent. A number the schema does not define is kept among the unknown
// fields rather than in the field itself, which then reads as its default.
int received_notification_type(const protocol::Notification& notification)
{
    // A defined type is returned directly. If 7 were sent and the schema did not know it, this
    // test would fail, and the search below would still return 7 for notification_word to judge.
    if (notification.has_notification_type())
        return notification.notification_type();
    const google::protobuf::UnknownFieldSet& unknown =
        notification.GetReflection()->GetUnknownFields(notification);
    for (int i = 0; i < unknown.field_count(); ++i) {
        const google::protobuf::UnknownField& field = unknown.field(i);
        // The wire type is checked as well as the number, because varint() may be read only from a
        // varint field.
        if (field.number() == protocol::Notification::kNotificationTypeFieldNumber &&
            field.type() == google::protobuf::UnknownField::TYPE_VARINT)
            return static_cast<int>(field.varint());
    }
    return 0;
}

const char* notification_word(int type)
{
    switch (type) {
    case protocol::NOTIFY_INFORMATION: return "Information";
    case protocol::NOTIFY_ERROR: return "Error";
    default: return "Unknown";
    }
}

// Protobuf's generated name function gives an empty string for a number outside the enum, so the
// log line then shows no name.
std::string component_name(int type)
{
    return protocol::ComponentType_Name(static_cast<protocol::ComponentType>(type));
}

}  // namespace

// The severity is not stored: it becomes a flag captured by the M_ERROR handler and is fixed for
// the dispatcher's life.
ProtobufDispatcher::ProtobufDispatcher(SessionHost* host, ProtocolLink* link, std::string name,
                                       ErrorSeverity error_severity)
    : AbstractDispactcher(host, link), mName(std::move(name))
{
    const bool critical = error_severity == ErrorSeverity::Critical;
    setHandler(protocol::M_NOTIFICATION, [this](const ProtobufMessage& m) { Notification(m); });
    setHandler(protocol::M_ERROR, [this, critical](const ProtobufMessage& m) { Error(m, critical); });
    // Keep-alives need no action, but without this entry each one would be answered with
    // M_UNSUPPORTED.
    setHandler(protocol::M_KEEP_ALIVE, [](const ProtobufMessage&) {});
    setHandler(protocol::M_MESSAGE_NOT_CORRECT, [this](const ProtobufMessage& m) { MessageNotCorrect(m); });
    // Unsupported is virtual, so this entry reaches a derived class's override without being
    // replaced.
    setHandler(protocol::M_UNSUPPORTED, [this](const ProtobufMessage& m) { Unsupported(m); });
    setHandler(protocol::M_CLIENT_BEFORE_CLOSE_CONFIRMATION,
               [this](const ProtobufMessage& m) { ClientBeforeCloseConfirmation(m); });
    setHandler(protocol::M_ERROR_INFO, [this](const ProtobufMessage& m) { ErrorInfo(m); });
    setHandler(protocol::M_RECONNECT, [this](const ProtobufMessage& m) { Reconnect(m); });
}

// Assigning through the index adds a new entry or overwrites the old one, so the last call for a
// type wins.
void ProtobufDispatcher::setHandler(uint32_t type, Handler handler) { mHandlers[type] = std::move(handler); }

// The order matters. Logging comes first, so dropped messages still appear in the log. The ignore
// test comes before the lookup, so an unknown type that arrives during closing is dropped without
// an M_UNSUPPORTED reply.
void ProtobufDispatcher::Dispatch(const ProtobufMessage& message)
{
    KR_CHECK_THREAD(mOwnerThread);
    const uint32_t type = message.GetType();
    PrintLogReceiveMessageType(type);
    if (IgnoreMessage(type))
        return;
    const auto entry = mHandlers.find(type);
    if (entry == mHandlers.end()) {
        Undefined(message);
        return;
    }
    // The handler runs while it sits in the table. Replacing its own entry from inside would
    // destroy the function being executed, which is one reason entries are set in constructors.
    entry->second(message);
}

void ProtobufDispatcher::PrintLogReceiveMessageType(uint32_t type) const
{
    KR_LOG(KR_LOG_INFO, "%s: %s", mName.c_str(), message_type_name(type));
}

// Outside ignore mode everything passes. In it, a late M_ERROR, for example, is logged and dropped
// and raises no exception, while the close confirmation must pass or the host would never hear of
// it.
bool ProtobufDispatcher::IgnoreMessage(uint32_t type) const
{
    if (!mIgnore)
        return false;
    switch (type) {
    case protocol::M_KEEP_ALIVE:
    case protocol::M_MESSAGE_NOT_CORRECT:
    case protocol::M_UNSUPPORTED:
    case protocol::M_CLIENT_BEFORE_CLOSE_CONFIRMATION:
        return false;
    default:
        KR_LOG(KR_LOG_INFO, "%s: %s received and process ignored", mName.c_str(), message_type_name(type));
        return true;
    }
}

void ProtobufDispatcher::parseBody(const ProtobufMessage& message, google::protobuf::MessageLite& body)
{
    message.Parse(body);
}

void ProtobufDispatcher::send(uint32_t type, const google::protobuf::MessageLite* body)
{
    // No dispatcher state is touched except the connection pointer, so calls from worker threads
    // rely on the link's own Send.
    mConnection->Send(static_cast<int>(type), body, false);
}

void ProtobufDispatcher::Notification(const ProtobufMessage& message)
{
    protocol::Notification notification;
    parseBody(message, notification);
    // The type affects only this log line; the host is given the text with no icon whichever type
    // was sent.
    KR_LOG(KR_LOG_INFO, "Manager notification %s: %s", notification_word(received_notification_type(notification)),
           notification.message().c_str());
    mHost->notify(notification.message(), NOTIFY_ICON_NONE);
}

// The texts come from the peer, while the critical flag comes from this dispatcher's constructor;
// nothing in the message changes it.
void ProtobufDispatcher::Error(const ProtobufMessage& message, bool critical)
{
    protocol::Error error;
    parseBody(message, error);
    KR_LOG(KR_LOG_INFO, "%s: M_ERROR [%d] [%s] [%s] [%s]", mName.c_str(), static_cast<int>(error.error_type()),
           error.title_message().c_str(), error.error_message().c_str(), error.user_message().c_str());
    const BehaviorException exception(error.error_message(), error.error_type(), error.user_message(),
                                      error.title_message());
    mHost->raiseBehaviorException(exception, critical);
}

// Raised as not critical on every link, even one whose M_ERROR is critical. The body is not read.
void ProtobufDispatcher::MessageNotCorrect(const ProtobufMessage& /*message*/)
{
    const BehaviorException exception("Message not correct", PlayerErrorInternal, mHost->gui());
    mHost->raiseBehaviorException(exception, false);
}

void ProtobufDispatcher::Unsupported(const ProtobufMessage& message)
{
    protocol::Unsupported unsupported;
    parseBody(message, unsupported);
    KR_LOG(KR_LOG_INFO, "%s: M_UNSUPPORTED unsupported message [%u]", mName.c_str(),
           static_cast<unsigned>(unsupported.messag_type()));
}

void ProtobufDispatcher::ClientBeforeCloseConfirmation(const ProtobufMessage& /*message*/)
{
    mHost->onClientBeforeCloseConfirmation();
}

// Only logs: unlike M_ERROR, it raises no exception and the session goes on.
void ProtobufDispatcher::ErrorInfo(const ProtobufMessage& message)
{
    protocol::ErrorInfo info;
    parseBody(message, info);
    KR_LOG(KR_LOG_INFO, "%s: M_ERROR_INFO [%s] [%d] [%s]", mName.c_str(), component_name(info.component_type()).c_str(),
           static_cast<int>(info.error_code()), info.error_message().c_str());
}

void ProtobufDispatcher::Reconnect(const ProtobufMessage& message)
{
    protocol::Reconnect reconnect;
    parseBody(message, reconnect);
    // Both conditions are needed. Another component, or the manager without its parameters, falls
    // through to the log line at the end, and nothing is reconnected.
    if (reconnect.type() == protocol::MANAGER && reconnect.has_manager()) {
        const protocol::ReconnectParamsManager& manager = reconnect.manager();
        // A port cut to 16 bits would connect somewhere else: the session cannot go on there.
        if (manager.port() == 0 || manager.port() > UINT16_MAX) {
            KR_LOG(KR_LOG_ERROR, "%s: the reconnect names manager port %u; it is dropped", mName.c_str(),
                   static_cast<unsigned>(manager.port()));
            const BehaviorException exception("The reconnect names no manager port", PlayerErrorCannotOpenSession,
                                              mHost->gui());
            // Critical regardless of the link's own severity.
            mHost->raiseBehaviorException(exception, true);
            return;
        }
        // The range check above makes this cast exact; without it, port 65537 would become port 1.
        mHost->reconnectManager(manager.host(), static_cast<uint16_t>(manager.port()), manager.auth_token());
        return;
    }
    KR_LOG(KR_LOG_INFO, "%s: unable to connect %s", mName.c_str(), component_name(reconnect.type()).c_str());
}

void ProtobufDispatcher::Undefined(const ProtobufMessage& message)
{
    const uint32_t type = message.GetType();
    char dump[kUndefinedDumpBuffer];
    // The digit count limits what the log format prints, so a message shorter than ten bytes gives
    // a shorter dump.
    const int digits = HexDump(message, dump, sizeof dump);
    KR_LOG(KR_LOG_INFO, "%s: PLAYER UNDEFINED MESSAGE: type [%d], size [%u], 10bytes [%.*s]", mName.c_str(),
           static_cast<int>(type), message.GetSize(), digits, dump);
    KR_LOG(KR_LOG_INFO, "C=>%s: M_UNSUPPORTED", mName.c_str());
    protocol::Unsupported unsupported;
    // The refused type is echoed so that the peer can tell which of its messages was not
    // understood.
    unsupported.set_messag_type(static_cast<int32_t>(type));
    send(protocol::M_UNSUPPORTED, &unsupported);
}

// With a 21-character buffer and 30 readable bytes, count is min(10, 30) = 10, which gives 20
// digits and a NUL at index 20. With 3 readable bytes it returns 6. A buffer of one character
// receives only the NUL; a null or zero-size buffer is left untouched and 0 is returned.
int ProtobufDispatcher::HexDump(const DataMessage& message, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const uint8_t* bytes = message.GetData();
    // The readable bytes from GetData on; the buffer may start behind an offset.
    const std::size_t available = bytes ? message.GetSize() - message.GetOffset() : 0;
    const std::size_t count = std::min((size - 1) / 2, available);
    if (count > 0)
        hex_encode(bytes, count, buffer, HexDigits::Upper);
    // Since count is at most (size - 1) / 2, this index is at most size - 1. The NUL is written
    // even when there are no bytes to encode.
    buffer[2 * count] = '\0';
    return static_cast<int>(2 * count);
}
