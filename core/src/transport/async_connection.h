#pragma once
// What the TCP and the UDP connection share: state, handler list, send queue, receive ring and
// the connect, receive and send sequences. The derived classes add the socket operations.
//
// Threading: Connect, Disconnect, IsConnected, Send, AddHandler and RemoveHandler may be called
// from any thread that does not hold the connection's lock; Read only from the owner's one
// reading thread. Completions run on the ConnectionsService workers and take the lock.
// Every connection starts with an empty receive ring: Connect and Disconnect drop the bytes
// the owner has not read, taking the reader's side of the ring from Read for that moment.
// Every socket call is made under the lock, because a socket object is not safe for
// concurrent use.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/ring_buffer.h"
#include "transport/abstract_connection.h"
#include "transport/endpoint_resolver.h"
#include "transport/pending_completions.h"

class AsyncConnection : public AbstractConnection {
public:
    // At most kReceiveRingSize - 1 unread bytes are held.
    static constexpr uint32_t kReceiveRingSize = 1024;
    static constexpr std::size_t kReadBufferSize = 128;
    // How often a received chunk that does not fit the ring tries again (besides at once when
    // Read frees room).
    static constexpr std::chrono::milliseconds kRingFullRetry{1};
    // How long Disconnect waits for queued messages on a live connection before dropping them.
    static constexpr std::chrono::milliseconds kDefaultSendQueueDrainLimit{5000};

    void AddHandler(std::shared_ptr<ConnectionHandler> handler) override;
    void RemoveHandler(const ConnectionHandler& handler) override;
    void Connect() override;
    // Waits for the send queue (bounded), then closes the socket. Blocks the caller.
    void Disconnect() override;
    bool IsConnected() override;
    void Send(const void* bytes, int size) override;
    unsigned Read(void* destination, int maximum) override;

    // Any thread: the bound of Disconnect's wait for the send queue.
    void setSendQueueDrainLimit(std::chrono::milliseconds limit);

protected:
    using Message = std::shared_ptr<const std::vector<uint8_t>>;

    AsyncConnection(boost::asio::io_context& io_context, const NetworkConnectionParameters& parameters,
                    std::unique_ptr<EndpointResolver> resolver);
    ~AsyncConnection() override;

    // The most derived destructor calls this first, while its socket still exists: it
    // disconnects, aborts whatever is pending and waits until no completion can run any more.
    void shutDownForDestruction();

    // ---- implemented by the derived classes; called with lock_ held ----
    // Connect to the resolved endpoints in order, starting at endpointIndex().
    virtual void connectToEndpoints() = 0;
    // Start one read of up to kReadBufferSize bytes into readBuffer(); its completion calls
    // onReadCompleted.
    virtual void startRead(uint64_t epoch) = 0;
    // Start writing message from byte offset on; the completion calls onWriteCompleted.
    virtual void startWrite(const Message& message, std::size_t offset, uint64_t epoch) = 0;
    // Shut down both directions and close, ignoring errors.
    virtual void closeSocket() = 0;

    // ---- for the derived classes; called with lock_ held unless stated ----
    uint64_t epoch() const { return epoch_; }
    bool isCurrent(uint64_t epoch, ConnectionState state) const { return epoch == epoch_ && state_ == state; }
    // Endpoints left to try.
    bool hasEndpoint() const { return endpoint_index_ < endpoints_.size(); }
    const boost::asio::ip::address& endpointAddress() const { return endpoints_[endpoint_index_]; }
    void advanceEndpoint() { ++endpoint_index_; }
    uint16_t port() const { return port_; }
    boost::asio::mutable_buffer readBuffer() { return boost::asio::buffer(read_buffer_); }
    const PendingCompletions& pending() const { return pending_; }

    void markConnected();
    // State falls to DISCONNECTED and every handler gets onError for the operation.
    void fail(const boost::system::error_code& error, ConnectionError::Operation operation);
    // Sets the state; every change wakes a Disconnect that waits for the send queue.
    void setState(ConnectionState state);
    void postLog(const std::string& text);

    // Completion paths; each takes the lock itself.
    void onReadCompleted(const boost::system::error_code& error, std::size_t bytes, uint64_t epoch);
    void onWriteCompleted(const boost::system::error_code& error, const Message& message, std::size_t written,
                          uint64_t epoch);

    mutable std::mutex lock_;

private:
    void onResolved(const boost::system::error_code& error, const EndpointResolver::Addresses& addresses,
                    uint64_t epoch);
    // Stores the chunk in the read buffer into the ring, or keeps it waiting while it does not fit.
    void deliverChunk(std::size_t bytes, uint64_t epoch);
    // Arms the timer that tries the waiting chunk again after kRingFullRetry.
    void armRingRetry();
    // Timer expiry or a nudge from Read: delivers the waiting chunk once it fits, else re-arms
    // the timer.
    void retryWaitingChunk();
    // Drops every unread byte and a chunk waiting for room; with lock_ held, so that no
    // receive completion writes meanwhile.
    void emptyReceiveRing();
    // Waits (bounded) until the send queue is empty or the connection is down; the write
    // completions and every state change signal send_queue_changed_.
    void waitingQueueCleaning();

    boost::asio::io_context& io_context_;
    const std::string host_;
    const uint16_t port_;
    std::unique_ptr<EndpointResolver> resolver_;
    boost::asio::steady_timer ring_retry_timer_;

    // Guarded by lock_.
    uint64_t epoch_ = 0;  // one per Connect: completions of an earlier attempt are ignored
    EndpointResolver::Addresses endpoints_;
    std::size_t endpoint_index_ = 0;
    std::deque<Message> send_queue_;
    std::chrono::milliseconds send_queue_drain_limit_ = kDefaultSendQueueDrainLimit;
    // Signalled under lock_ when a queued message has been written, the queue was dropped or
    // the state changed.
    std::condition_variable send_queue_changed_;

    // A received chunk that did not fit the ring; written under lock_, peeked at by Read.
    std::atomic<bool> chunk_waiting_{false};
    std::atomic<bool> nudge_posted_{false};
    std::size_t waiting_chunk_size_ = 0;  // guarded by lock_
    uint64_t waiting_chunk_epoch_ = 0;    // guarded by lock_

    ring_buffer_ptr ring_;  // written by the receive completion under lock_, read by Read
    // The reader's side of the ring: Read, and emptyReceiveRing on whichever thread connects
    // or disconnects. Never held while waiting for lock_.
    std::mutex read_lock_;
    uint8_t read_buffer_[kReadBufferSize] = {};
    PendingCompletions pending_;
};
