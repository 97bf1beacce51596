#pragma once
// A connected UDP datagram connection. See AsyncConnection for the threading contract.

#include <memory>

#include <boost/asio/ip/udp.hpp>

#include "transport/async_connection.h"

class UdpConnection final : public AsyncConnection {
public:
    // The resolver defaults to the system's; tests hand in their own.
    UdpConnection(boost::asio::io_context& io_context, std::shared_ptr<const UdpConnectionParameters> parameters,
                  std::unique_ptr<EndpointResolver> resolver = nullptr);
    // Disconnects, then waits until no completion of this connection can still run.
    ~UdpConnection() override;

private:
    // Connects synchronously to the first endpoint that accepts (TryConnect).
    void connectToEndpoints() override;
    void startRead(uint64_t epoch) override;
    void startWrite(const Message& message, std::size_t offset, uint64_t epoch) override;
    void closeSocket() override;

    const std::shared_ptr<const UdpConnectionParameters> parameters_;
    boost::asio::ip::udp::socket socket_;
};
