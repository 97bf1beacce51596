#include "transport/connections_service.h"

#include <exception>

#include "common/thread.h"
#include "logger/logger.h"

// Runs the io context until it is stopped; the stop flag of the thread is not consulted
// because stopping the context is what ends the run.
class ConnectionsService::Worker final : public Thread {
public:
    explicit Worker(boost::asio::io_context& io_context) : io_context_(io_context) {}
    ~Worker() { join(); }

    bool start() { return launch(); }

private:
    void execute() override
    {
        for (;;) {
            try {
                io_context_.run();
                return;
            } catch (const std::exception& e) {
                // A completion that throws must not take the whole pool down with it.
                KR_LOG(KR_LOG_ERROR, "Network worker caught an exception: %s", e.what());
            } catch (...) {
                KR_LOG(KR_LOG_ERROR, "Network worker caught an unknown exception");
            }
        }
    }

    boost::asio::io_context& io_context_;
};

ConnectionsService::ConnectionsService(uint8_t thread_count)
    : work_guard_(boost::asio::make_work_guard(io_context_))
{
    workers_.reserve(thread_count);
    for (uint8_t i = 0; i < thread_count; ++i) {
        workers_.push_back(std::make_unique<Worker>(io_context_));
        if (!workers_.back()->start())
            KR_LOG(KR_LOG_ERROR, "Cannot start network worker thread %u", static_cast<unsigned>(i));
    }
}

ConnectionsService::~ConnectionsService()
{
    io_context_.stop();
    workers_.clear();
}

void ConnectionsService::Reset()
{
    io_context_.restart();
}

ConnectionsService& ConnectionsService::processInstance()
{
    static ConnectionsService instance(1);
    return instance;
}
