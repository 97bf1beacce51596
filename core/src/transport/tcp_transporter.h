#pragma once
// One TCP socket of the speed-test link, sending and receiving length-prefixed frames
// [N][N bytes]. Blocking operations block the owner's thread; every socket operation itself
// runs on the worker of a ConnectionsService (the process-wide one-thread pool by default).
//
// Threading: one owner thread calls every operation. Only the completions of sendAsync, and
// its callback, run on the service's worker thread.
//
// Every blocking wait ends: connect (resolve included) after the connect time-out, each send
// and receive after the I/O time-out, and any of them as soon as the stop flag is set. They
// then cancel the socket's operation and throw TransportException.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "transport/byte_array.h"
#include "transport/transport_exception.h"

class ConnectionsService;

class TCPTransporter {
public:
    using Callback = std::function<void(const boost::system::error_code&)>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};
    static constexpr std::chrono::milliseconds kDefaultIoTimeout{30000};
    // The largest frame body accepted; far above the speed-test messages.
    static constexpr uint32_t kMaxFrameLength = 1048576;

    // On the process-wide one-thread service.
    TCPTransporter();
    explicit TCPTransporter(ConnectionsService& service);
    // Closes the socket. Pending completions keep the socket's state alive until they ran.
    ~TCPTransporter();
    TCPTransporter(const TCPTransporter&) = delete;
    TCPTransporter& operator=(const TCPTransporter&) = delete;

    // Owner's thread, before the blocking calls: the flag they observe (null for none), and
    // their time-outs.
    void setStopFlag(const std::atomic<bool>* stop_flag) { stop_flag_ = stop_flag; }
    void setTimeouts(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds io_timeout);

    // Resolves host (IPv4 only) and tries its addresses in order. Throws AccessDeniedException
    // when the system refuses with EACCES, else TransportException; the socket is closed then.
    void connect(const std::string& host, uint16_t port, bool noDelay);
    // One frame; returns when every byte is written.
    void send(const uint8_t* bytes, uint32_t length);
    void send(const ByteArray& bytes) { send(bytes.data(), bytes.count()); }
    // Starts sending one frame (the bytes are copied) and returns. The callback runs on the
    // worker thread with the result, unless the socket was closed or the send cancelled. One
    // asynchronous send at a time: start the next after the callback.
    void sendAsync(const uint8_t* bytes, uint32_t length, Callback callback);
    void sendAsync(const ByteArray& bytes, Callback callback) { sendAsync(bytes.data(), bytes.count(), std::move(callback)); }
    // One frame's body. Throws TransportException for a length above kMaxFrameLength (before
    // reading the body), "Cannot receive header" when the stream ends inside the length word,
    // and for read errors and end of stream.
    ByteArray receive();
    // Exactly n raw bytes; returns n.
    uint32_t receiveExact(uint8_t* buffer, uint32_t n);
    // Bytes readable without blocking.
    uint32_t available();
    void close();
    // Cancels the socket's pending operations and lets the service's io context run again.
    void reset();

    bool isOpen() const;
    // 0 when idle, 3 while an asynchronous send is in progress.
    int state() const;
    boost::system::error_code lastError() const;
    bool hasError() const { return static_cast<bool>(lastError()); }
    boost::asio::ip::tcp::socket::native_handle_type nativeHandle();

private:
    struct Shared;
    using Clock = std::chrono::steady_clock;

    void require_open() const;
    // Whether a cancelled operation may be left to finish on its own (it owns everything it
    // writes to) or must be waited for (it writes into the caller's buffer).
    enum class Abandon { kNever, kAllowed };
    // Starts an operation on the worker and waits for its completion until the deadline or
    // the stop flag, which cancel it and throw TransportException; returns its byte count and
    // sets ec.
    std::size_t await(const std::function<void(std::function<void(const boost::system::error_code&, std::size_t)>)>& start,
                      Clock::time_point deadline, const char* operation, boost::system::error_code& ec,
                      Abandon abandon = Abandon::kNever);
    // Runs fn on the worker thread (inline when already there) and waits for it.
    void run_on_worker(const std::function<void()>& fn);
    // Throws failure_text (or the error's text when null) on a read error or end of stream.
    void read_fully(uint8_t* buffer, uint32_t n, const char* failure_text);
    void write_fully(const uint8_t* buffer, uint32_t n);
    bool stop_requested() const { return stop_flag_ && stop_flag_->load(); }

    ConnectionsService& service_;
    std::shared_ptr<Shared> shared_;
    const std::atomic<bool>* stop_flag_ = nullptr;
    std::chrono::milliseconds connect_timeout_ = kDefaultConnectTimeout;
    std::chrono::milliseconds io_timeout_ = kDefaultIoTimeout;
};
