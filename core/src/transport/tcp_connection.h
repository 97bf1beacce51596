#pragma once
// A TCP stream connection. See AsyncConnection for the threading contract.

#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "transport/async_connection.h"

class TcpConnection final : public AsyncConnection {
public:
    // The resolver defaults to the system's; tests hand in their own.
    TcpConnection(boost::asio::io_context& io_context, std::shared_ptr<const TcpConnectionParameters> parameters,
                  std::unique_ptr<EndpointResolver> resolver = nullptr);
    // Disconnects, then waits until no completion of this connection can still run.
    ~TcpConnection() override;

private:
    void connectToEndpoints() override;
    void startRead(uint64_t epoch) override;
    void startWrite(const Message& message, std::size_t offset, uint64_t epoch) override;
    void closeSocket() override;

    void onConnectCompleted(const boost::system::error_code& error, uint64_t epoch);

    const std::shared_ptr<const TcpConnectionParameters> parameters_;
    boost::asio::ip::tcp::socket socket_;
};
