#include "player/connections/control_connection.h"

#include "player/dispatchers/game_controller_dispatcher.h"
#include "player/dispatchers/game_server_dispatcher.h"
#include "player/dispatchers/manager_dispatcher.h"

template <class Dispatcher>
ControlConnection<Dispatcher>::ControlConnection(Player* player, std::shared_ptr<ConnectionManager> manager,
                                                 std::string name, int id, int64_t keep_alive_seconds, Cipher cipher,
                                                 bool no_delay, Clock clock)
    : AbstractPlayerConnection(std::move(name), player, manager, id, keep_alive_seconds, std::move(clock))
{
    mDispatcher = std::make_unique<Dispatcher>(player, this, this->name());
    Dispatcher* dispatcher = mDispatcher.get();
    mCollector = std::make_unique<ProtobufMessageCollector>(
        id, std::move(manager), [dispatcher](ProtobufMessage& message) { dispatcher->Dispatch(message); });
    if (cipher == Cipher::Aes) {
        mAdapter = std::make_shared<AESCryptoAdapter>();
        mCollector->SetAdapter(mAdapter);
        preparer().SetAdapter(mAdapter);
    }
    setConnectHandler([this] { OnConnect(); });
    handler().setOnReceiveFunction([this] { mCollector->Collect(); });
    mParameters = std::make_shared<TcpConnectionParameters>(std::string(), 0, no_delay);
    installTransport(mParameters);
}

template <class Dispatcher>
ControlConnection<Dispatcher>::~ControlConnection() = default;

template <class Dispatcher>
void ControlConnection<Dispatcher>::setPeer(const std::string& host, uint16_t port)
{
    mParameters = std::make_shared<TcpConnectionParameters>(host, port, mParameters->noDelay());
    installTransport(mParameters);
}

template class ControlConnection<ManagerDispatcher>;
template class ControlConnection<GameServerDispatcher>;
template class ControlConnection<GameControllerDispatcher>;
