#pragma once
// One logical link of the client (manager, game server, game controller, TCP and UDP input)
// over a transport connection of the ConnectionManager, under its LinkId. It owns
// what every link shares around the transport: the event handler, the framing of outgoing
// messages, naming in the log, the keep-alive, the goodbye on disconnect, the key exchange on
// connect and the translation of transport errors into session errors.
//
// Lifecycle: constructed (transport created, disconnected) -> initialised with the peer's
// address (repeatable while disconnected) -> Connect -> the next Process runs the connect
// handler (key exchange where the link has one) and the link is handshaken -> Process polls it
// -> Disconnect (M_BYE when open) -> it may be initialised and connected again. Destruction
// says goodbye like Disconnect and removes the transport.
//
// Threading: every operation runs on the owner's thread (the player thread for the control
// links, the input service's thread for the input links), except Send, SendDataMessage and
// SendRaw, which any thread may call: the dispatchers' worker threads and the log forwarder
// send on their link. The keep-alive deadline and the handshaken flag are atomic for them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/thread_checker.h"
#include "player/dispatchers/protocol_link.h"
#include "player/link_id.h"
#include "player/player_error.h"

#include "transport/connection_handler.h"
#include "transport/connection_manager.h"
#include "transport/connection_types.h"
#include "transport/message_preparers.h"

namespace google::protobuf {
class MessageLite;
}

class AESCryptoAdapter;
class SessionHost;

// What a control link's transport failure means for the session: the text and the code the
// Player is told. A connect failure (resolving included) is 258, or 259 when the system refused
// it as a firewall does (EACCES, EPERM); a failed send or receive is 257; other operations mean
// nothing.
struct ConnectionFailure {
    std::string message;
    PlayerError code;
};
std::optional<ConnectionFailure> describeConnectionFailure(const std::string& link_name, const ConnectionError& error);

class AbstractPlayerConnection : public ProtocolLink {
public:
    // The monotonic clock of the keep-alive in nanoseconds; tests inject their own. Called from
    // every thread that sends, so an injected clock must be thread-safe.
    using Clock = std::function<int64_t()>;
    static int64_t steadyNanoseconds();

    ~AbstractPlayerConnection() override;
    AbstractPlayerConnection(const AbstractPlayerConnection&) = delete;
    AbstractPlayerConnection& operator=(const AbstractPlayerConnection&) = delete;

    virtual void Connect();
    // Says goodbye (M_BYE) when the link is open, then closes the transport.
    virtual void Disconnect();
    // Checks the keep-alive of an open link, then runs at most one queued network event of
    // the link on the calling thread. An exception from an event (a dispatcher's, the key
    // exchange's) reaches the caller.
    virtual void Process();
    // Frames and sends one message (none for a type without a body) and re-arms the
    // keep-alive. Unless quiet, the send is logged. A quiet send on a link that is not open is
    // dropped without a word: quiet sends carry the forwarded log, and a refusal reported
    // through the log would be forwarded in its turn. Any thread.
    void Send(int type, const google::protobuf::MessageLite* message, bool quiet) override;
    // Control links: their dispatcher drops everything but the closing messages from now on.
    virtual void IgnoreMessages() {}
    virtual void PrintLogSendMessageType(int type);
    virtual void ResetKeepAlive();
    // Sends M_KEEP_ALIVE when the deadline has passed.
    virtual void CheckKeepAlive();
    virtual void SendBye();
    // The key exchange: the adapter's AES key and IV under the RSA public key with this
    // Base64 modulus, as two key frames. Does not re-arm the keep-alive.
    virtual void SendModuleKey(const std::string& modulus, const std::shared_ptr<AESCryptoAdapter>& adapter);
    // The transport's error event: clears the handshake, logs and reports the failure.
    virtual void OnError(const ConnectionError& error);
    // The transport's log event.
    virtual void OnWriteLog(const std::string& text);

    // Any thread: sends bytes framed elsewhere, then re-arms the keep-alive.
    void SendDataMessage(const DataMessage& message);
    void SendRaw(const uint8_t* bytes, unsigned count);

    // Called on the owner's thread when the link has connected (the game-controller link).
    void SetOnConnected(std::function<void()> on_connected) { mOnConnected = std::move(on_connected); }

    const std::string& name() const { return mName; }
    LinkId link() const { return mLink; }
    int64_t keepAliveTimeoutSeconds() const { return mKeepAliveTimeout; }
    // Connected at the transport and past the connect handler: messages may be sent.
    bool isOpen() const;

protected:
    // Creates the handler and the plain protobuf preparer; the derived class creates the
    // transport (installTransport) and binds the handler's connection and receive slots.
    AbstractPlayerConnection(std::string name, SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                             LinkId link, int64_t keep_alive_seconds, Clock clock = {});

    // The transport of the link for these parameters, replacing an earlier one. Only while
    // the link is disconnected: a transport keeps the address it was created with.
    void installTransport(std::shared_ptr<const TcpConnectionParameters> parameters);
    void installTransport(std::shared_ptr<const UdpConnectionParameters> parameters);
    // A new connection is a new byte stream: the link drops what it had assembled from the
    // old one. Called by installTransport and by Connect.
    virtual void startNewStream() {}
    // The initialisers' guard: true (and a warning) while the link is connecting or connected.
    bool refuseInitialize() const;
    // For a link built on one thread for an owner on another: the next checked operation's
    // thread becomes the owner's.
    void detachOwnerThread() { mOwnerThread.detach(); }

    // The frame of one message; the protobuf framing of the control links by default. Any
    // thread.
    virtual std::shared_ptr<DataMessage> prepareFrame(int type, const google::protobuf::MessageLite* message);

    // What runs when the transport reports the connection (the key exchange, then
    // setHandshaken). Only the connection of the latest Connect counts: a connect or error
    // event left queued by an earlier connection (closed, or on a replaced transport) is
    // dropped.
    void setConnectHandler(std::function<void()> handler) { mConnectHandler = std::move(handler); }
    void setHandshaken() { mHandshaken = true; }
    void endHandshake() { mHandshaken = false; }
    void callOnConnected() const;

    SessionHost* host() const { return mHost; }
    ConnectionManager& manager() const { return *mManager; }
    ConnectionHandler& handler() const { return *mHandler; }
    ProtobufMessagePreparer& preparer() const { return *mPreparer; }

private:
    // How the goodbye is framed: by the link (SendBye), or, in the destructor, where only this
    // class is left, by the protobuf preparer.
    enum class Goodbye { Virtual, BaseFraming };
    // The goodbye when open, then the transport's disconnect; the handshake ends either way.
    void close(Goodbye goodbye);
    // Binds the handler's connection and error slots to this connect attempt.
    void bindEventsToAttempt(uint64_t attempt);
    void sendBytes(const uint8_t* bytes, unsigned count);
    int64_t now() const;

    const std::string mName;
    const LinkId mLink;
    const int mId;  // the link's id in the transport registry
    const std::shared_ptr<ConnectionManager> mManager;
    const int64_t mKeepAliveTimeout;  // whole seconds
    const Clock mClock;
    std::atomic<int64_t> mKeepAliveDeadline;  // nanoseconds of mClock
    SessionHost* const mHost;                 // the Player; outlives the connection
    const std::shared_ptr<ConnectionHandler> mHandler;
    const std::shared_ptr<ProtobufMessagePreparer> mPreparer;
    std::function<void()> mOnConnected;
    std::function<void()> mConnectHandler;
    // The owner's thread, checked by Connect, Disconnect, Process and installTransport.
    ThreadChecker mOwnerThread;
    uint64_t mConnectAttempt = 0;  // owner's thread; one per Connect and per close
    std::atomic<bool> mHandshaken{false};
    bool mHasTransport = false;
};
