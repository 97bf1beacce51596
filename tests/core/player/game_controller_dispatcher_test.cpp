// The game-controller dispatcher on a recording link and a recording host, without a Player:
// what each of the controller's messages asks of the Player, the remaining-time rule, the
// addresses it may open, the refused report of a broken input stream, the reconnect thread and
// the log forwarding.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <stdexcept>
#include <system_error>

#include "log_capture.h"
#include "network.pb.h"
#include "network.server-client.pb.h"
#include "player/behavior_exception.h"
#include "player/dispatchers/game_controller_dispatcher.h"
#include "player/player_messages.h"
#include "player/player_message_id.h"
#include "poll_until.h"
#include "received_message.h"
#include "recording_host.h"

namespace protocol = jx::network::protocol;
namespace sc = jx::network::protocol::sc;

namespace {

using Kind = HostCall::Kind;

// A critical session error as the host sees it: the title is the code's name where the GUI
// supplies it (there is no GUI here), empty where the error carries the server's message.
HostCall session_end(PlayerError code, bool gui_title = true)
{
    // The title depends on the route to the error: SC_DEMO_PLAY_END and a finished trial in a demo
    // run both raise PlayerErrorDemoPlayEnd, but the first is expected with an empty title and the
    // second with the code's name.
    return {Kind::RaiseBehaviorException, gui_title ? playerErrorToString(code) : "", code, true};
}

// Runs the dispatcher directly on two recorders. host_ and link_ are declared before dispatcher_,
// so they are destroyed after it, which matters because its end joins reconnect threads that still
// call the host. The optional lets a test end the dispatcher early with reset() and then check
// what those threads did.
class GameControllerDispatcherTest : public ::testing::Test {
protected:
    // The host calls the message leads to.
    std::vector<HostCall> dispatch(uint32_t type, const google::protobuf::MessageLite* body = nullptr)
    {
        // The host keeps its calls across the whole test, so only those past the old count are
        // returned. A call made meanwhile by a reconnect thread lands in the same slice, so a test
        // with such a thread has to filter by kind.
        const size_t before = host_.calls().size();
        dispatcher_->Dispatch(received_message(type, body));
        const std::vector<HostCall> calls = host_.calls();
        return std::vector<HostCall>(calls.begin() + static_cast<long>(before), calls.end());
    }

    RecordingHost host_;
    RecordingLink link_;
    std::optional<GameControllerDispatcher> dispatcher_{std::in_place, &host_, &link_, "GC"};
};

sc::Play play_on(int32_t control_port, int32_t video_port)
{
    sc::Play play;
    play.set_control_port(control_port);
    play.set_video_port(video_port);
    play.set_audio_port(1);
    play.set_log_port(2);
    play.set_control_token(3);
    play.set_video_token(4);
    play.set_audio_token(5);
    play.set_log_token(6);
    return play;
}

// Sends the messages one by one through a single dispatcher and splits the effect in two: calls
// made on the host during Dispatch, and ids of messages posted for the player thread. Both are
// compared for each row, so an effect that moves from one route to the other fails the test.
TEST_F(GameControllerDispatcherTest, EachMessageAsksThePlayerForItsEffect)
{
    sc::LeftDemoTime demo_time;
    demo_time.set_count_seconds(90);
    sc::LeftGameTime beyond_32_bits;
    // 2^32 + 5 does not fit the 32-bit seconds of the host call; its low 32 bits are 5, the value
    // the SC_LEFT_GAME_TIME row expects.
    beyond_32_bits.set_count_seconds((int64_t{1} << 32) + 5);
    const sc::Play play = play_on(7001, 7002);
    sc::SubscriptionExpired with_payment;
    with_payment.set_has_payment(true);
    sc::SubscriptionExpired without_payment;
    without_payment.set_has_payment(false);

    struct Case {
        uint32_t type;
        const google::protobuf::MessageLite* body;
        std::vector<HostCall> calls;
        std::vector<uint32_t> posted;
    };
    // The flag of DisconnectServices separates the cases: SC_DISCONNECT_STREAMS passes false and
    // then shows the closing screen, while a failed payment or an expired subscription without
    // payment passes true. With has_payment set, the expiry leads to the notice alone and no
    // disconnect is asked for.
    const Case cases[] = {
        {protocol::M_TOKEN_ACCEPTED, nullptr, {}, {}},
        {protocol::M_KEEP_ALIVE, nullptr, {}, {}},
        {protocol::SC_CHANGE_CLIENT, nullptr,
         {session_end(PlayerErrorDuplicateClient)}, {}},
        {protocol::SC_INACTIVE_TIMEOUT, nullptr,
         {session_end(PlayerErrorSessionTimeout)}, {}},
        {protocol::SC_DEMO_PLAY_END, nullptr,
         {session_end(PlayerErrorDemoPlayEnd, false)}, {}},
        {protocol::SC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, nullptr,
         {session_end(PlayerErrorSubscriptionPartOfDayExpired, false)}, {}},
        {protocol::SC_EXIT_GAME, nullptr, {}, {PLAYERMSG_EXIT_GAME}},
        {protocol::SC_ASSESSMENT_ACCEPTED, nullptr, {{Kind::RatingDone}}, {}},
        {protocol::SC_LEFT_DEMO_TIME, &demo_time, {{Kind::TimeLeft, {}, 90}}, {}},
        {protocol::SC_LEFT_GAME_TIME, &beyond_32_bits, {{Kind::TimeLeft, {}, 5}}, {}},
        {protocol::SC_DISCONNECT_STREAMS, nullptr, {{Kind::DisconnectServices, {}, false}, {Kind::ShowClosing}}, {}},
        {protocol::SC_RECONNECT_STREAMS, &play, {{Kind::ReconnectStreams, {}, 7001, false, "7002"}}, {}},
        {protocol::SC_TRIAL_TIME_FINISHED, nullptr,
         {{Kind::ServiceNotice, "jx.network.protocol.sc.TrialTimeFinish", protocol::SC_TRIAL_TIME_FINISHED}}, {}},
        {protocol::SC_TRIAL_GAME_CONTINUE, nullptr, {}, {PLAYERMSG_TRIAL_GAME_CONTINUE}},
        {protocol::SC_TRIAL_GAME_EXIT, nullptr, {}, {PLAYERMSG_TRIAL_GAME_EXIT}},
        {protocol::SC_EXTEND_SUBSCRIPTION_SUCCESS, nullptr, {}, {PLAYERMSG_EXTEND_SUBSCRIPTION_SUCCESS}},
        {protocol::SC_EXTEND_SUBSCRIPTION_PROCESSING, nullptr, {}, {PLAYERMSG_EXTEND_SUBSCRIPTION_PROCESSING}},
        {protocol::SC_EXTEND_SUBSCRIPTION_ERROR, nullptr, {}, {PLAYERMSG_EXTEND_SUBSCRIPTION_ERROR}},
        {protocol::SC_GAME_PLAY_END, nullptr,
         {{Kind::ServiceNotice, "jx.network.protocol.sc.GamePlayEnd", protocol::SC_GAME_PLAY_END}}, {}},
        {protocol::SC_GAME_DISABLE_TIMER, nullptr,
         {{Kind::ShowRemainingTime, {}, false}, {Kind::TimerEnabled, {}, false}}, {}},
        {protocol::SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED, nullptr,
         {{Kind::ServiceNotice, "jx.network.protocol.sc.SubscriptionLimitTimeExpired",
           protocol::SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED}},
         {}},
        {protocol::SC_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL, nullptr, {},
         {PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_SUCCESSFUL}},
        {protocol::SC_SUBSCRIPTION_LIMIT_PAYMENT_FAILED, nullptr, {}, {PLAYERMSG_SUBSCRIPTION_LIMIT_PAYMENT_FAILED}},
        {protocol::SC_SUBSCRIPTION_EXPIRED, &with_payment,
         {{Kind::ServiceNotice, "jx.network.protocol.sc.SubscriptionExpired", protocol::SC_SUBSCRIPTION_EXPIRED}}, {}},
        {protocol::SC_SUBSCRIPTION_EXPIRED, &without_payment,
         {{Kind::ServiceNotice, "jx.network.protocol.sc.SubscriptionExpired", protocol::SC_SUBSCRIPTION_EXPIRED},
          {Kind::DisconnectServices, {}, true}},
         {}},
        {protocol::SC_SUBSCRIPTION_PAYMENT_SUCCESSFUL, nullptr, {}, {PLAYERMSG_SUBSCRIPTION_PAYMENT_SUCCESSFUL}},
        {protocol::SC_SUBSCRIPTION_PAYMENT_FAILED, nullptr, {{Kind::DisconnectServices, {}, true}},
         {PLAYERMSG_SUBSCRIPTION_PAYMENT_FAILED}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(dispatch(c.type, c.body), c.calls);
        EXPECT_EQ(host_.drainPosted(), c.posted);
    }
    // A type the dispatcher refuses is answered with M_UNSUPPORTED on the link, so an empty link
    // shows that the types in the table were recognised and that none of them gets a reply.
    EXPECT_TRUE(link_.sent.empty());
}

// The same message gives a service notice in the table above. With run_demo_ set the expected
// vector has one entry, so the notice must be gone as well as the error raised.
TEST_F(GameControllerDispatcherTest, TheDemoLaunchEndsTheSessionWhenTheTrialEnds)
{
    host_.run_demo_ = true;
    EXPECT_EQ(dispatch(protocol::SC_TRIAL_TIME_FINISHED), std::vector<HostCall>{session_end(PlayerErrorDemoPlayEnd)});
}

// The session errors carry the texts the service's error list names them by.
TEST_F(GameControllerDispatcherTest, SessionEndsCarryTheirNamedTexts)
{
    const struct {
        uint32_t type;
        bool run_demo;
        const char* text;
    } cases[] = {
        {protocol::SC_SUBSCRIPTION_PART_OF_DAY_EXPIRED, false, "GC: Subscription Part Of Day End"},
        {protocol::SC_TRIAL_TIME_FINISHED, true, "trial time expired"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        host_.run_demo_ = c.run_demo;
        dispatch(c.type);
        // The list grows over the rows, so back() is the description of the error just raised. The
        // assertion comes first because back() on an empty vector is undefined behaviour.
        ASSERT_FALSE(host_.raisedDescriptions().empty());
        EXPECT_EQ(host_.raisedDescriptions().back(), c.text);
    }
}

// Follows the opening exchange: the controller's acceptance drops the game-server link, and two
// frames go out, capabilities first and the token second. The frames are inspected after both
// messages were handled, so the test fixes their order and content, not which message triggers
// which.
TEST_F(GameControllerDispatcherTest, AcceptanceClosesTheGameServerLinkThenTheTokenFollowsTheCapabilities)
{
    dispatcher_->SetToken(987654);
    LogCapture capture;
    EXPECT_EQ(dispatch(protocol::M_ACCEPT), (std::vector<HostCall>{{Kind::DisconnectLink, "GAME_SERVER_CONNECTION"}}));
    protocol::Capabilities theirs;
    theirs.add_capabilities("UDP_INPUTS");
    EXPECT_TRUE(dispatch(protocol::M_CAPABILITIES, &theirs).empty());

    ASSERT_EQ(link_.sent.size(), 2u);
    EXPECT_EQ(link_.sent[0].type, protocol::M_CAPABILITIES);
    EXPECT_EQ(link_.sent[0].body, "");  // an empty list
    EXPECT_EQ(link_.sent[1].type, protocol::M_TOKEN);
    protocol::Token token;
    ASSERT_TRUE(token.ParseFromString(link_.sent[1].body));
    EXPECT_EQ(token.token(), 987654);
    // The token admits the client to the game; the log may be forwarded to the controller.
    capture.flush();
    EXPECT_EQ(capture.matching("C=>GC: M_TOKEN").size(), 1u);
    EXPECT_TRUE(capture.matching("987654").empty());
}

TEST_F(GameControllerDispatcherTest, TypesTheControllerNeverSendsAreRefused)
{
    for (uint32_t type : {uint32_t{protocol::SC_QUALITY_VERDICT}, uint32_t{protocol::SC_UDP_TEST_START}}) {
        link_.sent.clear();
        dispatcher_->Dispatch(received_message(type));
        ASSERT_EQ(link_.sent.size(), 1u) << type;
        EXPECT_EQ(link_.sent[0].type, protocol::M_UNSUPPORTED);
    }
}

// The two messages that report time left are expected to follow one rule: the badge is shown at
// 3600 seconds or less, and a notice, if present, is shown whether or not the badge is. So 3601
// hides the badge and 0 still shows it.
TEST_F(GameControllerDispatcherTest, TheBadgeShowsAnHourOrLessAndTheNoticeComesWithAnExclamationMark)
{
    struct Case {
        uint32_t type;
        int64_t seconds;
        const char* notice;
        bool badge;
    };
    const Case cases[] = {
        {protocol::SC_SUBSCRIPTION_LIMIT_TIME_LEFT, 3600, nullptr, true},
        {protocol::SC_SUBSCRIPTION_LIMIT_TIME_LEFT, 3601, "an hour left", false},
        {protocol::SC_SUBSCRIPTION_PART_OF_DAY_LEFT, 0, "time is up", true},
        // Beyond 32 bits the low 32 count: 2^32 + 60 is a minute.
        {protocol::SC_SUBSCRIPTION_PART_OF_DAY_LEFT, (int64_t{1} << 32) + 60, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        sc::SubscriptionLimitTimeLeft limit;
        sc::SubscriptionPartOfDayLeft part_of_day;
        limit.set_time_left_seconds(c.seconds);
        part_of_day.set_time_left_seconds(c.seconds);
        if (c.notice) {
            limit.set_notify_text(c.notice);
            part_of_day.set_notify_text(c.notice);
        }
        // The cast gives both branches the base pointer type; pointers to two different message
        // classes have no common type, and the conditional would not compile.
        const google::protobuf::MessageLite* body =
            c.type == protocol::SC_SUBSCRIPTION_LIMIT_TIME_LEFT ? static_cast<const google::protobuf::MessageLite*>(&limit)
                                                                 : &part_of_day;
        // The order is part of the expectation: timer, time left, badge, then the notice. The cast
        // through uint32_t keeps the low 32 bits, so 4294967356 becomes 60, which is why that row
        // expects the badge.
        std::vector<HostCall> expected = {{Kind::TimerEnabled, {}, true},
                                          {Kind::TimeLeft, {}, static_cast<int32_t>(static_cast<uint32_t>(c.seconds))},
                                          {Kind::ShowRemainingTime, {}, c.badge}};
        if (c.notice)
            expected.push_back({Kind::Notify, c.notice, NOTIFY_ICON_EXCLAMATION});
        EXPECT_EQ(dispatch(c.type, body), expected);
    }
}

// The link is plain and unauthenticated: whoever can reach it must not get the user's machine
// to open anything but a web page.
TEST_F(GameControllerDispatcherTest, OnlyWebPagesAreOpened)
{
    // The accepted rows show that the scheme is matched without regard to case. Among the refused
    // ones, one has a single slash after the scheme and another has nothing after the two slashes,
    // so looking at the scheme's letters alone would let both through.
    const std::pair<const char*, bool> cases[] = {
        {"http://korvane.example/pay", true},
        {"HTTPS://korvane.example/pay", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ms-settings:privacy", false},
        {"http:/korvane.example", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& [url, opened] : cases) {
        sc::OpenUrlInBrowser open;
        open.set_url(url);
        const std::vector<HostCall> expected =
            opened ? std::vector<HostCall>{{Kind::NavigateToUrl, url}} : std::vector<HostCall>{};
        EXPECT_EQ(dispatch(protocol::SC_OPEN_URL_IN_BROWSER, &open), expected) << url;
    }
}

// A refused report of a broken input stream ends the session only while a reconnect is pending:
// otherwise the streams are already gone and there is nothing to wait for.
TEST_F(GameControllerDispatcherTest, ARefusedInputStreamReportEndsTheSessionOnlyDuringAReconnect)
{
    protocol::Unsupported refused;
    refused.set_messag_type(protocol::CS_INPUT_STREAM_DISCONNECTED);
    sc::ReconnectInputStream reconnect;
    reconnect.set_control_port(7100);
    reconnect.set_control_token(55);
    const HostCall connection_lost = session_end(PlayerErrorConnectionLost);

    struct Case {
        const char* name;
        std::function<void()> before;
        bool ends;
    };
    // The rows depend on their order, as each starts from the state the one before left: nothing
    // pending, then pending after the input reconnect, cleared by the dropped streams, pending
    // again after the streams reconnect, cleared by the exit. Moving or removing a row changes
    // what the next one tests.
    const Case cases[] = {
        {"nothing pending", [] {}, false},
        {"input reconnect", [&] { dispatch(protocol::SC_RECONNECT_INPUT_STREAM, &reconnect); }, true},
        {"streams dropped after it", [&] { dispatch(protocol::SC_DISCONNECT_STREAMS); }, false},
        {"streams reconnect", [&] { dispatch(protocol::SC_RECONNECT_STREAMS, &reconnect); }, true},
        {"exit after it", [&] { dispatch(protocol::SC_EXIT_GAME); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        LogCapture capture;
        // Only the session errors: the reconnect thread records its own call meanwhile.
        std::vector<HostCall> errors;
        for (const HostCall& call : dispatch(protocol::M_UNSUPPORTED, &refused))
            if (call.kind == Kind::RaiseBehaviorException)
                errors.push_back(call);
        EXPECT_EQ(errors, c.ends ? std::vector<HostCall>{connection_lost} : std::vector<HostCall>{});
        capture.flush();
        EXPECT_EQ(capture.matching("GC: M_UNSUPPORTED unsupported message [778] CS_INPUT_STREAM_DISCONNECTED").size(),
                  1u);
    }
    host_.drainPosted();
}

// Two reconnects in a row: the second waits for the first instead of overlapping it, the step
// thread waits for neither, and the dispatcher's end waits for both.
TEST_F(GameControllerDispatcherTest, InputReconnectsRunOneAfterAnotherOffThePlayerThread)
{
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> started{0};
    // The count goes up before any waiting, so the test can see that a reconnect has begun. Only
    // port 7101 is held back, which leaves the second reconnect free to finish at once. The
    // ten-second limit keeps the thread, and the join that waits for it, from hanging for ever if
    // the release never comes.
    host_.on_reconnect_input = [&](uint16_t port) {
        started.fetch_add(1);
        if (port != 7101)
            return;
        std::unique_lock<std::mutex> lock(mutex);
        released_cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    LogCapture capture;
    sc::ReconnectInputStream first;
    first.set_control_port(7101);
    first.set_control_token(11111);
    sc::ReconnectInputStream second = first;
    second.set_control_port(7102);

    dispatcher_->Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &first));
    // The second request must arrive while the first is held inside the hook; sent earlier, it
    // could meet a thread that has not got there yet.
    ASSERT_TRUE(kr_test::poll_until([&] { return started.load() == 1; }));
    dispatcher_->Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &second));  // returns at once
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(started.load(), 1) << "the second reconnect overlapped the first";
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    released_cv.notify_all();
    // Joins both threads. Until then the second reconnect may still be running, and the host's
    // calls and the log would not be complete. The locals the hook refers to are still alive at
    // this point.
    dispatcher_.reset();

    std::vector<HostCall> reconnects;
    for (const HostCall& call : host_.calls())
        if (call.kind == Kind::ReconnectInput)
            reconnects.push_back(call);
    EXPECT_EQ(reconnects, (std::vector<HostCall>{{Kind::ReconnectInput, "gs.example", 7101, false, "11111"},
                                                 {Kind::ReconnectInput, "gs.example", 7102, false, "11111"}}));
    capture.flush();
    EXPECT_EQ(capture.matching("Reconnect input stream thread begin execute: gs.example:7102").size(), 1u);
    EXPECT_TRUE(capture.matching("11111").empty());
}

// The session errors posted for the player thread: "code critical title|text".
std::vector<std::string> posted_errors(RecordingHost& host)
{
    // Turns each error into one string so a single comparison covers its parts: a critical error
    // with code 5, title "Title" and no text gives "5 critical Title|", a non-critical one "5
    // Title|". Other message types in the pool are passed over.
    std::vector<std::string> errors;
    for (ThreadMessageLockedIterator message(host.pool()); message.valid(); message.next())
        if (message.current()->type() == PLAYERMSG_ERROR)
            if (const auto* error = message_as<ErrorMessage>(*message.current()))
                errors.push_back(std::to_string(error->code()) + (error->critical() ? " critical " : " ") +
                                 error->title() + "|" + error->text());
    return errors;
}

// A reconnect that fails on its thread (the new link's first frame does not decrypt, the
// session refuses it) ends the session through the player thread, never the program.
TEST_F(GameControllerDispatcherTest, AFailedInputReconnectEndsTheSessionThroughThePlayerThread)
{
    struct Case {
        const char* name;
        std::function<void()> failure;
        std::string posted;
    };
    // Three outcomes are told apart. A standard exception gives the internal code, no title and
    // its what() as text. A BehaviorException keeps its own code and title, and its description
    // does not reach the posted text. A thrown int offers nothing to read, so the text is a fixed
    // one.
    const Case cases[] = {
        {"a library failure", [] { throw std::runtime_error("the frame does not decrypt"); },
         std::to_string(PlayerErrorInternal) + " critical |the frame does not decrypt"},
        {"a session error", [] { throw BehaviorException("input refused", PlayerErrorConnectionLost, "Title"); },
         std::to_string(PlayerErrorConnectionLost) + " critical Title|"},
        {"anything else", [] { throw 42; }, std::to_string(PlayerErrorInternal) + " critical |Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        RecordingHost host;
        // Throws on the reconnect thread, where an exception leaving the thread's function would
        // end the whole program through std::terminate; the dispatcher has to catch it there.
        host.on_reconnect_input = [&](uint16_t) { c.failure(); };
        {
            GameControllerDispatcher dispatcher(&host, &link_, "GC");
            sc::ReconnectInputStream reconnect;
            reconnect.set_control_port(7100);
            dispatcher.Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &reconnect));
        }  // joins the reconnect thread
        EXPECT_EQ(posted_errors(host), std::vector<std::string>{c.posted});
        capture.flush();
        EXPECT_EQ(capture.matching("Reconnect input stream failed: ").size(), 1u);
        EXPECT_TRUE(capture.matching("Input stream reconnected").empty());
    }
}

// The system may have no thread left to give: the reconnect that cannot start ends the
// session, and the reconnect still running before it is kept and joined, not destroyed.
TEST_F(GameControllerDispatcherTest, AReconnectThreadThatCannotStartEndsTheSessionAndKeepsTheRunningOne)
{
    // Replaces only the start of the thread. While refuse is false the base class starts a real
    // one; once true, it throws the error std::thread's constructor gives when the system cannot
    // start a thread, so that path is reached without using up threads.
    class NoThreadsLeft final : public GameControllerDispatcher {
    public:
        using GameControllerDispatcher::GameControllerDispatcher;
        bool refuse = false;

    protected:
        std::thread StartReconnectThread(std::function<void()> body) override
        {
            if (refuse)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return GameControllerDispatcher::StartReconnectThread(std::move(body));
        }
    };
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<int> started{0};
    host_.on_reconnect_input = [&](uint16_t) {
        started.fetch_add(1);
        std::unique_lock<std::mutex> lock(mutex);
        released_cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    };
    LogCapture capture;
    {
        NoThreadsLeft dispatcher(&host_, &link_, "GC");
        sc::ReconnectInputStream reconnect;
        reconnect.set_control_port(7101);
        dispatcher.Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &reconnect));
        ASSERT_TRUE(kr_test::poll_until([&] { return started.load() == 1; }));
        dispatcher.refuse = true;
        reconnect.set_control_port(7102);
        dispatcher.Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &reconnect));
        // Readable right after Dispatch, with no join, because no thread exists that could post it
        // later. The first reconnect is still held in the hook, so the single error can only come
        // from the second request.
        EXPECT_EQ(posted_errors(host_).size(), 1u);
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        released_cv.notify_all();
    }  // joins the running reconnect
    EXPECT_EQ(started.load(), 1);
    capture.flush();
    EXPECT_EQ(capture.matching("GC: the Reconnect input stream thread could not start").size(), 1u);
    EXPECT_EQ(capture.matching("Input stream reconnected").size(), 1u);
}

// Cut to 16 bits, 70000 would become 4464 and -1 would become 65535, both of which look like
// usable ports, so the range has to be judged on the full value. 0 and 65536 lie just outside the
// range 1 to 65535.
TEST_F(GameControllerDispatcherTest, AReconnectToAPortOutsideTheRangeIsNotStarted)
{
    for (int32_t port : {0, -1, 65536, 70000}) {
        sc::ReconnectInputStream reconnect;
        reconnect.set_control_port(port);
        reconnect.set_control_token(1);
        dispatcher_->Dispatch(received_message(protocol::SC_RECONNECT_INPUT_STREAM, &reconnect));
    }
    // Without the join, a reconnect started by mistake might not have called the host yet, and the
    // loop below would pass.
    dispatcher_.reset();  // waits for any reconnect thread
    for (const HostCall& call : host_.calls())
        EXPECT_NE(call.kind, Kind::ReconnectInput) << call.code;
}

// Walks a copy of the sent frames, since more may be added while the test polls. A frame counts
// only if it is an M_LOG, was sent quietly and parses; the text may sit anywhere inside msg, so a
// prefix on the record does no harm.
bool forwarded(const RecordingLink& link, const std::string& text)
{
    for (const RecordingLink::Sent& sent : link.sent_copy()) {
        protocol::Log log;
        if (sent.type == protocol::M_LOG && sent.quiet && log.ParseFromString(sent.body) &&
            log.msg().find(text) != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(GameControllerDispatcherTest, RequestedLogRecordsAreForwardedQuietlyUntilForwardingStops)
{
    LogCapture capture;
    protocol::SetLogLevel level;
    level.set_level(protocol::LOG_LEVEL_INFORMATION);
    dispatcher_->Dispatch(received_message(protocol::M_SET_LOG_LEVEL, &level));
    KR_LOG(KR_LOG_INFO, "record while forwarding");
    KR_LOG(KR_LOG_DEBUG, "record above the level");
    // Forwarding is not assumed to happen inside KR_LOG, so the record is polled for. Seeing it
    // also proves that forwarding works before the test looks for records that must be missing.
    ASSERT_TRUE(kr_test::poll_until([&] { return forwarded(link_, "record while forwarding"); }));

    dispatcher_->StopLogForwarding();
    KR_LOG(KR_LOG_INFO, "record after the stop");
    capture.flush();
    EXPECT_FALSE(forwarded(link_, "record after the stop"));
    // The debug record was logged while forwarding was on, so it is the requested level that has
    // to hold it back, not the stop. It is looked for last, after the flush, when it has had time
    // to appear.
    EXPECT_FALSE(forwarded(link_, "record above the level"));
}

}  // namespace
