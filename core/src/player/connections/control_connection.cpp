/*
 * Builds the receive path of a control link: a receive event makes the collector assemble
 * messages, and its callback hands each one to the dispatcher, which answers on the same link. The
 * constructor wires dispatcher, collector, cipher and transport in that order, and setPeer later
 * swaps in a transport with the real address.
 */
#include "player/connections/control_connection.h"

#include "player/dispatchers/game_controller_dispatcher.h"
#include "player/dispatchers/game_server_dispatcher.h"
#include "player/dispatchers/manager_dispatcher.h"

namespace {

// Each control link's dispatcher answers on the link; the manager's also gets the zone pings,
// which send on it from their own threads.
template <class Dispatcher>
std::unique_ptr<Dispatcher> make_dispatcher(SessionHost* host, AbstractPlayerConnection& link)
{
    return std::make_unique<Dispatcher>(host, &link, link.name());
}

// Must stand before the constructor template that calls it, or the general version could be
// instantiated first.
template <>
std::unique_ptr<ManagerDispatcher> make_dispatcher(SessionHost* host, AbstractPlayerConnection& link)
{
    return std::make_unique<ManagerDispatcher>(host, &link, link.name(), make_zone_pings(link));
}

}  // namespace

template <class Dispatcher>
ControlConnection<Dispatcher>::ControlConnection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                                                 std::string name, LinkId link, int64_t keep_alive_seconds,
                                                 Cipher cipher, bool no_delay, Clock clock)
    : AbstractPlayerConnection(std::move(name), host, manager, link, keep_alive_seconds, std::move(clock))
{
    mDispatcher = make_dispatcher<Dispatcher>(host, *this);
    // The callback keeps this bare pointer, so nothing may be collected once destroyDispatcher has
    // run.
    Dispatcher* dispatcher = mDispatcher.get();
    mCollector = std::make_unique<ProtobufMessageCollector>(
        connectionId(link), std::move(manager),
        [dispatcher](ProtobufMessage& message) { dispatcher->Dispatch(message); });
    if (cipher == Cipher::Aes) {
        mAdapter = std::make_shared<AESCryptoAdapter>();
        mCollector->SetAdapter(mAdapter);
        preparer().SetAdapter(mAdapter);
    }
    setConnectHandler([this] { OnConnect(); });
    handler().setOnReceiveFunction([this] { mCollector->Collect(); });
    mParameters = std::make_shared<TcpConnectionParameters>(std::string(), 0, no_delay);
    // Comes last because installTransport calls startNewStream, which resets the collector; the
    // collector must exist by then. The empty host and port 0 hold until setPeer.
    installTransport(mParameters);
}

template <class Dispatcher>
ControlConnection<Dispatcher>::~ControlConnection() = default;

template <class Dispatcher>
void ControlConnection<Dispatcher>::setPeer(const std::string& host, uint16_t port)
{
    // The parameters are const, so a new address needs a new object; noDelay is read from the old
    // one before it is replaced.
    mParameters = std::make_shared<TcpConnectionParameters>(host, port, mParameters->noDelay());
    installTransport(mParameters);
}

// These match the header's extern template declarations; another dispatcher type needs a line in
// both places.
template class ControlConnection<ManagerDispatcher>;
template class ControlConnection<GameServerDispatcher>;
template class ControlConnection<GameControllerDispatcher>;
