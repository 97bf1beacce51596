/*
 * A stateless maker with one method per protocol: each takes shared, read-only parameters and
 * returns a new connection in shared ownership. With no members to guard, the factory itself needs
 * no lock.
 */
#pragma once
// Makes the transport connections on a ConnectionsService's io context.

#include <memory>

#include <boost/asio/io_context.hpp>

#include "transport/tcp_connection.h"
#include "transport/udp_connection.h"

class ConnectionFactory {
public:
    std::shared_ptr<TcpConnection> CreateTcpConnection(boost::asio::io_context& io_context,
                                                       std::shared_ptr<const TcpConnectionParameters> parameters) const;
    std::shared_ptr<UdpConnection> CreateUdpConnection(boost::asio::io_context& io_context,
                                                       std::shared_ptr<const UdpConnectionParameters> parameters) const;
};
