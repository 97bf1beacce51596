/*
 * Runs the UDP side of the input link and passes the scrambling calls to the cipher adapter given
 * at construction. As on the TCP side, an address-less transport is installed first and initialize
 * replaces it.
 */
#include "player/connections/udp_input_connection.h"

#include "logger/logger.h"

udp_input_connection::udp_input_connection(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                                           std::shared_ptr<AESCryptoAdapter> adapter,
                                           ProtobufMessageCollector::Callback callback, Clock clock)
    : base_input_connection("udp input", host, std::move(manager), LinkId::UdpInput, std::move(adapter),
                            std::move(callback), std::move(clock))
{
    setConnectHandler([this] { on_connect(); });
    installTransport(std::make_shared<UdpConnectionParameters>());
}

void udp_input_connection::initialize(const std::string& host, uint16_t port)
{
    if (refuseInitialize())
        return;
    installTransport(std::make_shared<UdpConnectionParameters>(host, port));
}

void udp_input_connection::on_connect()
{
    // Nothing is sent first: the link is marked handshaken as soon as it connects.
    setHandshaken();
    KR_LOG(KR_LOG_DEBUG, "IS: udp connected.");
}

void udp_input_connection::xort_actual_carriage(uint8_t* bytes, unsigned count, unsigned& carriage)
{
    // The carriage goes by reference, so the adapter can hand a value back to the caller. The
    // by-value call below cannot.
    adapter()->XortActualCarriage(bytes, count, carriage);
}

void udp_input_connection::xort_at_carriage(uint8_t* bytes, unsigned count, unsigned carriage)
{
    adapter()->XortAtCarriage(bytes, count, carriage);
}

void udp_input_connection::xort(uint8_t* bytes, unsigned count) { adapter()->Xort(bytes, count); }
