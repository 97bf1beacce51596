// The dispatcher base on a recording link and a recording host, without a Player: the common
// handlers, the answer to an undefined type, ignore mode, the hex dump and the network-test log
// callback.

#include <gtest/gtest.h>

#include <cstdarg>
#include <optional>

#include "log_capture.h"
#include "network.pb.h"
#include "player/dispatchers/dispatcher_log_callback.h"
#include "player/dispatchers/game_controller_dispatcher.h"
#include "player/dispatchers/manager_dispatcher.h"
#include "received_message.h"
#include "recording_host.h"
#include "protocol/message_type_name.h"

namespace protocol = jx::network::protocol;

namespace {

using Kind = HostCall::Kind;

// Feeds hand-built messages to real dispatchers and checks what comes out on three sides: the
// lines held by a LogCapture, the messages recorded in link_ and the calls recorded in host_. The
// dispatcher keeps working through pointers to host_ and link_, so both are declared before it and
// outlive it. Both recordings grow for the whole of a test, so a test that loops over cases
// compares only what its own step added. A capture is opened before the dispatch it observes and
// flushed before its lines are matched. The hex dump and the log callback need no dispatcher
// object and are tested without the fixture.
class DispatcherTest : public ::testing::Test {
protected:
    RecordingHost host_;
    RecordingLink link_;
    // "M" is the name that starts this dispatcher's log lines, as in "M: M_ERROR_INFO"; the
    // expected texts below depend on it.
    ManagerDispatcher dispatcher_{&host_, &link_, "M", make_zone_pings_for_tests()};

    // Static because it runs in a member initialiser, while the fixture is still being
    // constructed.
    static std::unique_ptr<AbstractZonePings> make_zone_pings_for_tests()
    {
        struct NoPings : AbstractZonePings {
            void Start(ListVersion, const ProtobufMessage&) override {}
        };
        return std::make_unique<NoPings>();
    }
};

TEST_F(DispatcherTest, AnUndefinedTypeIsAnsweredWithUnsupportedNamingIt)
{
    LogCapture capture;
    // With no body the message is just its type: 3000 is 0x0BB8, so the four little-endian bytes
    // are B8 0B 00 00, the size and dump expected in the log line below.
    dispatcher_.Dispatch(received_message(3000));
    // Fatal on a wrong count, since the next lines index sent[0].
    ASSERT_EQ(link_.sent.size(), 1u);
    EXPECT_EQ(link_.sent[0].type, protocol::M_UNSUPPORTED);
    EXPECT_FALSE(link_.sent[0].quiet);
    protocol::Unsupported answer;
    ASSERT_TRUE(answer.ParseFromString(link_.sent[0].body));
    EXPECT_EQ(answer.messag_type(), 3000);
    capture.flush();
    // "10bytes" is fixed text in the expected line and stays the same although only four bytes are
    // there to dump.
    EXPECT_EQ(capture.matching("M: PLAYER UNDEFINED MESSAGE: type [3000], size [4], 10bytes [B80B0000]").size(), 1u);
    EXPECT_EQ(capture.matching("C=>M: M_UNSUPPORTED").size(), 1u);
}

// Each byte takes two digits and the terminator one character, so a buffer of n holds (n - 1) / 2
// whole bytes; a byte is never half written.
TEST(DispatcherHexDump, WritesAtMostWhatTheBufferHolds)
{
    struct Case {
        std::vector<uint8_t> bytes;
        size_t buffer;
        const char* expected;
    };
    // A buffer of 21 fits ten bytes, so thirty are cut to twenty digits; a buffer of 4 fits one
    // byte, and a buffer of 1 has room for the terminator alone.
    const Case cases[] = {
        {{0xB8, 0x0B, 0, 0}, 21, "B80B0000"},
        {std::vector<uint8_t>(30, 0xAB), 21, "ABABABABABABABABABAB"},
        {{1, 2, 3}, 4, "01"},
        {{1, 2, 3}, 1, ""},
        {{}, 21, ""},
    };
    for (const Case& c : cases) {
        DataMessage message;
        message.Resize(static_cast<uint32_t>(c.bytes.size()));
        if (!c.bytes.empty())
            std::copy(c.bytes.begin(), c.bytes.end(), message.GetData());
        // The filler is deliberately not zero: if HexDump left out its terminator, c_str() would
        // run on into the 0x7f characters and the comparison would fail.
        std::string buffer(c.buffer, '\x7f');
        const int written = ProtobufDispatcher::HexDump(message, buffer.data(), buffer.size());
        EXPECT_EQ(std::string(buffer.c_str()), c.expected);
        // The result counts the digits without the terminator: 20 for the thirty-byte message, 0
        // when nothing fits.
        EXPECT_EQ(written, static_cast<int>(std::strlen(c.expected)));
    }
}

TEST_F(DispatcherTest, IgnoreModePassesOnlyTheClosingMessages)
{
    dispatcher_.IgnoreMessages();
    LogCapture capture;
    // The error carries a real type, so if M_ERROR were handled after all, its exception would
    // show up among the host calls checked at the end.
    protocol::Error error;
    error.set_error_type(protocol::MC_AUTHORIZATION_FAILED);
    // The flag says whether the type is still handled in ignore mode. The undefined type 3000 is
    // dropped like the others, so it does not earn the M_UNSUPPORTED answer it gets in normal
    // mode.
    const std::vector<std::pair<uint32_t, bool>> cases = {
        {protocol::M_NOTIFICATION, false}, {protocol::M_ERROR, false},          {protocol::M_ACCEPT, false},
        {protocol::M_KEEP_ALIVE, true},    {protocol::M_MESSAGE_NOT_CORRECT, true}, {protocol::M_UNSUPPORTED, true},
        {protocol::M_BYE, false},          {protocol::M_ERROR_INFO, false},     {protocol::M_RECONNECT, false},
        {3000, false},                     {protocol::M_CLIENT_BEFORE_CLOSE_CONFIRMATION, true},
    };
    // One capture serves the whole loop; this works because each type occurs once in the list, so
    // its "ignored" line can be counted as 0 or 1.
    for (const auto& [type, dispatched] : cases) {
        dispatcher_.Dispatch(received_message(type, type == protocol::M_ERROR ? &error : nullptr));
        capture.flush();
        const std::string ignored = std::string("M: ") + message_type_name(type) + " received and process ignored";
        EXPECT_EQ(capture.matching(ignored).size(), dispatched ? 0u : 1u) << type;
    }
    // Nothing was answered, and of the errors only the service's own report counted: the
    // message-not-correct error screen was requested, then the confirmation's end.
    EXPECT_TRUE(link_.sent.empty());
    // The order follows the case list, where M_MESSAGE_NOT_CORRECT comes before the close
    // confirmation. The false flag means the error is not critical.
    const std::vector<HostCall> expected = {
        {Kind::RaiseBehaviorException, "PlayerErrorInternal", PlayerErrorInternal, false, ""},
        {Kind::CloseConfirmation},
    };
    EXPECT_EQ(host_.calls(), expected);
}

TEST_F(DispatcherTest, CommonHandlers)
{
    struct Case {
        const char* what;
        uint32_t type;
        // Builds the message when the case runs; the result is serialised by received_message, so
        // the dispatcher sees only bytes.
        std::function<std::unique_ptr<google::protobuf::MessageLite>()> body;
        const char* log;                  // a line that must be logged, or null
        std::optional<HostCall> host_call;  // what the host must have been asked, if anything
    };
    // Returns a builder, not a message. The inner lambda copies its captures because the
    // parameters are gone by the time the loop calls it.
    const auto reconnect = [](protocol::ComponentType type, bool with_manager, uint32_t port = 13001) {
        return [=] {
            auto message = std::make_unique<protocol::Reconnect>();
            message->set_type(type);
            if (with_manager) {
                message->mutable_manager()->set_host("manager.example");
                message->mutable_manager()->set_port(port);
                message->mutable_manager()->set_auth_token("t");
            }
            return std::unique_ptr<google::protobuf::MessageLite>(std::move(message));
        };
    };
    const Case cases[] = {
        {"unknown notification type", protocol::M_NOTIFICATION,
         [] {
             auto message = std::make_unique<protocol::Notification>();
             // Wire bytes written by hand: 08 07 is field 1 with varint 7, and 12 05 is field 2
             // with five bytes of text. That makes 2 + 2 + 5 = 9, the length passed.
             message->ParseFromString(std::string("\x08\x07\x12\x05hello", 9));  // type 7, an unknown value
             return std::unique_ptr<google::protobuf::MessageLite>(std::move(message));
         },
         "Manager notification Unknown: hello", HostCall{Kind::Notify, "hello", NOTIFY_ICON_NONE}},
        {"reconnect to a game server", protocol::M_RECONNECT, reconnect(protocol::GAME_SERVER, true),
         "M: unable to connect GAME_SERVER", std::nullopt},
        {"reconnect to the manager without its address", protocol::M_RECONNECT, reconnect(protocol::MANAGER, false),
         "M: unable to connect MANAGER", std::nullopt},
        {"reconnect to the manager", protocol::M_RECONNECT, reconnect(protocol::MANAGER, true), nullptr,
         HostCall{Kind::ReconnectManager, "manager.example", 13001}},
        {"reconnect to the manager's highest port", protocol::M_RECONNECT, reconnect(protocol::MANAGER, true, 65535),
         nullptr, HostCall{Kind::ReconnectManager, "manager.example", 65535}},
        {"error information", protocol::M_ERROR_INFO,
         [] {
             auto message = std::make_unique<protocol::ErrorInfo>();
             message->set_component_type(protocol::GAME_SERVER);
             message->set_error_code(12);
             message->set_error_message("late");
             return std::unique_ptr<google::protobuf::MessageLite>(std::move(message));
         },
         "M: M_ERROR_INFO [GAME_SERVER] [12] [late]", std::nullopt},
        {"unsupported", protocol::M_UNSUPPORTED,
         [] {
             auto message = std::make_unique<protocol::Unsupported>();
             message->set_messag_type(777);
             return std::unique_ptr<google::protobuf::MessageLite>(std::move(message));
         },
         "M: M_UNSUPPORTED unsupported message [777]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture capture;
        // host_ is shared by all cases and never cleared, so the calls of this case are those
        // recorded after this count.
        const size_t calls_before = host_.calls().size();
        const auto body = c.body();
        dispatcher_.Dispatch(received_message(c.type, body.get()));
        capture.flush();
        // A null log leaves the logging unchecked; those cases are judged by their host call
        // alone.
        if (c.log) {
            EXPECT_EQ(capture.matching(c.log).size(), 1u);
        }
        const std::vector<HostCall> calls = host_.calls();
        const std::vector<HostCall> new_calls(calls.begin() + static_cast<long>(calls_before), calls.end());
        // The whole list of new calls is compared, so an extra call fails the case just as a
        // missing one does.
        EXPECT_EQ(new_calls, c.host_call ? std::vector<HostCall>{*c.host_call} : std::vector<HostCall>{});
        // No case may cause an answer; in particular, a received M_UNSUPPORTED is not answered
        // with another message.
        EXPECT_TRUE(link_.sent.empty());
    }
    // None of them asked for an error screen or the end of the session.
    for (const HostCall& call : host_.calls())
        EXPECT_NE(call.kind, Kind::RaiseBehaviorException);
}

// A manager port that does not fit 16 bits would connect somewhere else once cut: the session
// cannot go on, and no reconnect is made.
TEST_F(DispatcherTest, AReconnectToAPortOutsideSixteenBitsEndsTheSession)
{
    // Cut to 16 bits, 65536 would become 0 and 70000 would become 4464. The highest accepted port,
    // 65535, is covered in CommonHandlers.
    for (const uint32_t port : {0u, 65536u, 70000u}) {
        SCOPED_TRACE(port);
        LogCapture capture;
        const size_t calls_before = host_.calls().size();
        protocol::Reconnect reconnect;
        reconnect.set_type(protocol::MANAGER);
        // Host and token are filled in, so the port is the only reason left to refuse the
        // reconnect.
        reconnect.mutable_manager()->set_host("manager.example");
        reconnect.mutable_manager()->set_port(port);
        reconnect.mutable_manager()->set_auth_token("t");
        dispatcher_.Dispatch(received_message(protocol::M_RECONNECT, &reconnect));
        capture.flush();
        EXPECT_EQ(capture.matching("M: the reconnect names manager port " + std::to_string(port)).size(), 1u);
        const std::vector<HostCall> calls = host_.calls();
        const std::vector<HostCall> expected = {
            {Kind::RaiseBehaviorException, "", PlayerErrorCannotOpenSession, true, ""}};
        // Comparing the complete list also proves that no ReconnectManager call was made.
        EXPECT_EQ(std::vector<HostCall>(calls.begin() + static_cast<long>(calls_before), calls.end()), expected);
    }
}

// M_ERROR shows the error screen on the manager's link and ends the session on the game
// controller's; the protocol error type becomes the session error code.
TEST_F(DispatcherTest, ErrorsAreCriticalOnlyFromTheGameController)
{
    protocol::Error error;
    error.set_error_type(protocol::SC_AUTH_DUPLICATE);
    error.set_user_message("Another client");
    error.set_title_message("Signed out");
    dispatcher_.Dispatch(received_message(protocol::M_ERROR, &error));
    // The fourth argument is the critical flag, false on the manager's link.
    const HostCall error_screen{Kind::RaiseBehaviorException, "Another client", PlayerErrorDuplicateClient, false,
                                "Signed out"};
    EXPECT_EQ(host_.calls(), std::vector<HostCall>{error_screen});

    // A separate host and link keep the manager's recorded call out of this comparison.
    RecordingHost game_controller_host;
    RecordingLink game_controller_link;
    GameControllerDispatcher game_controller(&game_controller_host, &game_controller_link, "GC");
    game_controller.Dispatch(received_message(protocol::M_ERROR, &error));
    // Copying the manager's call and changing only the flag states that nothing else may differ
    // between the two links.
    HostCall session_end = error_screen;
    session_end.critical = true;
    EXPECT_EQ(game_controller_host.calls(), std::vector<HostCall>{session_end});
}

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments from the third on against the format in the second.
void log_through_callback(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void log_through_callback(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The callback takes a va_list, hence this variadic wrapper. The file name is expected in the
    // log as "[krnet]", the function and line as "echo_test(12)".
    dispatcher_log_callback(level, "krnet.c", "echo_test", 12, format, args);
    va_end(args);
}

TEST(DispatcherLogCallback, KeepsKnownLevelsAndLogsOthersAsWarnings)
{
    struct Case {
        int level;
        const char* line_tag;  // the level the line was logged at
        const char* record_tag;
    };
    // Levels 1, 3 and 7 keep one tag in both places. Level 9 has none of its own: its line starts
    // with "WW" and contains "[DD] [krnet] echo_test(12): round 9 of pings".
    const Case cases[] = {{1, "XX", "XX"}, {3, "EE", "EE"}, {7, "HI", "HI"}, {0, "WW", "DD"}, {9, "WW", "DD"}};
    for (const Case& c : cases) {
        LogCapture capture;
        log_through_callback(c.level, "round %d of %s", c.level, "pings");
        capture.flush();
        const std::string text = std::string("[") + c.record_tag + "] [krnet] echo_test(12): round " +
                                 std::to_string(c.level) + " of pings";
        const auto lines = capture.matching(text);
        ASSERT_EQ(lines.size(), 1u) << c.level;
        // The matched text covers only the record's tag, so the level of the line itself is read
        // from its first two characters.
        EXPECT_EQ(lines[0].substr(0, 2), c.line_tag);
    }
}

}  // namespace
