#pragma once
// One TCP socket of the speed-test link, sending and receiving length-prefixed frames
// [N][N bytes]. Blocking operations block the owner's thread; every socket operation itself
// runs on the worker of a ConnectionsService (the process-wide one-thread pool by default).
//
// Threading: one owner thread calls every operation. Only the completions of sendAsync, and
// its callback, run on the service's worker thread. A blocking operation called on a worker
// thread of the service (from that callback) could never complete, since the worker it waits
// for is the caller: it throws TransportException at once instead.
//
// Every blocking wait ends: connect (resolve included) after the connect time-out, each send
// and receive after the I/O time-out, and any of them as soon as the stop flag is set. They
// then cancel the socket's operation and throw TransportException without waiting for the
// worker: every pending operation's completion handler owns the buffer it reads into or writes
// from, so one whose cancel is still queued behind a slow callback may be performed later on
// its own.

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
class DataMessage;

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
    // One frame of the bytes; returns when every byte is written.
    void send(const uint8_t* bytes, uint32_t length);
    void send(const ByteArray& bytes) { send(bytes.data(), bytes.count()); }
    // A frame already built with its length word (a preparer's complete output), as send.
    void sendFrame(std::shared_ptr<const DataMessage> frame);
    // Starts sending one frame (the bytes are copied) and returns. The callback runs on the
    // worker thread with the result, unless the socket was closed or the send cancelled. One
    // asynchronous send at a time: start the next after the callback.
    void sendAsync(const uint8_t* bytes, uint32_t length, Callback callback);
    void sendAsync(const ByteArray& bytes, Callback callback) { sendAsync(bytes.data(), bytes.count(), std::move(callback)); }
    // A complete frame, as sendAsync; the frame is kept until the send ended.
    void sendFrameAsync(std::shared_ptr<const DataMessage> frame, Callback callback);
    // One frame's body. Throws TransportException for a length above kMaxFrameLength (before
    // reading the body), "Cannot receive header" when the stream ends inside the length word,
    // and for read errors and end of stream.
    ByteArray receive();
    // The body length announced by a received length word. Throws TransportException above
    // kMaxFrameLength, so that no allocation follows the peer's length field. Any thread.
    static uint32_t frameLength(const uint8_t* length_word);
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
    // Throws TransportException naming the operation when called on a worker thread of the
    // service, where waiting for the worker could never end.
    void refuse_on_worker(const char* operation) const;
    // Starts an operation on the worker and waits for its completion until the deadline or
    // the stop flag, which cancel it and throw TransportException at once; returns its byte
    // count and sets ec. The operation's completion handler must own everything the
    // operation touches (see the header note).
    std::size_t await(const std::function<void(std::function<void(const boost::system::error_code&, std::size_t)>)>& start,
                      Clock::time_point deadline, const char* operation, boost::system::error_code& ec);
    // Runs fn on the worker thread (inline when already inside this socket's strand) and waits
    // for it.
    void run_on_worker(const std::function<void()>& fn);
    // Reads n bytes into buffer, which owner keeps alive for the read. Throws failure_text (or
    // the error's text when null) on a read error or end of stream.
    void read_fully(const std::shared_ptr<void>& owner, uint8_t* buffer, uint32_t n, const char* failure_text);
    // Writes the whole frame, which the write keeps alive.
    void write_fully(const std::shared_ptr<const DataMessage>& frame);
    bool stop_requested() const { return stop_flag_ && stop_flag_->load(); }

    ConnectionsService& service_;
    std::shared_ptr<Shared> shared_;
    const std::atomic<bool>* stop_flag_ = nullptr;
    std::chrono::milliseconds connect_timeout_ = kDefaultConnectTimeout;
    std::chrono::milliseconds io_timeout_ = kDefaultIoTimeout;
};
