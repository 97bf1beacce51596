/*
 * Runs the TCP side of the input link. The constructor installs a transport without an address,
 * and initialize replaces it with one for the real peer. When that connects, on_connect sends the
 * module key and marks the link handshaken.
 */
#include "player/connections/tcp_input_connection.h"

#include <stdexcept>

#include "logger/logger.h"
#include "transport/key_exchange.h"

namespace {

constexpr const char* kNotImplemented = "The method or operation is not implemented.";

}  // namespace

tcp_input_connection::tcp_input_connection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                                           std::shared_ptr<AESCryptoAdapter> adapter,
                                           ProtobufMessageCollector::Callback callback, Clock clock)
    : base_input_connection("tcp input", host, std::move(manager), LinkId::TcpInput, std::move(adapter),
                            std::move(callback), std::move(clock))
{
    // The handler captures this, so it must not be called after the link is gone.
    setConnectHandler([this] { on_connect(); });
    installTransport(std::make_shared<TcpConnectionParameters>());
}

void tcp_input_connection::initialize(const std::string& host, uint16_t port)
{
    if (refuseInitialize())
        return;
    installTransport(std::make_shared<TcpConnectionParameters>(host, port, true));
}

void tcp_input_connection::Process()
{
    // The flag is read on every call, so the first step after the initial exchange returns to the
    // base class's processing.
    if (mInitPhase) {
        handler().Run();
        return;
    }
    base_input_connection::Process();
}

void tcp_input_connection::on_connect()
{
    // The key leaves before the link is marked handshaken.
    SendModuleKey(built_in_rsa_modulus(RsaPeerKind::kInputStream), adapter());
    setHandshaken();
    KR_LOG(KR_LOG_DEBUG, "IS: tcp connected.");
}

void tcp_input_connection::xort_actual_carriage(uint8_t*, unsigned, unsigned&)
{
    throw std::logic_error(kNotImplemented);
}

void tcp_input_connection::xort_at_carriage(uint8_t*, unsigned, unsigned) { throw std::logic_error(kNotImplemented); }
