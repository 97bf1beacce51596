#pragma once
// What the three control links (manager, game server, game controller) share beyond every
// link: a TCP transport to the peer named by the link's initialisation, a collector that hands
// each complete message to the link's dispatcher, and for the encrypted links the session
// cipher shared by the collector and the preparer. The derived link defines what happens when
// the transport has connected (OnConnect) and how it is initialised.
// Threading: as AbstractPlayerConnection.

#include <memory>
#include <string>

#include "player/connections/abstract_player_connection.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/protobuf_message_collector.h"

template <class Dispatcher>
class ControlConnection : public AbstractPlayerConnection {
public:
    ~ControlConnection() override;

    void IgnoreMessages() override { mDispatcher->IgnoreMessages(); }
    Dispatcher& dispatcher() const { return *mDispatcher; }

protected:
    enum class Cipher { Plain, Aes };

    ControlConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager, std::string name, LinkId link,
                      int64_t keep_alive_seconds, Cipher cipher, bool no_delay, Clock clock);

    // The transport's connect event, on the owner's thread.
    virtual void OnConnect() = 0;

    void startNewStream() override { mCollector->Reset(); }
    // Stores the peer's address. Only after refuseInitialize has let the initialisation pass.
    void setPeer(const std::string& host, uint16_t port);
    // The link's session cipher; null on a plain link.
    const std::shared_ptr<AESCryptoAdapter>& adapter() const { return mAdapter; }
    // The first thing the most derived link's destructor does: the dispatcher's worker threads
    // (zone pings, bandwidth tests) send on this link, so they must have ended before any part
    // of the link is torn down, its virtual table included. Nothing is dispatched afterwards.
    void destroyDispatcher() { mDispatcher.reset(); }

private:
    // Destroyed in reverse order: parameters, cipher, collector, dispatcher.
    std::unique_ptr<Dispatcher> mDispatcher;
    std::unique_ptr<ProtobufMessageCollector> mCollector;
    std::shared_ptr<AESCryptoAdapter> mAdapter;
    std::shared_ptr<const TcpConnectionParameters> mParameters;
};

class GameControllerDispatcher;
class GameServerDispatcher;
class ManagerDispatcher;
extern template class ControlConnection<ManagerDispatcher>;
extern template class ControlConnection<GameServerDispatcher>;
extern template class ControlConnection<GameControllerDispatcher>;
