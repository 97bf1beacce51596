#include "player/connections/abstract_player_connection.h"

#include <cerrno>
#include <chrono>

#include "logger/logger.h"
#include "network.pb.h"
#include "player/session_host.h"
#include "protocol/message_type_name.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/key_exchange.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// A connect refused by the local firewall. The system reports it as "permission denied" or
// "operation not permitted" when a packet filter rejects the connection.
bool is_access_denied(const ConnectionError& error)
{
    const bool system_code = error.category == "system" || error.category == "generic";
    return system_code && (error.value == EACCES || error.value == EPERM);
}

}  // namespace

std::optional<ConnectionFailure> describeConnectionFailure(const std::string& link_name, const ConnectionError& error)
{
    switch (error.operation) {
    case ConnectionError::CONNECT:
        if (is_access_denied(error))
            return ConnectionFailure{"Cannot connect to " + link_name + ". [" + error.message + "] - Firewall",
                                     PlayerErrorFirewall};
        return ConnectionFailure{"Cannot connect to " + link_name + ". [" + error.message + "]",
                                 PlayerErrorRemoteHostNotResponding};
    case ConnectionError::SEND:
    case ConnectionError::RECEIVE:
        return ConnectionFailure{error.message, PlayerErrorConnectionLost};
    default:
        return std::nullopt;
    }
}

int64_t AbstractPlayerConnection::steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

AbstractPlayerConnection::AbstractPlayerConnection(std::string name, SessionHost* host,
                                                   std::shared_ptr<ConnectionManager> manager, LinkId link,
                                                   int64_t keep_alive_seconds, Clock clock)
    : mName(std::move(name)), mLink(link), mId(connectionId(link)), mManager(std::move(manager)),
      mKeepAliveTimeout(keep_alive_seconds),
      mClock(clock ? std::move(clock) : Clock(&AbstractPlayerConnection::steadyNanoseconds)),
      mKeepAliveDeadline(now() + keep_alive_seconds * kNanosecondsPerSecond), mHost(host),
      mHandler(std::make_shared<ConnectionHandler>()), mPreparer(std::make_shared<ProtobufMessagePreparer>())
{
    // The handler lives as long as this connection: it is unregistered before the base part
    // goes, and queued events are discarded with it. Its connection and error slots are bound
    // by each Connect.
    mHandler->setOnLogFunction([this](const std::string& text) { OnWriteLog(text); });
}

AbstractPlayerConnection::~AbstractPlayerConnection()
{
    // The derived parts are gone: the goodbye goes through the protobuf preparer, which still
    // holds the link's cipher.
    close(Goodbye::BaseFraming);
    if (mHasTransport) {
        mManager->RemoveHandler(mId, *mHandler);
        mManager->Remove(mId);
    }
}

int64_t AbstractPlayerConnection::now() const { return mClock(); }

void AbstractPlayerConnection::installTransport(std::shared_ptr<const TcpConnectionParameters> parameters)
{
    KR_CHECK_THREAD(mOwnerThread);
    if (mHasTransport) {
        mManager->RemoveHandler(mId, *mHandler);
        mManager->Remove(mId);
    }
    mManager->CreateTcpConnection(mId, std::move(parameters));
    mManager->AddHandler(mId, mHandler);
    mHasTransport = true;
    startNewStream();
}

void AbstractPlayerConnection::installTransport(std::shared_ptr<const UdpConnectionParameters> parameters)
{
    KR_CHECK_THREAD(mOwnerThread);
    if (mHasTransport) {
        mManager->RemoveHandler(mId, *mHandler);
        mManager->Remove(mId);
    }
    mManager->CreateUdpConnection(mId, std::move(parameters));
    mManager->AddHandler(mId, mHandler);
    mHasTransport = true;
    startNewStream();
}

bool AbstractPlayerConnection::refuseInitialize() const
{
    if (!mManager->IsConnected(mId))
        return false;
    KR_LOG(KR_LOG_WARNING, "%s is connected. Failed to initialize connection parameters", mName.c_str());
    return true;
}

bool AbstractPlayerConnection::isOpen() const { return mHandshaken && mManager->IsConnected(mId); }

void AbstractPlayerConnection::callOnConnected() const
{
    if (mOnConnected)
        mOnConnected();
}

void AbstractPlayerConnection::Connect()
{
    KR_CHECK_THREAD(mOwnerThread);
    // A handshake left over from an earlier connection must not count for this one: the
    // keep-alive would go out before the new key exchange, and a goodbye to a link that is
    // still connecting.
    if (!mManager->IsConnected(mId)) {
        mHandshaken = false;
        // A new connection is a new byte stream, also on the same transport (a retry): a frame
        // the last one cut short must not take the new stream's first bytes.
        startNewStream();
        bindEventsToAttempt(++mConnectAttempt);
    }
    mManager->Connect(mId);
}

void AbstractPlayerConnection::bindEventsToAttempt(uint64_t attempt)
{
    // Events keep the callable of the slot they were posted to: rebinding the slots tells this
    // attempt's events from those an earlier connection left queued (one that was closed, or
    // the transport an initialisation replaced, whose queued events moved here with the
    // handler). Those are dropped: a failure of the old connection is not the new one's.
    mHandler->setOnConnectionFunction([this, attempt] {
        if (attempt == mConnectAttempt && mConnectHandler)
            mConnectHandler();
    });
    mHandler->setOnErrorFunction([this, attempt](const ConnectionError& error) {
        if (attempt == mConnectAttempt)
            OnError(error);
    });
}

void AbstractPlayerConnection::Disconnect() { close(Goodbye::Virtual); }

void AbstractPlayerConnection::close(Goodbye goodbye)
{
    KR_CHECK_THREAD(mOwnerThread);
    // The handshake ends first, so that no quiet send from another thread slips in after the
    // goodbye.
    const bool was_handshaken = mHandshaken.exchange(false);
    ++mConnectAttempt;
    if (was_handshaken && mManager->IsConnected(mId)) {
        if (goodbye == Goodbye::Virtual) {
            SendBye();
        } else {
            PrintLogSendMessageType(protocol::M_BYE);
            const std::shared_ptr<ProtobufMessage> frame = mPreparer->Prepare(protocol::M_BYE, nullptr);
            sendBytes(frame->GetData(), frame->GetSize());
        }
    }
    mManager->Disconnect(mId);
}

void AbstractPlayerConnection::Process()
{
    KR_CHECK_THREAD(mOwnerThread);
    if (isOpen())
        CheckKeepAlive();
    mHandler->Run();
}

void AbstractPlayerConnection::Send(int type, const google::protobuf::MessageLite* message, bool quiet)
{
    if (quiet && !isOpen())
        return;
    if (!quiet)
        PrintLogSendMessageType(type);
    const std::shared_ptr<DataMessage> frame = prepareFrame(type, message);
    sendBytes(frame->GetData(), frame->GetSize());
}

std::shared_ptr<DataMessage> AbstractPlayerConnection::prepareFrame(int type,
                                                                    const google::protobuf::MessageLite* message)
{
    return mPreparer->Prepare(type, message);
}

void AbstractPlayerConnection::SendDataMessage(const DataMessage& message)
{
    sendBytes(message.GetData(), message.GetSize());
}

void AbstractPlayerConnection::SendRaw(const uint8_t* bytes, unsigned count) { sendBytes(bytes, count); }

void AbstractPlayerConnection::sendBytes(const uint8_t* bytes, unsigned count)
{
    mManager->Send(mId, bytes, static_cast<int>(count));
    ResetKeepAlive();
}

void AbstractPlayerConnection::PrintLogSendMessageType(int type)
{
    KR_LOG(KR_LOG_INFO, "C=>%s: %s", mName.c_str(), message_type_name(static_cast<uint32_t>(type)));
}

void AbstractPlayerConnection::ResetKeepAlive()
{
    mKeepAliveDeadline = now() + mKeepAliveTimeout * kNanosecondsPerSecond;
}

void AbstractPlayerConnection::CheckKeepAlive()
{
    if (now() > mKeepAliveDeadline)
        Send(protocol::M_KEEP_ALIVE, nullptr, false);
}

void AbstractPlayerConnection::SendBye() { Send(protocol::M_BYE, nullptr, false); }

void AbstractPlayerConnection::SendModuleKey(const std::string& modulus,
                                             const std::shared_ptr<AESCryptoAdapter>& adapter)
{
    for (const std::shared_ptr<DataMessage>& frame : begin_key_exchange(mName, *adapter, modulus))
        mManager->Send(mId, frame->GetData(), static_cast<int>(frame->GetSize()));
}

void AbstractPlayerConnection::OnError(const ConnectionError& error)
{
    // A failed link is no longer open: no keep-alive, no goodbye until it has connected anew.
    endHandshake();
    KR_LOG(KR_LOG_INFO, "error %s: operation %d, %s", mName.c_str(), error.operation, error.text.c_str());
    if (const auto failure = describeConnectionFailure(mName, error))
        mHost->onConnectionError(mLink, failure->message, failure->code, mLink == LinkId::GameController);
}

void AbstractPlayerConnection::OnWriteLog(const std::string& text)
{
    KR_LOG(KR_LOG_INFO, "%s : %s", mName.c_str(), text.c_str());
}
