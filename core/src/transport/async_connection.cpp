#include "transport/async_connection.h"

#include <new>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "logger/logger.h"

namespace {

bool isAborted(const boost::system::error_code& error)
{
    return error == boost::asio::error::operation_aborted;
}

}  // namespace

AsyncConnection::AsyncConnection(boost::asio::io_context& io_context, const NetworkConnectionParameters& parameters,
                                 std::unique_ptr<EndpointResolver> resolver)
    : io_context_(io_context),
      host_(parameters.host()),
      port_(parameters.port()),
      resolver_(resolver ? std::move(resolver) : std::make_unique<SystemEndpointResolver>(io_context)),
      ring_retry_timer_(io_context),
      ring_(ring_buffer_create(kReceiveRingSize))
{
    if (!ring_)
        throw std::bad_alloc();
}

AsyncConnection::~AsyncConnection() = default;

void AsyncConnection::shutDownForDestruction()
{
    Disconnect();
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Also after a failure, which leaves the socket open with a write possibly pending.
        closeSocket();
        ring_retry_timer_.cancel();
        resolver_->Cancel();
    }
    pending_.waitUntilNone([this] { return io_context_.stopped(); });
}

void AsyncConnection::AddHandler(std::shared_ptr<ConnectionHandler> handler)
{
    std::lock_guard<std::mutex> lock(lock_);
    AbstractConnection::AddHandler(std::move(handler));
}

void AsyncConnection::RemoveHandler(const ConnectionHandler& handler)
{
    std::lock_guard<std::mutex> lock(lock_);
    AbstractConnection::RemoveHandler(handler);
}

void AsyncConnection::setSendQueueDrainLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(lock_);
    send_queue_drain_limit_ = limit;
}

void AsyncConnection::Connect()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != DISCONNECTED) {
        KR_LOG(KR_LOG_WARNING, "Connection is in %s state. Must be in %s state to make connect",
               connectionStateName(state_), connectionStateName(DISCONNECTED));
        return;
    }
    setState(CONNECTING);
    ++epoch_;
    // Messages a failed connection left behind belong to the old peer; kept, they would also
    // make every later Send believe a write is still in flight.
    send_queue_.clear();
    // So do unread bytes: the new stream must not be read as the rest of the old one.
    emptyReceiveRing();
    const uint64_t epoch = epoch_;
    resolver_->AsyncResolve(host_, pending_.track([this, epoch](const boost::system::error_code& error,
                                                                const EndpointResolver::Addresses& addresses) {
        onResolved(error, addresses, epoch);
    }));
}

void AsyncConnection::onResolved(const boost::system::error_code& error, const EndpointResolver::Addresses& addresses,
                                 uint64_t epoch)
{
    if (isAborted(error))
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (!isCurrent(epoch, CONNECTING))
        return;
    endpoints_ = addresses;
    endpoint_index_ = 0;
    if (error || endpoints_.empty()) {
        fail(error, ConnectionError::CONNECT);
        return;
    }
    connectToEndpoints();
}

void AsyncConnection::setState(ConnectionState state)
{
    state_ = state;
    send_queue_changed_.notify_all();
}

void AsyncConnection::markConnected()
{
    setState(CONNECTED);
    postToHandlers([](ConnectionHandler& handler) { handler.postOnConnectionFunction(); });
}

void AsyncConnection::fail(const boost::system::error_code& error, ConnectionError::Operation operation)
{
    const ConnectionError connection_error = ConnectionError::fromErrorCode(error, operation);
    postToHandlers([&](ConnectionHandler& handler) { handler.postOnErrorFunction(connection_error); });
    setState(DISCONNECTED);
}

void AsyncConnection::postLog(const std::string& text)
{
    postToHandlers([&](ConnectionHandler& handler) { handler.postOnLogFunction(text); });
}

void AsyncConnection::Disconnect()
{
    waitingQueueCleaning();
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ == DISCONNECTED) {
        KR_LOG(KR_LOG_WARNING, "Connection is already in %s state", connectionStateName(DISCONNECTED));
        return;
    }
    closeSocket();
    // Ends a receive that waits for room in the ring: nobody may be reading any more.
    ring_retry_timer_.cancel();
    emptyReceiveRing();
    // Whatever was queued after the wait gave up, or in the meantime, is not sent.
    send_queue_.clear();
    postToHandlers([](ConnectionHandler& handler) { handler.postOnDisconnectFunction(); });
    setState(DISCONNECTED);
}

void AsyncConnection::waitingQueueCleaning()
{
    KR_LOG(KR_LOG_DEBUG, "Start");
    {
        std::unique_lock<std::mutex> lock(lock_);
        // A peer that stops reading keeps the last write pending for as long as the operating
        // system lets it; the wait is bounded so that Disconnect returns.
        const bool drained_or_down = send_queue_changed_.wait_until(
            lock, std::chrono::steady_clock::now() + send_queue_drain_limit_,
            [this] { return send_queue_.empty() || state_ == DISCONNECTED; });
        if (!send_queue_.empty()) {
            if (!drained_or_down)
                KR_LOG(KR_LOG_WARNING, "%zu queued messages not sent within %lld ms", send_queue_.size(),
                       static_cast<long long>(send_queue_drain_limit_.count()));
            // A write still in flight owns its own reference to the front message.
            send_queue_.clear();
            KR_LOG(KR_LOG_DEBUG, "Queue for sending was cleared");
        }
    }
    KR_LOG(KR_LOG_DEBUG, "Stop");
}

bool AsyncConnection::IsConnected()
{
    std::lock_guard<std::mutex> lock(lock_);
    return state_ != DISCONNECTED;
}

void AsyncConnection::Send(const void* bytes, int size)
{
    if (!bytes || size <= 0)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ != CONNECTED) {
        postLog(std::string("Connection is in ") + connectionStateName(state_) + " state. Must be in " +
                connectionStateName(CONNECTED) + " state to make send");
        return;
    }
    const auto* first = static_cast<const uint8_t*>(bytes);
    send_queue_.push_back(std::make_shared<const std::vector<uint8_t>>(first, first + size));
    if (send_queue_.size() == 1)
        startWrite(send_queue_.front(), 0, epoch_);
}

void AsyncConnection::onWriteCompleted(const boost::system::error_code& error, const Message& message,
                                       std::size_t written, uint64_t epoch)
{
    if (isAborted(error))
        return;
    std::lock_guard<std::mutex> lock(lock_);
    // The queue may have been dropped by Disconnect meanwhile.
    if (!isCurrent(epoch, CONNECTED) || send_queue_.empty() || send_queue_.front() != message)
        return;
    if (error) {
        // The failed message and those behind it stay queued until Disconnect drops them.
        fail(error, ConnectionError::SEND);
        return;
    }
    if (written < message->size()) {
        startWrite(message, written, epoch);
        return;
    }
    const auto bytes = static_cast<unsigned>(message->size());
    postToHandlers([bytes](ConnectionHandler& handler) { handler.postOnSendFunction(bytes); });
    send_queue_.pop_front();
    send_queue_changed_.notify_all();
    if (!send_queue_.empty())
        startWrite(send_queue_.front(), 0, epoch);
}

void AsyncConnection::emptyReceiveRing()
{
    chunk_waiting_ = false;
    // The receive completion, the ring's writer, needs lock_, which the caller holds; a Read
    // on the owner's thread waits for read_lock_.
    std::lock_guard<std::mutex> reading(read_lock_);
    ring_buffer_skip(ring_.get(), ring_buffer_used(ring_.get()));
}

unsigned AsyncConnection::Read(void* destination, int maximum)
{
    if (!destination || maximum <= 0)
        return 0;
    uint32_t read = 0;
    {
        std::lock_guard<std::mutex> reading(read_lock_);
        read = ring_buffer_read(ring_.get(), destination, static_cast<uint32_t>(maximum));
    }
    // Room was freed for a chunk waiting on the ring: have a worker try it now rather than at
    // the next timer expiry. At most one nudge is in flight.
    if (read > 0 && chunk_waiting_ && !nudge_posted_.exchange(true)) {
        boost::asio::post(io_context_, pending_.track([this] {
            nudge_posted_ = false;
            retryWaitingChunk();
        }));
    }
    return read;
}

void AsyncConnection::onReadCompleted(const boost::system::error_code& error, std::size_t bytes, uint64_t epoch)
{
    if (isAborted(error))
        return;
    std::lock_guard<std::mutex> lock(lock_);
    if (!isCurrent(epoch, CONNECTED))
        return;
    if (error == boost::asio::error::eof) {
        // An orderly close by the peer: reading stops quietly; the loss shows at the next
        // failed write or through the keep-alive of the layers above.
        return;
    }
    if (error) {
        fail(error, ConnectionError::RECEIVE);
        return;
    }
    deliverChunk(bytes, epoch);
}

void AsyncConnection::deliverChunk(std::size_t bytes, uint64_t epoch)
{
    if (bytes == 0) {
        // An empty datagram carries nothing to hand on.
        startRead(epoch);
        return;
    }
    const auto size = static_cast<uint32_t>(bytes);
    if (ring_buffer_is_full(ring_.get(), size)) {
        // The chunk waits in the read buffer and no further read starts, so a slow owner stalls
        // the socket instead of losing bytes. It is tried again every millisecond until it fits,
        // and at once when Read frees room. Waiting on a timer keeps the worker free, and
        // Disconnect ends the wait, so an owner that stopped reading never holds the connection up.
        waiting_chunk_size_ = bytes;
        waiting_chunk_epoch_ = epoch;
        chunk_waiting_ = true;
        armRingRetry();
        return;
    }
    ring_buffer_write(ring_.get(), read_buffer_, size);
    postToHandlers([](ConnectionHandler& handler) { handler.postOnReceiveFunction(); });
    startRead(epoch);
}

void AsyncConnection::armRingRetry()
{
    // Re-arming cancels a wait still pending (its handler sees operation_aborted and does
    // nothing), so one timer at most is armed.
    ring_retry_timer_.expires_after(kRingFullRetry);
    ring_retry_timer_.async_wait(pending_.track([this](const boost::system::error_code& error) {
        if (!isAborted(error))
            retryWaitingChunk();
    }));
}

void AsyncConnection::retryWaitingChunk()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!chunk_waiting_ || !isCurrent(waiting_chunk_epoch_, CONNECTED))
        return;
    if (ring_buffer_is_full(ring_.get(), static_cast<uint32_t>(waiting_chunk_size_))) {
        armRingRetry();
        return;
    }
    chunk_waiting_ = false;
    deliverChunk(waiting_chunk_size_, waiting_chunk_epoch_);
}
