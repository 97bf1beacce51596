/*
 * Follows an analytics event from its category and action numbers to the HTTP request, one layer
 * at a time. GAService turns the numbers into texts and posts them to a message pool,
 * GoogleAnalyticsAPI encodes such texts as a form and sends it, and GAServiceThread does both
 * behind an initialize and uninitialize pair. A local ServicePeer plays the collector and hands
 * over the requests it received one by one. Log lines are checked through LogCapture, which is
 * flushed before lines are counted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "environment_system/environment_system.h"
#include "ga/ga_service.h"
#include "ga/google_analytics_api.h"
#include "log_capture.h"
#include "service_peer.h"

namespace {

// The events a GAService posted into its pool, as "category/action".
std::vector<std::string> posted_events(ThreadMessagePool& pool)
{
    std::vector<std::string> events;
    for (ThreadMessageIterator message(pool); message.valid(); message.next()) {
        // The cast below is valid only for this message type, so others are skipped first.
        if (message.current()->type() != GA_MESSAGE_EVENT)
            continue;
        const auto* event = static_cast<const GAEventMessage*>(message.current());
        events.push_back(std::string(event->category) + "/" + event->action);
    }
    return events;
}

TEST(GAServiceEvent, PostsOnlyValidEventsWithTheirTexts)
{
    // With both texts null, the event must vanish without a trace, as happens for category 0 even
    // with action 99.
    struct Case {
        int32_t category, action;
        const char* posted;     // or null
        const char* log_line;   // or null
    };
    // The rows sit on the edges: category 39 and action 13 are accepted, 40 and 14 are refused,
    // and so are negative numbers.
    const Case cases[] = {
        {4, 0, "StartPlay/Open", nullptr},
        {39, 13, "ShowSubscriptionChangeByHotkey/ClickChangeSubscription", nullptr},
        {20, 8, "ErrorPlayerRemoteHostNotResponding/ClickSayErrorBtn", nullptr},
        {0, 5, nullptr, nullptr},
        {0, 99, nullptr, nullptr},
        {40, 0, nullptr, "GA: invalid event arguments [40, 0]"},
        {4, 14, nullptr, "GA: invalid event arguments [4, 14]"},
        {-1, 0, nullptr, "GA: invalid event arguments [-1, 0]"},
        {3, -2, nullptr, "GA: invalid event arguments [3, -2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.category) + "," + std::to_string(c.action));
        LogCapture log;
        // A new pool for each case keeps the events of one row out of the next.
        ThreadMessagePool pool(MessageThread::kPoolCapacity);
        GAService service(pool);
        service.Event(c.category, c.action);
        const std::vector<std::string> events = posted_events(pool);
        if (c.posted) {
            EXPECT_EQ(events, std::vector<std::string>{c.posted});
        } else {
            EXPECT_TRUE(events.empty());
        }
        log.flush();
        if (c.log_line) {
            EXPECT_EQ(log.matching(c.log_line).size(), 1u);
        } else {
            // Looks for the bare prefix, so an unexpected message with any other wording is caught
            // too.
            EXPECT_TRUE(log.matching("GA:").empty());
        }
    }
}

TEST(GoogleAnalyticsApi, PostsTheEventHitAsAForm)
{
    ServicePeer collector;
    GoogleAnalyticsAPI api(collector.url("/collect"));
    ASSERT_TRUE(api.initialize("T", "C"));
    EXPECT_TRUE(api.sendEvent("StartPlay", "Open"));
    const auto hit = collector.next_request();
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->method, "POST");
    EXPECT_EQ(hit->target, "/collect");
    EXPECT_EQ(hit->content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(hit->accept, "image/webp,image/*,*/*;q=0.8");
    // Compares the whole body, so the order of the parameters is fixed as well.
    EXPECT_EQ(hit->body, "v=1&t=event&tid=T&cid=C&ec=StartPlay&ea=Open");
}

TEST(GoogleAnalyticsApi, LaunchIdsCannotAddParameters)
{
    ServicePeer collector;
    GoogleAnalyticsAPI api(collector.url("/collect"));
    api.initialize("UA-1234-5", "1f2e.77&ec=Forged");
    // The & and = inside the client id become %26 and %3D, so the collector sees one long cid and
    // no second ec. Only the body is built here; nothing is sent.
    EXPECT_EQ(api.event_body("ShowQueue", "Close"),
              "v=1&t=event&tid=UA-1234-5&cid=1f2e.77%26ec%3DForged&ec=ShowQueue&ea=Close");
}

TEST(GoogleAnalyticsApi, TwoTimeOutsMakeLaterEventsFailAtOnce)
{
    ServicePeer collector;
    LogCapture log;
    GoogleAnalyticsAPI api(collector.url("/api/stall1500/collect"), RestAPI::Timeouts{1000, 300});
    api.initialize("T", "C");
    EXPECT_FALSE(api.sendEvent("StartPlay", "Open"));
    EXPECT_FALSE(api.sendEvent("StartPlay", "Close"));
    // Both timed-out requests are taken off the peer here, so the later check that nothing arrives
    // can only concern the third event.
    ASSERT_TRUE(collector.next_request());
    ASSERT_TRUE(collector.next_request());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(api.sendEvent("StartPlay", "AltEnter"));
    // No network: far below one transfer time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(250));
    EXPECT_FALSE(collector.next_request(std::chrono::milliseconds(300)));
    log.flush();
    // The third event is logged like the others, with 404 although no request was made for it.
    EXPECT_EQ(log.matching("GA: event send FAILED [response: 404]").size(), 3u);
}

class AnalyticsThread : public ::testing::Test {
protected:
    // Belongs to the fixture, so it outlives the analytics threads created inside the test bodies.
    ServicePeer collector;
};

TEST_F(AnalyticsThread, SendsOnlyBetweenInitialisationAndUninitialisation)
{
    LogCapture log;
    {
        GAServiceThread analytics(collector.url("/collect"));
        analytics.Event(GAEC_START_PLAY, GAEA_OPEN);  // before the initialisation: dropped
        analytics.initialize("T", "C");
        analytics.Event(GAEC_START_CLIENT, GAEA_OPEN);
        analytics.Event(GAEC_VIRTUAL_MOUSE, GAEA_CLOSE);
        // Called right after two events, which must both still reach the collector: stopping does
        // not discard what was queued before it.
        analytics.uninitialize();
        analytics.initialize("T", "C");  // finds no usable client any more
        analytics.Event(GAEC_SHOW_LETS_GO, GAEA_OPEN);

        const auto first = collector.next_request();
        ASSERT_TRUE(first);
        // That StartClient comes first also proves that the StartPlay event from before the
        // initialisation was dropped and not merely delayed.
        EXPECT_EQ(first->body, "v=1&t=event&tid=T&cid=C&ec=StartClient&ea=Open");
        const auto second = collector.next_request();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->body, "v=1&t=event&tid=T&cid=C&ec=VirtualMouse&ea=Close");
        EXPECT_TRUE(log.wait_for("GA: uninitalization."));
        EXPECT_FALSE(collector.next_request(std::chrono::milliseconds(300)));
    }
    log.flush();
    // Counted after the thread has been destroyed at the end of the scope. Exactly one line shows
    // that the second initialize did not set up a client again.
    EXPECT_EQ(log.matching("GA: initalization with [tid:T] [cid:C]").size(), 1u);
    EXPECT_EQ(log.matching("GA: collection address [" + collector.url("/collect") + "]").size(), 1u);
}

// A collector that takes the hit and never answers: stopping the thread (the Player's end, on
// the player thread) cuts the send short instead of waiting for the transfer's 10 s.
TEST_F(AnalyticsThread, StopCutsASendTheCollectorNeverAnswers)
{
    // Held by pointer so that reset() runs the destructor at a chosen moment and its duration can
    // be measured.
    auto analytics = std::make_unique<GAServiceThread>(collector.url("/api/silent/collect"));
    analytics->initialize("T", "C");
    analytics->Event(GAEC_START_CLIENT, GAEA_OPEN);
    // The request must have arrived before the clock starts; otherwise the stop might find no send
    // to cut short.
    ASSERT_TRUE(collector.next_request()) << "the send is in flight";
    const auto before = std::chrono::steady_clock::now();
    analytics.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300);
}

}  // namespace
