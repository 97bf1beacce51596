/*
 * Builds each connection with make_shared on the caller's io context, which is passed by reference
 * and not owned, so the context has to outlive the connection.
 */
#include "transport/connection_factory.h"

std::shared_ptr<TcpConnection> ConnectionFactory::CreateTcpConnection(
    boost::asio::io_context& io_context, std::shared_ptr<const TcpConnectionParameters> parameters) const
{
    return std::make_shared<TcpConnection>(io_context, std::move(parameters));
}

std::shared_ptr<UdpConnection> ConnectionFactory::CreateUdpConnection(
    boost::asio::io_context& io_context, std::shared_ptr<const UdpConnectionParameters> parameters) const
{
    return std::make_shared<UdpConnection>(io_context, std::move(parameters));
}
