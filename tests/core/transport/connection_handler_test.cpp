#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "transport/connection_handler.h"

namespace {

ConnectionError errorWithValue(int value)
{
    ConnectionError error;
    error.value = value;
    return error;
}

TEST(ConnectionHandler, RunExecutesOneQueuedEventPerCallAndNeverWaits)
{
    ConnectionHandler handler;
    int received = 0;
    handler.setOnReceiveFunction([&] { ++received; });

    handler.Run();
    EXPECT_EQ(received, 0);

    handler.postOnReceiveFunction();
    handler.postOnReceiveFunction();
    handler.Run();
    EXPECT_EQ(received, 1);
    handler.Run();
    EXPECT_EQ(received, 2);
    handler.Run();
    EXPECT_EQ(received, 2);
}

TEST(ConnectionHandler, EventsOfDifferentKindsRunInPostingOrder)
{
    ConnectionHandler handler;
    std::vector<std::string> order;
    handler.setOnErrorFunction([&](const ConnectionError& e) { order.push_back("error " + std::to_string(e.value)); });
    handler.setOnLogFunction([&](const std::string& text) { order.push_back("log " + text); });
    handler.setOnConnectionFunction([&] { order.push_back("connection"); });

    handler.postOnErrorFunction(errorWithValue(1));
    handler.postOnErrorFunction(errorWithValue(2));
    handler.postOnLogFunction("three");
    handler.postOnConnectionFunction();
    for (int i = 0; i < 5; ++i)
        handler.Run();

    EXPECT_EQ(order, (std::vector<std::string>{"error 1", "error 2", "log three", "connection"}));
}

TEST(ConnectionHandler, PostsToEmptySlotsQueueNothing)
{
    ConnectionHandler handler;
    int ran = 0;
    handler.setOnReceiveFunction([&] { ++ran; });

    // Send and disconnect have no setter; the other slots are simply unset here.
    handler.postOnSendFunction(10);
    handler.postOnDisconnectFunction();
    handler.postOnConnectionFunction();
    handler.postOnErrorFunction(errorWithValue(5));
    handler.postOnLogFunction("dropped");
    handler.postOnReceiveFunction();

    handler.Run();  // the receive event is the first in the queue
    EXPECT_EQ(ran, 1);
}

TEST(ConnectionHandler, QueuedEventKeepsTheCallableAndArgumentOfItsPost)
{
    ConnectionHandler handler;
    std::vector<std::string> seen;
    handler.setOnLogFunction([&](const std::string& text) { seen.push_back("old " + text); });
    std::string text = "first";
    handler.postOnLogFunction(text);
    text = "changed";
    handler.setOnLogFunction([&](const std::string& t) { seen.push_back("new " + t); });
    handler.postOnLogFunction("second");

    handler.Run();
    handler.Run();
    EXPECT_EQ(seen, (std::vector<std::string>{"old first", "new second"}));
}

TEST(ConnectionHandler, DestructionDiscardsQueuedEventsWithoutRunningThem)
{
    auto alive = std::make_shared<int>(0);
    bool ran = false;
    {
        ConnectionHandler handler;
        handler.setOnReceiveFunction([&ran, alive] { ran = true; });
        handler.postOnReceiveFunction();
        handler.setOnReceiveFunction(nullptr);
        EXPECT_EQ(alive.use_count(), 2);  // the queued copy still holds it
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(ConnectionHandler, CallbackExceptionReachesTheOwner)
{
    ConnectionHandler handler;
    handler.setOnConnectionFunction([] { throw std::runtime_error("session failed"); });
    handler.postOnConnectionFunction();
    EXPECT_THROW(handler.Run(), std::runtime_error);
    EXPECT_NO_THROW(handler.Run());
}

// Several network threads post while the owner runs: every event runs on the owner's thread,
// one at a time, and the events of each poster keep their order.
TEST(ConnectionHandlerThreading, PostsFromWorkersRunOneAtATimeOnTheOwnerThread)
{
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 2000;
    ConnectionHandler handler;
    const auto owner = std::this_thread::get_id();
    std::atomic<bool> inside{false};
    bool overlapped = false;
    bool off_owner = false;
    std::vector<int> next_expected(kPosters, 0);
    bool out_of_order = false;
    int ran = 0;
    handler.setOnErrorFunction([&](const ConnectionError& error) {
        overlapped |= inside.exchange(true);
        off_owner |= std::this_thread::get_id() != owner;
        const int poster = error.operation;
        out_of_order |= error.value != next_expected[poster]++;
        ++ran;
        inside = false;
    });

    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&handler, p] {
            for (int i = 0; i < kPerPoster; ++i) {
                ConnectionError error;
                error.value = i;
                error.operation = p;
                handler.postOnErrorFunction(error);
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ran < kPosters * kPerPoster && std::chrono::steady_clock::now() < deadline)
        handler.Run();
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_EQ(ran, kPosters * kPerPoster);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(off_owner);
    EXPECT_FALSE(out_of_order);
}

}  // namespace
