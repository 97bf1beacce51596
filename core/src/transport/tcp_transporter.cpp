/*
 * Gives one owner thread blocking socket operations on top of an asynchronous io context. An
 * operation is posted to the socket's strand, its handler stores the result in a Completion, and
 * the owner polls that until it is done, stopped or out of time. Asynchronous sends skip the
 * Completion and chain their own handlers, which record state and errors under locks for the owner
 * to read. Handlers share ownership of the socket state and of their buffers, because the owner
 * may give up, or be destroyed, before they run.
 */
#include "transport/tcp_transporter.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "logger/logger.h"
#include "transport/connections_service.h"
#include "transport/data_message.h"
#include "transport/frame_codec.h"

using boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr uint32_t kLengthWord = frame_codec::kWordSize;
constexpr int kStateIdle = 0;
constexpr int kStateSending = 3;
// How often a blocking wait looks at the stop flag.
constexpr std::chrono::milliseconds kStopPollInterval{20};

constexpr const char* kNotConnected = "transporter wasn't connected!";
constexpr const char* kStopped = "Speed-test transport stopped";

// The result of one operation handed from the worker to the waiting owner.
class Completion {
public:
    // Storing the result and done_ under one mutex means that a waiter which sees done_ also sees
    // the matching error and byte count.
    void finish(const error_code& ec, std::size_t bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ec_ = ec;
        bytes_ = bytes;
        done_ = true;
        finished_.notify_all();
    }
    bool wait_for(std::chrono::milliseconds time)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers spurious wake-ups and a finish() that came before the wait. False
        // means that the time ran out with the operation still pending.
        return finished_.wait_for(lock, time, [this] { return done_; });
    }
    // Only for work that needs no socket readiness (run_on_worker).
    void wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, [this] { return done_; });
    }
    // Read without the mutex, so call this and bytes() only after a wait has reported completion.
    error_code ec() const { return ec_; }
    std::size_t bytes() const { return bytes_; }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    error_code ec_;
    std::size_t bytes_ = 0;
};

}  // namespace

// What the worker's completions touch: they hold it by shared reference, so it outlives the
// transporter until the last completion ran. Every socket call runs on the strand.
struct TCPTransporter::Shared {
    explicit Shared(boost::asio::io_context& io) : strand(io.get_executor()), socket(io), resolver(io) {}

    // Runs the handlers one after another even if several threads serve the io context.
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    tcp::socket socket;
    tcp::resolver resolver;
    // Recursive because a send's callback runs with this lock held: it may call sendFrameAsync or
    // state(), which lock it again on the same thread.
    std::recursive_mutex state_lock;
    int state_word = kStateIdle;  // guarded by state_lock
    mutable std::recursive_mutex error_lock;
    error_code last_error;  // guarded by error_lock; set only, never cleared
};

namespace {

// The completion handler of a socket operation that reads into or writes from buffer: it holds
// the buffer until it has run. A caller that gives up (a time-out, the stop flag) frees its
// own reference at once, while the operation may still be performed before its cancel runs.
template <typename Buffer, typename Done>
auto owning(Buffer buffer, Done done)
{
    return [buffer = std::move(buffer), done = std::move(done)](const error_code& ec, std::size_t bytes) {
        done(ec, bytes);
    };
}

// Cancels the socket's pending operations and lets the io context run again. Worker thread.
template <typename Shared>
void reset_on_worker(Shared& shared, ConnectionsService& service)
{
    error_code ec;
    // Pending operations finish with operation_aborted, which an asynchronous send takes as its
    // sign to end without a callback.
    shared.socket.cancel(ec);
    if (ec) {
        KR_LOG(KR_LOG_WARNING, "TCPTransporter::reset() exception! Fix!");
    }
    service.Reset();
}

}  // namespace

TCPTransporter::TCPTransporter() : TCPTransporter(ConnectionsService::processInstance()) {}

TCPTransporter::TCPTransporter(ConnectionsService& service)
    : service_(service), shared_(std::make_shared<Shared>(service.ioContext()))
{
}

TCPTransporter::~TCPTransporter()
{
    try {
        close();
    } catch (...) {
        // Closing ignores every socket error; nothing else can fail here.
    }
}

void TCPTransporter::setTimeouts(std::chrono::milliseconds connect_timeout, std::chrono::milliseconds io_timeout)
{
    connect_timeout_ = connect_timeout;
    io_timeout_ = io_timeout;
}

void TCPTransporter::refuse_on_worker(const char* operation) const
{
    if (service_.ioContext().get_executor().running_in_this_thread()) {
        throw TransportException(std::string("Speed-test ") + operation +
                                 " called on the network worker thread (from an asynchronous send's callback), where it "
                                 "could never complete");
    }
}

void TCPTransporter::run_on_worker(const std::function<void()>& fn)
{
    // Checked before refuse_on_worker, so that a callback may close its own socket: posting and
    // waiting here would wait for the very handler that is running. A callback of another
    // transporter on the same service is not in this strand and gets the exception.
    if (shared_->strand.running_in_this_thread()) {
        fn();
        return;
    }
    refuse_on_worker("socket call");
    // The worker runs only short, non-blocking completions, so this wait ends promptly.
    auto completion = std::make_shared<Completion>();
    boost::asio::post(shared_->strand, [fn, completion] {
        // fn must not throw, or finish() would be skipped and the owner would wait forever.
        fn();
        completion->finish(error_code(), 0);
    });
    completion->wait();
}

std::size_t TCPTransporter::await(
    const std::function<void(std::function<void(const error_code&, std::size_t)>)>& start,
    Clock::time_point deadline, const char* operation, error_code& ec)
{
    refuse_on_worker(operation);
    auto completion = std::make_shared<Completion>();
    // start is copied into the handler, because the owner may time out and leave this function
    // before the strand runs it.
    boost::asio::post(shared_->strand, [start, completion] {
        start([completion](const error_code& result, std::size_t bytes) { completion->finish(result, bytes); });
    });
    // The result is looked at before the flag and the clock, so an operation that has completed by
    // the end of a slice counts even past its deadline. A stop or time-out is noticed up to about
    // one poll interval late.
    while (!completion->wait_for(kStopPollInterval)) {
        const bool stopped = stop_requested();
        if (stopped || Clock::now() >= deadline) {
            // The cancel may run only after a slow callback on the worker; the operation owns
            // its buffers, so it is left to end on its own and the time-out holds.
            auto shared = shared_;
            boost::asio::post(shared->strand, [shared] {
                error_code ignored;
                shared->socket.cancel(ignored);
                shared->resolver.cancel();
            });
            throw TransportException(stopped ? std::string(kStopped) : std::string("Speed-test ") + operation + " timed out");
        }
    }
    ec = completion->ec();
    return completion->bytes();
}

void TCPTransporter::require_open() const
{
    if (!isOpen()) {
        throw TransportException(kNotConnected);
    }
}

void TCPTransporter::connect(const std::string& host, uint16_t port, bool noDelay)
{
    // One deadline covers the resolution and all the addresses: with the default 10 s, 4 s of
    // resolving and 5 s on a failed first address leave 1 s for the second.
    const auto deadline = Clock::now() + connect_timeout_;
    auto shared = shared_;
    // Starting with an error lets the loop below enter its first round, and it is what gets
    // reported when resolving succeeds but yields no address.
    error_code ec = boost::asio::error::host_not_found;
    try {
        auto endpoints = std::make_shared<tcp::resolver::results_type>();
        error_code resolve_error;
        await(
            [shared, host, endpoints](auto done) {
                shared->resolver.async_resolve(
                    tcp::v4(), host, "", tcp::resolver::address_configured,
                    boost::asio::bind_executor(shared->strand,
                                               [endpoints, done](const error_code& result, tcp::resolver::results_type found) {
                                                   *endpoints = std::move(found);
                                                   done(result, 0);
                                               }));
            },
            deadline, "resolve", resolve_error);
        if (resolve_error) {
            ec = resolve_error;
        }
        for (auto it = endpoints->begin(); ec && !resolve_error && it != endpoints->end(); ++it) {
            tcp::endpoint endpoint = it->endpoint();
            endpoint.port(port);
            // A failed attempt leaves the socket open; closing it makes async_connect open a fresh
            // one for the next address.
            run_on_worker([shared] {
                error_code ignored;
                shared->socket.close(ignored);
            });
            await(
                [shared, endpoint](auto done) {
                    shared->socket.async_connect(endpoint, boost::asio::bind_executor(shared->strand, [done](const error_code& result) {
                                                     done(result, 0);
                                                 }));
                },
                deadline, "connect", ec);
        }
        if (!ec) {
            // Capturing ec by reference works here only because run_on_worker returns after the
            // lambda has run; a lambda given to await must not do so. A refused option fails the
            // whole connect below.
            run_on_worker([shared, noDelay, &ec] { shared->socket.set_option(tcp::no_delay(noDelay), ec); });
        }
    } catch (const TransportException&) {
        close();
        throw;
    }
    if (ec) {
        close();
        // The category test limits this to errors from the operating system, as the comparison
        // alone would also match an equivalent error of another category.
        if (ec == boost::system::errc::permission_denied && ec.category() == boost::system::system_category()) {
            throw AccessDeniedException();
        }
        throw TransportException(ec.message());
    }
}

void TCPTransporter::write_fully(const std::shared_ptr<const DataMessage>& frame)
{
    // Set once for the whole frame, so a peer that accepts a few bytes at a time cannot stretch
    // the time-out.
    const auto deadline = Clock::now() + io_timeout_;
    auto shared = shared_;
    const uint32_t n = frame->GetSize();
    uint32_t written = 0;
    // A write may take only part of the rest: if 60 of 100 bytes go out first, the next round
    // starts at byte 60 with 40 left.
    while (written < n) {
        error_code ec;
        const uint8_t* at = frame->GetBuffer() + written;
        const uint32_t left = n - written;
        written += static_cast<uint32_t>(await(
            [shared, frame, at, left](auto done) {
                shared->socket.async_write_some(boost::asio::buffer(at, left),
                                                boost::asio::bind_executor(shared->strand, owning(frame, done)));
            },
            deadline, "send", ec));
        if (ec) {
            throw TransportException(ec.message());
        }
    }
}

void TCPTransporter::read_fully(const std::shared_ptr<void>& owner, uint8_t* buffer, uint32_t n, const char* failure_text)
{
    // Counted for each call. receive() calls this twice, so with the default 30 s a frame may take
    // up to about 60 s.
    const auto deadline = Clock::now() + io_timeout_;
    auto shared = shared_;
    uint32_t got = 0;
    while (got < n) {
        error_code ec;
        uint8_t* at = buffer + got;
        const uint32_t left = n - got;
        const std::size_t bytes = await(
            [shared, owner, at, left](auto done) {
                shared->socket.async_read_some(boost::asio::buffer(at, left),
                                               boost::asio::bind_executor(shared->strand, owning(owner, done)));
            },
            deadline, "receive", ec);
        // left is above zero here, so a read of no bytes can only mean that no more data is
        // coming.
        if (ec || bytes == 0) {
            if (failure_text) {
                throw TransportException(failure_text);
            }
            throw TransportException(ec ? ec.message() : std::string("End of stream"));
        }
        got += static_cast<uint32_t>(bytes);
    }
}

void TCPTransporter::send(const uint8_t* bytes, uint32_t length) { sendFrame(frame_codec::length_prefixed(bytes, length)); }

void TCPTransporter::sendFrame(std::shared_ptr<const DataMessage> frame)
{
    // Refused before any byte is written, so a closed socket gives the not-connected text and not
    // a raw socket error.
    require_open();
    write_fully(frame);
}

namespace {

// One step of an asynchronous frame send; runs on the strand.
template <typename Shared>
void continue_send(const std::shared_ptr<Shared>& shared, const std::shared_ptr<const DataMessage>& frame, std::size_t written,
                   const TCPTransporter::Callback& callback, ConnectionsService* service)
{
    shared->socket.async_write_some(
        boost::asio::buffer(frame->GetBuffer() + written, frame->GetSize() - written),
        boost::asio::bind_executor(shared->strand, [shared, frame, written, callback, service](const error_code& ec, std::size_t n) {
            // A cancelled send, or one whose socket has been closed meanwhile, ends without
            // calling back.
            if (ec == boost::asio::error::operation_aborted || !shared->socket.is_open()) {
                return;
            }
            // Held until the handler returns, the callback included, so an owner calling state()
            // or sendFrameAsync waits for a slow callback.
            std::lock_guard<std::recursive_mutex> state_lock(shared->state_lock);
            if (shared->state_word != kStateSending) {
                return;
            }
            if (!ec) {
                if (written + n < frame->GetSize()) {
                    // Continues from the total so far: 30 bytes written at offset 50 resume at 80.
                    // This starts a new operation whose handler runs later, so the stack does not
                    // grow with the number of parts.
                    continue_send(shared, frame, written + n, callback, service);
                    return;
                }
                // Idle before the callback runs, so that the callback can start the next send
                // without this handler overwriting its state.
                shared->state_word = kStateIdle;
            } else {
                shared->state_word = kStateIdle;
                {
                    // Stored before the callback, which can therefore already read it through
                    // lastError().
                    std::lock_guard<std::recursive_mutex> error_lock(shared->error_lock);
                    shared->last_error = ec;
                }
                reset_on_worker(*shared, *service);
            }
            if (callback) {
                callback(ec);
            }
        }));
}

}  // namespace

void TCPTransporter::sendAsync(const uint8_t* bytes, uint32_t length, Callback callback)
{
    sendFrameAsync(frame_codec::length_prefixed(bytes, length), std::move(callback));
}

void TCPTransporter::sendFrameAsync(std::shared_ptr<const DataMessage> frame, Callback callback)
{
    // Checked on the calling thread, so a closed socket throws here and the callback is not used.
    require_open();
    std::lock_guard<std::recursive_mutex> state_lock(shared_->state_lock);
    // Set before posting, because the handler drops the send when it finds any other state.
    shared_->state_word = kStateSending;
    auto shared = shared_;
    ConnectionsService* service = &service_;
    // The service is held by plain pointer, unlike the shared socket state, so it must outlive the
    // pending send.
    boost::asio::post(shared_->strand, [shared, frame = std::move(frame), callback = std::move(callback), service] {
        continue_send(shared, frame, 0, callback, service);
    });
}

uint32_t TCPTransporter::frameLength(const uint8_t* length_word)
{
    const uint32_t length = frame_codec::read_length(length_word);
    // The limit itself passes: 1048576 is accepted and 1048577 throws.
    if (length > kMaxFrameLength) {
        throw TransportException("Frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                                 std::to_string(kMaxFrameLength) + " bytes");
    }
    return length;
}

ByteArray TCPTransporter::receive()
{
    require_open();
    // A length word split by the network is read to its end; only a stream that ends
    // inside it fails.
    auto header = std::make_shared<std::array<uint8_t, kLengthWord>>();
    read_fully(header, header->data(), kLengthWord, "Cannot receive header");
    const uint32_t length = frameLength(header->data());
    auto body = std::make_shared<ByteArray>(length);
    // An empty frame is valid and returns an empty body without another read.
    if (length) {
        read_fully(body, body->data(), length, nullptr);
    }
    // The explicit move is needed because a dereferenced pointer is not moved from implicitly. The
    // read's handler may still hold its reference, but it no longer touches the bytes.
    return std::move(*body);
}

uint32_t TCPTransporter::receiveExact(uint8_t* buffer, uint32_t n)
{
    require_open();
    // Read into a buffer of the operation's own, which a timed-out read may still fill.
    auto scratch = std::make_shared<std::vector<uint8_t>>(n);
    read_fully(scratch, scratch->data(), n, nullptr);
    // An empty vector may give a null pointer, which memcpy does not allow even for zero bytes.
    // The caller's buffer is written only after all n bytes have arrived, so a failed read leaves
    // it unchanged.
    if (n > 0) {
        std::memcpy(buffer, scratch->data(), n);
    }
    return n;
}

uint32_t TCPTransporter::available()
{
    require_open();
    error_code ec;
    const std::size_t count = shared_->socket.available(ec);
    if (ec) {
        throw TransportException(ec.message());
    }
    return static_cast<uint32_t>(count);
}

void TCPTransporter::close()
{
    // Makes repeated calls harmless: the destructor after a failed connect finds the socket closed
    // and does not need the worker.
    if (!isOpen()) {
        return;
    }
    auto shared = shared_;
    run_on_worker([shared] {
        error_code ignored;
        shared->socket.cancel(ignored);
        // Shutting down a socket that never connected reports an error; it is ignored so that the
        // close still follows.
        shared->socket.shutdown(tcp::socket::shutdown_both, ignored);
        shared->socket.close(ignored);
    });
}

void TCPTransporter::reset()
{
    auto shared = shared_;
    ConnectionsService* service = &service_;
    run_on_worker([shared, service] { reset_on_worker(*shared, *service); });
}

bool TCPTransporter::isOpen() const { return shared_->socket.is_open(); }

int TCPTransporter::state() const
{
    std::lock_guard<std::recursive_mutex> lock(shared_->state_lock);
    // The worker changes this word when a send ends, so reading it needs the lock.
    return shared_->state_word;
}

error_code TCPTransporter::lastError() const
{
    std::lock_guard<std::recursive_mutex> lock(shared_->error_lock);
    // Keeps returning the latest asynchronous send failure even after later sends succeed;
    // blocking operations report by exception and do not set it.
    return shared_->last_error;
}

tcp::socket::native_handle_type TCPTransporter::nativeHandle() { return shared_->socket.native_handle(); }
