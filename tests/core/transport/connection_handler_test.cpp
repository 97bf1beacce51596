/*
 * Checks ConnectionHandler as an event queue between the threads that post and the one owner that
 * calls Run. Each test installs callbacks, posts events and then drives Run itself, so the number
 * of Run calls decides how many callbacks execute. The single-threaded tests fix what a queued
 * event holds, what is dropped and what happens on an exception or destruction. The last one posts
 * from several threads at once and polls Run on the test thread until all events have run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "event_recorder.h"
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

    // Nothing is queued and no other thread could post, so a Run that waited for an event would
    // hang the test here.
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
    EventRecorder owner;
    ConnectionHandler& handler = *owner.handler;
    handler.postOnErrorFunction(errorWithValue(1));
    handler.postOnErrorFunction(errorWithValue(2));
    handler.postOnLogFunction("three");
    handler.postOnConnectionFunction();
    // Five calls for four events: the fifth finds the queue empty and must add nothing to the
    // count below.
    for (int i = 0; i < 5; ++i)
        handler.Run();

    // Stops the test before the indexing below could run past the end of the recorded events.
    ASSERT_EQ(owner.events.size(), 4u);
    const EventKind kinds[] = {EventKind::kError, EventKind::kError, EventKind::kLog, EventKind::kConnection};
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(owner.events[i].kind, kinds[i]) << i;
    EXPECT_EQ(owner.events[0].error.value, 1);
    EXPECT_EQ(owner.events[1].error.value, 2);
    EXPECT_EQ(owner.events[2].text, "three");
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
    // A slot looked up only at Run would give "new first", and a text held by reference would give
    // "old changed".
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
        // Empties the slot, which releases its copy of the lambda. The two references left are the
        // local pointer and the one captured in the queued event.
        handler.setOnReceiveFunction(nullptr);
        EXPECT_EQ(alive.use_count(), 2);  // the queued copy still holds it
    }
    EXPECT_FALSE(ran);
    // Back to one reference: the handler's destructor destroyed the queued callable along with its
    // captures.
    EXPECT_EQ(alive.use_count(), 1);
}

TEST(ConnectionHandler, CallbackExceptionReachesTheOwner)
{
    ConnectionHandler handler;
    handler.setOnConnectionFunction([] { throw std::runtime_error("session failed"); });
    handler.postOnConnectionFunction();
    EXPECT_THROW(handler.Run(), std::runtime_error);
    // The event that threw has already left the queue; were it still there, this call would throw
    // again.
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
    // exchange returns the previous value, so a callback that starts while another is still inside
    // sees true and records the overlap.
    std::atomic<bool> inside{false};
    bool overlapped = false;
    bool off_owner = false;
    // One counter per poster. An error carries its poster's index in operation and its sequence
    // number in value, so order is checked within each poster and not between posters.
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
    // Drains while the posters are still running, up to 4 * 2000 = 8000 events. If an event were
    // lost, the time-out ends the loop and the count below reports it.
    kr_test::poll_until([&] { return ran >= kPosters * kPerPoster; }, [&] { handler.Run(); }, std::chrono::seconds(20),
                        std::chrono::microseconds(0));
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_EQ(ran, kPosters * kPerPoster);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(off_owner);
    EXPECT_FALSE(out_of_order);
}

}  // namespace
