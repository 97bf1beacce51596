#pragma once
// Analytics events of the Player. GAService is what the player thread calls: each call only
// posts into the analytics thread's pool, so the caller never waits for the network.
// GAServiceThread ("Google analitics") sends the queued events one POST at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "ga/abstract_ga_service.h"
#include "ga/ga_events.h"
#include "thread_messaging/thread_message.h"

enum GAMessageId : int32_t {
    GA_MESSAGE_INITIALIZE = 0,
    GA_MESSAGE_UNINITIALIZE = 1,
    GA_MESSAGE_EVENT = 2,
};

struct GAInitializeMessage final : ThreadMessage<GAInitializeMessage> {
    GAInitializeMessage(std::string property, std::string client)
        : ThreadMessage(GA_MESSAGE_INITIALIZE), property_id(std::move(property)), client_id(std::move(client))
    {
    }
    std::string property_id;
    std::string client_id;
};

struct GAUninitializeMessage final : ThreadMessage<GAUninitializeMessage> {
    GAUninitializeMessage() : ThreadMessage(GA_MESSAGE_UNINITIALIZE) {}
};

struct GAEventMessage final : ThreadMessage<GAEventMessage> {
    GAEventMessage(const char* category_text, const char* action_text)
        : ThreadMessage(GA_MESSAGE_EVENT), category(category_text), action(action_text)
    {
    }
    // The fixed texts of ga_events.h, which live for the process.
    const char* category;
    const char* action;
};

class GAService : public AbstractGAService {
public:
    explicit GAService(ThreadMessagePool& queue) : queue_(queue) {}
    GAService(const GAService&) = delete;
    GAService& operator=(const GAService&) = delete;

    // Player thread (any thread may post).
    void initialize(const std::string& property_id, const std::string& client_id) override;
    // Events that reach the analytics thread after this are dropped for good.
    void uninitialize() override;
    // Category 0 sends nothing; numbers outside the tables are logged and dropped.
    void Event(int32_t category, int32_t action) override;

private:
    ThreadMessagePool& queue_;
};

class GoogleAnalyticsAPI;

class GAServiceThread final : public MessageThread, public GAService {
public:
    static constexpr const char* kThreadName = "Google analitics";
    static constexpr uint32_t kPollMs = 10;

    // Starts the thread, which sends to the collector at this address (the owner reads it from
    // its settings).
    explicit GAServiceThread(std::string collector_address);
    // Stops the thread; events still queued are not sent.
    ~GAServiceThread();

private:
    void execute() override;

    const std::string collector_address_;
};
