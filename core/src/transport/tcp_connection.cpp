/*
 * Drives one TCP socket on behalf of the base class's connection states. Connecting walks the
 * endpoints until one accepts, then sets the socket option and starts reading; read and write
 * completions go to the base with their byte counts. Each operation carries the epoch it was
 * started in, so that a late completion can be told from a current one. The handlers capture a
 * bare this, so each is wrapped by pending().track.
 */
#include "transport/tcp_connection.h"

#include <boost/asio/error.hpp>

#include "logger/logger.h"

using boost::asio::ip::tcp;

// The base is initialised before the members, so *parameters is still valid there; the pointer is
// moved only afterwards.
TcpConnection::TcpConnection(boost::asio::io_context& io_context,
                             std::shared_ptr<const TcpConnectionParameters> parameters,
                             std::unique_ptr<EndpointResolver> resolver)
    : AsyncConnection(io_context, *parameters, std::move(resolver)),
      parameters_(std::move(parameters)),
      socket_(io_context)
{
}

TcpConnection::~TcpConnection()
{
    // Must run in this destructor: once the base destructor is reached, socket_ and this class's
    // closeSocket() no longer exist.
    shutDownForDestruction();
}

void TcpConnection::closeSocket()
{
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void TcpConnection::connectToEndpoints()
{
    boost::system::error_code ignored;
    socket_.close(ignored);  // async_connect opens it again for the endpoint's protocol
    const uint64_t epoch = this->epoch();
    socket_.async_connect(tcp::endpoint(endpointAddress(), port()),
                          pending().track([this, epoch](const boost::system::error_code& error) {
                              onConnectCompleted(error, epoch);
                          }));
}

void TcpConnection::onConnectCompleted(const boost::system::error_code& error, uint64_t epoch)
{
    // A cancelled connect leaves without taking the lock or trying another endpoint.
    if (error == boost::asio::error::operation_aborted)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (!isCurrent(epoch, CONNECTING))
        return;
    if (error) {
        KR_LOG(KR_LOG_WARNING, "%s connection error, %s, %d, %s", endpointAddress().to_string().c_str(),
               error.category().name(), error.value(), error.message().c_str());
        advanceEndpoint();
        if (hasEndpoint()) {
            // Runs with lock_ held; async_connect does not call its handler from inside the call,
            // so the handler's own locking cannot deadlock here. With two endpoints, the second
            // failure finds none left and reports that last error.
            connectToEndpoints();
            return;
        }
        closeSocket();
        fail(error, ConnectionError::CONNECT);
        return;
    }
    markConnected();
    boost::system::error_code option_error;
    socket_.set_option(tcp::no_delay(parameters_->noDelay()), option_error);
    if (option_error) {
        closeSocket();
        fail(option_error, ConnectionError::CONNECT);
        return;
    }
    startRead(epoch);
}

void TcpConnection::startRead(uint64_t epoch)
{
    socket_.async_read_some(readBuffer(),
                            pending().track([this, epoch](const boost::system::error_code& error, std::size_t bytes) {
                                onReadCompleted(error, bytes, epoch);
                            }));
}

void TcpConnection::startWrite(const Message& message, std::size_t offset, uint64_t epoch)
{
    // One write_some at a time, each completion under the lock, so that the socket is never
    // used by two threads at once (a composed write would call it unlocked).
    socket_.async_write_some(
        boost::asio::buffer(message->data() + offset, message->size() - offset),
        pending().track([this, message, offset, epoch](const boost::system::error_code& error, std::size_t bytes) {
            // The new offset counts from the start of the message: 25 bytes written at offset 40
            // report 65.
            onWriteCompleted(error, message, offset + bytes, epoch);
        }));
}
