#pragma once
// The pool of network worker threads on which every socket operation of the connections
// completes.

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

class ConnectionsService {
public:
    // Starts the worker threads at once; they run until destruction.
    explicit ConnectionsService(uint8_t thread_count);
    // Stops the io context (pending operations are abandoned) and joins every worker.
    // Connections made on the context must be destroyed before.
    ~ConnectionsService();
    ConnectionsService(const ConnectionsService&) = delete;
    ConnectionsService& operator=(const ConnectionsService&) = delete;

    // Sockets, resolvers and timers of the connections live on this context.
    boost::asio::io_context& ioContext() { return io_context_; }

    // Any thread: lets a context that ran out of work run again.
    void Reset();

    // The process-wide pool with one worker, created on first use and destroyed at exit;
    // only the speed-test transport uses it.
    static ConnectionsService& processInstance();

private:
    class Worker;

    boost::asio::io_context io_context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard_;
    std::vector<std::unique_ptr<Worker>> workers_;
};
