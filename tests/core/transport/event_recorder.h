#pragma once
// Test owners of connections: a handler whose callbacks record the events they run, and
// resolvers that answer with fixed addresses instead of asking DNS.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "poll_until.h"
#include "transport/connection_handler.h"
#include "transport/endpoint_resolver.h"

enum class EventKind { kConnection, kReceive, kError, kLog };

struct RecordedEvent {
    EventKind kind;
    ConnectionError error;  // kError
    std::string text;       // kLog
};

// Owns a ConnectionHandler and records every event that Run executes. Built, pumped and read
// on one thread, the owner's.
class EventRecorder {
public:
    EventRecorder() : handler(std::make_shared<ConnectionHandler>()), owner_(std::this_thread::get_id())
    {
        handler->setOnConnectionFunction([this] { record({EventKind::kConnection, {}, {}}); });
        handler->setOnReceiveFunction([this] { record({EventKind::kReceive, {}, {}}); });
        handler->setOnErrorFunction([this](const ConnectionError& error) { record({EventKind::kError, error, {}}); });
        handler->setOnLogFunction([this](const std::string& text) { record({EventKind::kLog, {}, text}); });
    }

    // Runs queued events until the condition holds; false after the time-out.
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        return kr_test::poll_until(condition, [this] { handler->Run(); }, timeout, std::chrono::microseconds(200));
    }

    bool pumpUntilCount(EventKind kind, std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        return pumpUntil([&] { return count(kind) >= n; }, timeout);
    }

    // Runs whatever arrives during the period.
    void pumpFor(std::chrono::milliseconds period)
    {
        pumpUntil([] { return false; }, period);
    }

    std::size_t count(EventKind kind) const
    {
        std::size_t n = 0;
        for (const RecordedEvent& event : events)
            n += event.kind == kind;
        return n;
    }

    const RecordedEvent* first(EventKind kind) const
    {
        for (const RecordedEvent& event : events)
            if (event.kind == kind)
                return &event;
        return nullptr;
    }

    std::shared_ptr<ConnectionHandler> handler;
    std::vector<RecordedEvent> events;
    bool ran_off_owner_thread = false;

private:
    void record(RecordedEvent event)
    {
        ran_off_owner_thread |= std::this_thread::get_id() != owner_;
        events.push_back(std::move(event));
    }

    std::thread::id owner_;
};

// Answers every lookup with the same addresses, asynchronously on the io context.
class FixedResolver final : public EndpointResolver {
public:
    FixedResolver(boost::asio::io_context& io_context, std::vector<std::string> addresses)
        : io_context_(io_context)
    {
        for (const std::string& address : addresses)
            addresses_.push_back(boost::asio::ip::make_address(address));
    }

    void AsyncResolve(const std::string&, Completion completion) override
    {
        boost::asio::post(io_context_, [completion = std::move(completion), addresses = addresses_] {
            completion({}, addresses);
        });
    }
    void Cancel() override {}

private:
    boost::asio::io_context& io_context_;
    Addresses addresses_;
};

// Never answers until cancelled: keeps a connection in CONNECTING.
class HeldResolver final : public EndpointResolver {
public:
    HeldResolver(boost::asio::io_context& io_context, std::shared_ptr<std::atomic<int>> lookups)
        : io_context_(io_context), lookups_(std::move(lookups))
    {
    }

    void AsyncResolve(const std::string&, Completion completion) override
    {
        ++*lookups_;
        held_.push_back(std::move(completion));
    }
    void Cancel() override
    {
        for (Completion& completion : held_)
            boost::asio::post(io_context_, [completion = std::move(completion)] {
                completion(boost::asio::error::operation_aborted, {});
            });
        held_.clear();
    }

private:
    boost::asio::io_context& io_context_;
    std::shared_ptr<std::atomic<int>> lookups_;
    std::vector<Completion> held_;
};
