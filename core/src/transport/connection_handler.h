#pragma once
// Hands connection events from the network worker threads to the thread that owns the
// connection. Workers only queue; the owner runs the queued events one at a time with Run, so
// no callback ever needs a lock against the network threads.

#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "transport/connection_types.h"

class ConnectionHandler {
public:
    using VoidFunction = std::function<void()>;
    using SendFunction = std::function<void(unsigned)>;
    using ErrorFunction = std::function<void(const ConnectionError&)>;
    using LogFunction = std::function<void(const std::string&)>;

    ConnectionHandler() = default;
    ConnectionHandler(const ConnectionHandler&) = delete;
    ConnectionHandler& operator=(const ConnectionHandler&) = delete;
    // Queued events are discarded without running.
    ~ConnectionHandler() = default;

    // Any thread. Replace the callable of a slot; events queued before keep the old one.
    // The disconnect and send slots have no setter: their events are never queued.
    void setOnConnectionFunction(VoidFunction function);
    void setOnErrorFunction(ErrorFunction function);
    void setOnLogFunction(LogFunction function);
    void setOnReceiveFunction(VoidFunction function);

    // Network worker threads (any thread). Each queues the slot's callable bound to a copy of
    // the argument, or nothing when the slot is empty. A failure to queue is logged and
    // swallowed: the posting connection never learns of it.
    void postOnConnectionFunction();
    void postOnDisconnectFunction();
    void postOnSendFunction(unsigned bytes);
    void postOnReceiveFunction();
    void postOnErrorFunction(const ConnectionError& error);
    void postOnLogFunction(const std::string& text);

    // The owner's thread. Runs the oldest queued event, if any, and returns; never blocks
    // waiting for one. An exception thrown by the callback reaches the caller.
    void Run();

private:
    template <typename Slot, typename... Arguments>
    void post(const Slot& slot, const Arguments&... arguments);

    std::mutex mutex_;  // guards the slots and the queue
    VoidFunction on_connection_;
    VoidFunction on_disconnect_;
    SendFunction on_send_;
    VoidFunction on_receive_;
    ErrorFunction on_error_;
    LogFunction on_log_;
    std::deque<std::function<void()>> events_;
};
