/*
 * Supplies the UDP half of AsyncConnection. Connecting walks the base's endpoint list
 * synchronously, and success starts the first read. Reads and writes are asynchronous: each
 * completion is wrapped by pending().track() and goes back to the base with the epoch it was
 * started in.
 */
#include "transport/udp_connection.h"

#include <sys/socket.h>

#include <boost/asio/error.hpp>

using boost::asio::ip::udp;

UdpConnection::UdpConnection(boost::asio::io_context& io_context,
                             std::shared_ptr<const UdpConnectionParameters> parameters,
                             std::unique_ptr<EndpointResolver> resolver)
    : AsyncConnection(io_context, *parameters, std::move(resolver)),
      parameters_(std::move(parameters)),
      socket_(io_context)
{
}

UdpConnection::~UdpConnection()
{
    // Has to happen in this destructor: by the time the base's runs, socket_ is destroyed and
    // closeSocket() no longer dispatches to this class.
    shutDownForDestruction();
}

void UdpConnection::closeSocket()
{
    boost::system::error_code ignored;
    socket_.shutdown(udp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void UdpConnection::connectToEndpoints()
{
    // A socket left open by an earlier failure may still carry that connection's reads.
    boost::system::error_code ignored;
    socket_.close(ignored);

    boost::system::error_code connect_error;
    while (hasEndpoint()) {
        // Connecting a UDP socket sends nothing, it only fixes the peer, so success does not show
        // that anyone is listening.
        socket_.connect(udp::endpoint(endpointAddress(), port()), connect_error);
        if (!connect_error)
            break;
        postLog("TryConnect, udp connect attempt is failed.Error: " + connect_error.message());
        advanceEndpoint();
        boost::system::error_code close_error;
        // connect() opens a closed socket with the protocol of its endpoint, so closing here lets
        // an IPv4 address follow a failed IPv6 one.
        socket_.close(close_error);
        if (close_error)
            postLog(close_error.message());
    }
    // Holds the result of the last attempt only: a success after two failures has cleared it.
    if (connect_error) {
        fail(connect_error, ConnectionError::CONNECT);
        return;
    }
    markConnected();
    startRead(epoch());
}

void UdpConnection::startRead(uint64_t epoch)
{
    // MSG_TRUNC makes the kernel report a datagram's real length even when it is longer than
    // the read buffer, which it would otherwise cut off silently.
    socket_.async_receive(readBuffer(), MSG_TRUNC,
                          pending().track([this, epoch](boost::system::error_code error, std::size_t bytes) {
                              // A longer datagram was cut to the buffer, yet bytes gives its real
                              // length; passing that on as a success would claim more data than
                              // was stored. Exactly kReadBufferSize bytes still passes.
                              if (!error && bytes > kReadBufferSize)
                                  error = boost::asio::error::message_size;
                              onReadCompleted(error, bytes, epoch);
                          }));
}

void UdpConnection::startWrite(const Message& message, std::size_t offset, uint64_t epoch)
{
    // The buffer only refers to the message's bytes, so the handler carries its own copy of
    // message until the send completes.
    socket_.async_send(boost::asio::buffer(message->data() + offset, message->size() - offset),
                       pending().track([this, message, epoch](const boost::system::error_code& error, std::size_t) {
                           // A datagram leaves whole or not at all.
                           onWriteCompleted(error, message, error ? 0 : message->size(), epoch);
                       }));
}
