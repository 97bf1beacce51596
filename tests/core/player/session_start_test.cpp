// The session start in the real Player with the recording platform context and fakes: the
// launch behaviours, the manager's direction, the game server's stream ports, the manager
// reconnect and the run-demo websocket launch (against the Python page of
// tests/peers/websocket_launcher.py, with an injected clock for its 60 s wait).

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "log_capture.h"
#include "network.manager-client.pb.h"
#include "network.server-client.pb.h"
#include "player/player_messages.h"
#include "player/session_start/session_start.h"
#include "player/states/connecting_states.h"
#include "player_fixture.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "ui/gui_texts.h"
#include "websocket/websocket_server.h"

namespace {

using namespace std::chrono_literals;
using Kind = WorldEvent::Kind;
namespace protocol = jx::network::protocol;

constexpr const char* kSite = "https://site.example/";

// The refusal is what lets tests cast the current state to PlayerStateInitialization and read its
// endpoints after the step; a connector that succeeded could move the session on before they look.
class NoServices : public ServiceConnector {
public:
    // Connects nothing: the session stays in the initialization state.
    bool connectServices(const StreamEndpoints&) override { return false; }
};

class TestStates : public SessionStartStates {
public:
    explicit TestStates(TestWorld& world) : world_(world) {}
    std::unique_ptr<AbstractPlayerState> contextTestState(StateHost& host) override
    {
        return make_test_state(world_, host, "context-test", PlayerStateIdContextTest);
    }
    std::unique_ptr<AbstractPlayerState> speedTestState(StateHost& host,
                                                        const protocol::mc::DirectionSpeedTest& direction) override
    {
        return make_test_state(world_, host, "speed-test:" + direction.ip(), PlayerStateIdSpeedTest);
    }
    // The string parameter is left unnamed and plays no part in the state's name; the user id from
    // the launch arguments is what a test can recognise.
    std::unique_ptr<AbstractPlayerState> partnerLaunchState(StateHost& host, const std::string&,
                                                            const kr_args& args) override
    {
        return make_test_state(world_, host, std::string("partner:") + args.partner_user_id, PlayerStateIdLumsel);
    }

private:
    TestWorld& world_;
};

// Builds the expected event for an opened link: host as its text, port as its number, link id as
// its type. LinkConnected and LinkDisconnected events differ, as they carry the link id in the
// number, so those are built with happened() directly.
WorldEvent initialized(LinkId link, const std::string& host, int64_t port)
{
    WorldEvent event = happened(Kind::LinkInitialized, host, port);
    event.type = connectionId(link);
    return event;
}

// A direction with a usable port, from which the tests change single fields. The session id is a
// parameter because it is a 64-bit value whose printed form is under test.
protocol::mc::DirectionPlay direction(int64_t session_id)
{
    protocol::mc::DirectionPlay direction;
    direction.set_user_id(77);
    direction.set_token_session("0123456789abcdef");
    direction.set_port(9000);
    direction.set_name("game-server-0001");
    direction.set_ip("10.1.2.3");
    direction.set_session_id(session_id);
    direction.set_connect_id(5);
    return direction;
}

// No two values are alike, so a swapped pair shows up in the endpoint checks: the control port
// 7001 must arrive as the input port, and the video token 12 cannot be mistaken for the audio
// token 13.
protocol::sc::Play stream_ports()
{
    protocol::sc::Play play;
    play.set_control_port(7001);
    play.set_video_port(7002);
    play.set_audio_port(7003);
    play.set_log_port(7004);
    play.set_control_token(11);
    play.set_video_token(12);
    play.set_audio_token(13);
    play.set_log_token(14);
    return play;
}

// prepare_launch() builds a new SessionStart for a launch and hands the world a plain pointer to
// it, while the fixture keeps ownership. The services and states are shared by the launches of one
// test, and so is the clock now_.
class SessionStartTest : public PlayerFixture {
protected:
    // Held as a member so that the setting is in place before prepare_launch() builds the session
    // start and lasts as long as the test object.
    const kr_test::ScopedSetting site_{KR_ENV_SERVICE_SITE_URL, kSite};

    void prepare_launch() override
    {
        // These are defaults. The arguments are read when the Player steps, so a test may
        // overwrite them after the launch is prepared but must do so before its first step().
        std::strcpy(io_->args.host, "manager.example");
        io_->args.port = 13000;
        io_->args.game_id = 42;
        std::strcpy(io_->args.username, "player");
        std::strcpy(io_->args.password, "secret");
        std::strcpy(io_->args.token, "launch-token");
        // Port 0 lets the system pick a free port, which tests read back through
        // demoListenerPort(). The clock is a callback reading now_, so adding to now_ moves the
        // listener's time without waiting.
        session_start_ = std::make_unique<SessionStart>(
            services_, states_, SessionStart::DemoListener{0, [this] { return now_; }});
        world().session_start = session_start_.get();
    }
    void TearDown() override
    {
        // The launch ends before the session start is destroyed, because the world still points at
        // it without owning it.
        end_launch();
        session_start_.reset();
    }

    PlayerStateId state_id() { return player().currentState()->id(); }
    // Each case of a table after the first runs in a launch of its own.
    void launch_for_next_case()
    {
        // The first case uses the launch the fixture has already started, so only the flag
        // changes; from the second on a new launch begins. The assertion inside leaves just this
        // helper on failure, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE as
        // well.
        if (case_launched_) {
            ASSERT_NO_FATAL_FAILURE(start_launch());
        }
        case_launched_ = true;
    }
    // The output commands of the last step.
    std::vector<std::string> output_texts(uint32_t type) const
    {
        std::vector<std::string> texts;
        for (uint8_t i = 0; i < io_->output_count; ++i)
            if (io_->output[i].type == type)
                texts.emplace_back(io_->output[i].text);
        return texts;
    }

    NoServices services_;
    TestStates states_{world_};
    std::unique_ptr<SessionStart> session_start_;
    bool case_launched_ = false;
    // Starts at the real time but then stands still until a test adds to it, so slow test runs
    // cannot bring a deadline nearer.
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(SessionStartTest, FromTheManagerThroughTheGameServerToTheStreamsStatesAndLoaderFollowInOrder)
{
    step();
    EXPECT_EQ(state_id(), PlayerStateIdResolveServer);
    EXPECT_TRUE(world().has(initialized(LinkId::Manager, "manager.example", 13000)));
    EXPECT_TRUE(world().has(happened(Kind::LinkConnected, {}, connectionId(LinkId::Manager))));

    // Clears the start-up events, so the checks below, including the full list of percentages,
    // count from the direction onwards.
    world().reset_events();
    player().pool().post<ServerMessageBase<protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY, direction(9));
    step();
    EXPECT_EQ(state_id(), PlayerStateIdResolveGame);
    EXPECT_TRUE(world().has(initialized(LinkId::GameServer, "10.1.2.3", 9000)));
    EXPECT_TRUE(world().has(happened(Kind::LinkConnected, {}, connectionId(LinkId::GameServer))));
    EXPECT_EQ(player().getSessionText(), "abc/9");

    // The game server's loader steps, then its stream ports.
    for (const auto& [percent, text] : {std::pair{65, 85}, {68, 85}, {69, 85}, {70, 86}, {80, 86}, {95, 87}})
        player().pool().post<SetProgressMessage>(text, percent);
    player().pool().post<ServerMessageBase<protocol::sc::Play>>(PLAYERMSG_PLAY, stream_ports());
    step();
    EXPECT_EQ(state_id(), PlayerStateIdInitialization);
    const auto& endpoints = static_cast<PlayerStateInitialization*>(player().currentState())->endpoints();
    // Ports and tokens are checked in a mix across the three streams, which catches a value taken
    // from the wrong field of the message.
    EXPECT_EQ(endpoints.audio.port, 7003);
    EXPECT_EQ(endpoints.video.token, 12);
    EXPECT_EQ(endpoints.input.port, 7001);
    // The game controller is reached with the log pair on the game server's host.
    EXPECT_TRUE(world().has(initialized(LinkId::GameController, "10.1.2.3", 7004)));
    EXPECT_TRUE(world().has(happened(Kind::NotificationShown, "text10", NOTIFY_ICON_NONE)));

    std::vector<int64_t> percents;
    for (const WorldEvent& event : world().of_kinds({Kind::ProgressShown}))
        percents.push_back(event.number);
    // 60 comes with the manager's direction, the six values from 65 to 95 are the posted loader
    // steps in posting order, and 97 follows once the stream ports are handled. Comparing the
    // whole list also catches a repeated or missing step.
    EXPECT_EQ(percents, (std::vector<int64_t>{60, 65, 68, 69, 70, 80, 95, 97}));
}

TEST_F(SessionStartTest, TheDirectionShowsWhatItCarries)
{
    // An empty optional leaves both the flag and the time out of the message, which is different
    // from sending a time of 0.
    struct Case {
        const char* name;
        int64_t session_id;
        bool header;
        std::optional<int64_t> demo_seconds;
        std::optional<int64_t> game_seconds;
        std::vector<int64_t> badge;  // the values the badge was given, in order
        std::string session_text;
    };
    // 0x1'0000'0002 is 4294967296 + 2, so an id cut to 32 bits would print as "2" instead of
    // "4294967298". In the last row the badge first gets the demo time 600 and then 1800; the game
    // time wins by being set last.
    const Case cases[] = {
        {"above 32 bits", 0x1'0000'0002LL, false, {}, {}, {}, "4294967298"},
        {"negative", -3, true, {}, {}, {}, "-3"},
        {"demo time", 1, false, 600, {}, {600}, "1"},
        {"game time beats demo time", 1, false, 600, 1800, {600, 1800}, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch_for_next_case());
        step();
        world().reset_events();
        protocol::mc::DirectionPlay play = direction(c.session_id);
        if (c.header)
            play.set_header("Connecting to Frankfurt");
        if (c.demo_seconds) {
            play.set_is_demo(true);
            play.set_demo_time_in_seconds(*c.demo_seconds);
        }
        if (c.game_seconds) {
            play.set_is_time_based(true);
            play.set_game_time_in_seconds(*c.game_seconds);
        }
        player().pool().post<ServerMessageBase<protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY, play);
        step();
        // The session id must go out exactly once in the step that handles the direction, since
        // the whole list of texts is compared.
        EXPECT_EQ(output_texts(KR_PLAYER_OUT_SET_SESSION_ID), std::vector<std::string>({c.session_text}));
        // The header flag doubles as the expected result: a modal appears when the direction has a
        // header and stays away when it has none.
        EXPECT_EQ(world().has(happened(Kind::ModalShown)), c.header);
        EXPECT_TRUE(world().has(happened(Kind::ProgressShown, "", 60)));
        std::vector<int64_t> badge;
        for (const WorldEvent& event : world().of_kinds({Kind::RemainingSecondsSet}))
            badge.push_back(event.number);
        EXPECT_EQ(badge, c.badge);
    }
}

TEST_F(SessionStartTest, TheSpeedTestDirectionLeadsToTheSpeedTestState)
{
    step();
    protocol::mc::DirectionSpeedTest speed_test;
    speed_test.set_ip("10.9.9.9");
    player().pool().post<ServerMessageBase<protocol::mc::DirectionSpeedTest>>(PLAYERMSG_DIRECTION_SPEED_TEST,
                                                                             speed_test);
    step();
    EXPECT_TRUE(world().has(activated("speed-test:10.9.9.9")));
}

TEST_F(SessionStartTest, PortsThatAreNoPortsEndTheSessionOnTheErrorScreen)
{
    // A row fills exactly one of the two ports, and that choice decides which message the loop
    // sends.
    struct Case {
        const char* name;
        std::optional<int32_t> server_port;      // in the manager's direction
        std::optional<int32_t> controller_port;  // in the game server's stream ports
        const char* logged;
    };
    // The values sit around the range 1 to 65535. Narrowing to 16 bits before the check would hide
    // some of them: 70000 would become 4464 and -1 would become 65535, both of which look like
    // ports.
    const Case cases[] = {
        {"game-server port 0", 0, {}, "M: the direction names game-server port 0; it is dropped"},
        {"game-server port above 16 bits", 70000, {}, "M: the direction names game-server port 70000; it is dropped"},
        {"negative game-server port", -1, {}, "M: the direction names game-server port -1; it is dropped"},
        {"game-controller port 0", {}, 0, "GS: the stream ports name game-controller port 0; they are dropped"},
        {"game-controller port above 16 bits", {}, 65536,
         "GS: the stream ports name game-controller port 65536; they are dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch_for_next_case());
        step();
        // The manager link opened in the first step must not count, because the check below
        // expects no link to be opened or connected at all.
        world().reset_events();
        LogCapture log;
        // This asks whether a port is given, not whether it is non-zero, so the row with port 0
        // still takes this branch.
        if (c.server_port) {
            protocol::mc::DirectionPlay bad_direction = direction(1);
            bad_direction.set_port(*c.server_port);
            player().pool().post<ServerMessageBase<protocol::mc::DirectionPlay>>(PLAYERMSG_DIRECTION_PLAY,
                                                                                bad_direction);
        } else {
            protocol::sc::Play bad_ports = stream_ports();
            bad_ports.set_log_port(*c.controller_port);
            player().pool().post<ServerMessageBase<protocol::sc::Play>>(PLAYERMSG_PLAY, bad_ports);
        }
        step();
        EXPECT_TRUE(world().of_kinds({Kind::LinkInitialized, Kind::LinkConnected}).empty());
        // The session cannot be opened: it ends, closing what is open, on the screen whose retry
        // asks the manager again.
        const auto* ending = dynamic_cast<TestState*>(player().currentState());
        // The cast gives null when the session is in a state other than one of the fixture's test
        // states, so the test stops here before reading the name and code.
        ASSERT_NE(ending, nullptr) << "state " << player().currentState()->id();
        EXPECT_EQ(ending->name(), "finalization");
        EXPECT_EQ(ending->code, PlayerErrorCannotOpenSession);
        EXPECT_TRUE(log.wait_for(c.logged));
    }
}

TEST_F(SessionStartTest, LetsPlayComesWithTheOnScreenDeviceHintsWhenAGamepadIsThere)
{
    // The expected texts are "text" followed by the number of the GUI text. The hints come after
    // the let's-play notice, keyboard before mouse, and the comparison includes that order.
    const std::vector<WorldEvent> lets_play = {happened(Kind::NotificationShown, "text10", NOTIFY_ICON_NONE)};
    std::vector<WorldEvent> with_hints = lets_play;
    with_hints.push_back(happened(Kind::NotificationShown,
                                  "text" + std::to_string(static_cast<int32_t>(GUIText::VIRTUAL_DEVICE_KEYBOARD)),
                                  NOTIFY_ICON_KEYBOARD));
    with_hints.push_back(happened(Kind::NotificationShown,
                                  "text" + std::to_string(static_cast<int32_t>(GUIText::VIRTUAL_DEVICE_MOUSE)),
                                  NOTIFY_ICON_MOUSE));
    struct Case {
        const char* name;
        bool at_start;  // a gamepad when the Player started
        bool at_play;   // a gamepad when the stream ports arrive
        const std::vector<WorldEvent>& notices;
    };
    // The expected notices follow the at_play column alone: a gamepad seen at the start and then
    // removed brings no hints, and one added later does.
    const Case cases[] = {
        {"no gamepad", false, false, lets_play},
        {"a gamepad throughout", true, true, with_hints},
        {"a gamepad plugged in on the way", false, true, with_hints},
        {"the gamepad pulled out on the way", true, false, lets_play},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(launch_for_next_case());
        io_->input_devices.gamepads[0].present = c.at_start ? 1 : 0;
        step();
        io_->input_devices.gamepads[0].present = c.at_play ? 1 : 0;
        world().reset_events();
        // The stream ports are posted without a manager's direction before them; the session start
        // handles them from the state it is in after the first step.
        player().pool().post<ServerMessageBase<protocol::sc::Play>>(PLAYERMSG_PLAY, stream_ports());
        step();
        EXPECT_EQ(world().of_kinds({Kind::NotificationShown}), c.notices);
    }
}

TEST_F(SessionStartTest, ThePartnersCommandLineIsLoggedOnArrivalWhetherItParsesOrNot)
{
    for (const char* text : {"korvane://?token=partner-token", "https://not.a.launch.example/"}) {
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        step();
        LogCapture log;
        player().pool().post<ArgsMessageBase<std::string>>(PLAYERMSG_START_AFTER_LUMSEL, std::string(text));
        step();
        EXPECT_TRUE(log.wait_for("PLAYERMSG_START_AFTER_LUMSEL received"));
        // The text carries the partner's credentials: it stays out of the log.
        log.flush();
        // A missing line cannot be waited for, so the log is flushed first; otherwise a line still
        // on its way would go unnoticed.
        EXPECT_TRUE(log.matching(text).empty());
    }
}

TEST_F(SessionStartTest, EachBehaviourStartsWhereItShould)
{
    // Direct connection: straight to the streams on the given host.
    io_->args.behaviour = KR_BEHAVIOUR_DIRECT;
    io_->args.audio_port = 6001;
    io_->args.video_port = 6002;
    io_->args.input_port = 6003;
    io_->args.input_token = 99;
    step();
    ASSERT_EQ(state_id(), PlayerStateIdInitialization);
    const auto& endpoints = static_cast<PlayerStateInitialization*>(player().currentState())->endpoints();
    EXPECT_EQ(endpoints.input.port, 6003);
    EXPECT_EQ(endpoints.input.token, 99);
    // The host argument, which names the manager in other launches, is taken as the game server's
    // host here. The UDP input capability is present although no manager link was opened to
    // announce it.
    EXPECT_EQ(player().session().gameServerHost(), "manager.example");
    EXPECT_TRUE(player().hasManagerCapability(protocol::UDP_INPUTS));
    EXPECT_TRUE(world().of_kinds({Kind::LinkInitialized}).empty());

    ASSERT_NO_FATAL_FAILURE(start_launch());
    io_->args.behaviour = KR_BEHAVIOUR_CONTEXT_TEST;
    step();
    EXPECT_TRUE(world().has(activated("context-test")));

    ASSERT_NO_FATAL_FAILURE(start_launch());
    io_->args.behaviour = KR_BEHAVIOUR_PARTNER;
    std::strcpy(io_->args.partner_user_id, "u-5");
    std::strcpy(io_->args.partner_union_auth_token, "union-secret");
    LogCapture log;
    step();
    EXPECT_TRUE(world().has(activated("partner:u-5")));
    log.flush();
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("union-secret"), std::string::npos) << line;
}

// A launch URL given where the host belongs carries credentials: the start-up lines show a
// host only when it is a host name.
TEST_F(SessionStartTest, TheStartUpLinesShowTheHostOnlyWhenItIsAHostName)
{
    // The expected lines end the host right after "token=", where the value was cut out. The
    // direct launch prints no port and has no space after its colon, so its text differs in form
    // from the other two.
    const struct {
        kr_launch_behaviour behaviour;
        const char* line;
    } cases[] = {{KR_BEHAVIOUR_USERNAME, "startup host: korvane://h/?token=:13000"},
                 {KR_BEHAVIOUR_TOKEN, "startup token host: korvane://h/?token=:13000"},
                 {KR_BEHAVIOUR_DIRECT, "startup direct host:korvane://h/?token="}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        ASSERT_NO_FATAL_FAILURE(start_launch());
        io_->args.behaviour = test.behaviour;
        std::strcpy(io_->args.host, "korvane://h/?token=SECRET-TOKEN");
        LogCapture log;
        step();
        log.flush();
        // Exactly one line proves that the host was logged in its shortened form; without this,
        // the search for the secret below would also pass if nothing had been logged.
        EXPECT_EQ(log.matching(test.line).size(), 1u);
        for (const std::string& line : log.lines())
            EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
    // The counterpart with a plain host name, which must appear whole. The default launch
    // arguments lead to the token variant of the line.
    ASSERT_NO_FATAL_FAILURE(start_launch());
    LogCapture log;
    step();
    log.flush();
    EXPECT_EQ(log.matching("startup token host: manager.example:13000").size(), 1u);
}

TEST_F(SessionStartTest, AReconnectClosesEveryLinkAndOpensTheManagerWithTheKeptLogin)
{
    step();
    world().reset_events();
    player().reconnectManager("manager2.example", 14000, "new-token");
    step();
    const std::vector<WorldEvent> events = world().of_kinds({Kind::LinkDisconnected, Kind::LinkInitialized});
    // The last link of the chain closes first.
    EXPECT_EQ(events, (std::vector<WorldEvent>{happened(Kind::LinkDisconnected, {}, 2),
                                               happened(Kind::LinkDisconnected, {}, 1),
                                               happened(Kind::LinkDisconnected, {}, 0),
                                               initialized(LinkId::Manager, "manager2.example", 14000)}));
    // reconnectManager() is given a host, a port and a token, so the login and the game id must
    // survive from the launch arguments.
    EXPECT_EQ(player().session().login(), "player");
    EXPECT_EQ(player().session().gameId(), 42u);
    EXPECT_EQ(state_id(), PlayerStateIdResolveServer);
}

// The launch host is blanked, so a manager host seen in these tests can only come from the text
// the page sends. The base version must run first, as it writes the host that is then cleared.
class DemoLaunchTest : public SessionStartTest {
protected:
    void prepare_launch() override
    {
        SessionStartTest::prepare_launch();
        io_->args.behaviour = KR_BEHAVIOUR_RUN_DEMO;
        std::memset(io_->args.host, 0, sizeof io_->args.host);
    }

    // Plays the service's page with this text, stepping the Player until the page is done.
    void serve_page(const std::string& text, uint16_t port)
    {
        ChildProcess page({kPeerPython, peers_dir() + "/websocket_launcher.py", std::to_string(port),
                           kr_origin_of(kSite), text});
        // A result of -1 means the page is still running. The Player is stepped between the polls
        // because the listener is served from its steps, and now_ stands still meanwhile, so the
        // 60 s wait cannot run out here.
        EXPECT_TRUE(kr_test::poll_until([&] { return page.wait(0ms) != -1; }, [this] { step(); }, 20s));
        // What the page sent may need further steps after the page has ended: the listener notices
        // in one step and the session start acts in a later one.
        for (int i = 0; i < 5; ++i)
            step();
    }
};

TEST_F(DemoLaunchTest, AParsedTextOpensTheManagerAndAnUnparsableOneShowsError256)
{
    step();
    EXPECT_EQ(state_id(), PlayerStateIdResolveServer);
    const uint16_t port = session_start_->demoListenerPort();
    ASSERT_NE(port, 0);
    serve_page("korvane://?token=abc&host=demo-manager.example", port);
    // The text names no port, so the default manager port is expected. The opened link is the real
    // proof here, as the state is the same before and after the text arrives.
    EXPECT_TRUE(world().has(initialized(LinkId::Manager, "demo-manager.example", kDefaultManagerPort)));
    EXPECT_EQ(state_id(), PlayerStateIdResolveServer);

    ASSERT_NO_FATAL_FAILURE(start_launch());
    step();
    // The new launch has a session start and listener of its own, so the port of the first one no
    // longer applies.
    const uint16_t second_port = session_start_->demoListenerPort();
    ASSERT_NE(second_port, 0);
    serve_page("--no-such-option", second_port);
    ASSERT_EQ(state_id(), PlayerStateIdError);
    EXPECT_EQ(current()->code, PlayerErrorInternal);
    EXPECT_TRUE(world().of_kinds({Kind::LinkInitialized}).empty());
}

// A text that parses, but to the demo launch itself, names no session to open.
TEST_F(DemoLaunchTest, ATextAskingForTheDemoLaunchAgainShowsError256)
{
    // The option parser also takes the beginning of an option's name.
    for (const char* text : {"--run-demo", "--run"}) {
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(launch_for_next_case());
        step();
        const uint16_t port = session_start_->demoListenerPort();
        ASSERT_NE(port, 0);
        LogCapture log;
        serve_page(text, port);
        log.flush();
        ASSERT_EQ(state_id(), PlayerStateIdError);
        EXPECT_EQ(current()->code, PlayerErrorInternal);
        EXPECT_TRUE(world().of_kinds({Kind::LinkInitialized}).empty());
        // The text is accepted by the option parser, yet the refusal is logged in the same words
        // as a parse failure, and once.
        EXPECT_EQ(log.matching("Failed to parse command line").size(), 1u);
    }
}

TEST_F(DemoLaunchTest, SixtySecondsOfSilenceOpenTheDemoPageAndEndTheSession)
{
    step();
    // At 59 s the session must still wait. Two steps are made because an expired deadline would
    // also take two to show; one more second reaches exactly 60 s, which already counts as
    // expired.
    now_ += 59s;
    step();
    step();
    EXPECT_EQ(state_id(), PlayerStateIdResolveServer);
    now_ += 1s;
    step();  // the listener's poll notices the deadline
    step();  // the session start acts on it
    EXPECT_EQ(output_texts(KR_PLAYER_OUT_OPEN_URL), std::vector<std::string>({"https://site.example/en/game/Fortnite/"}));
    ASSERT_EQ(state_id(), PlayerStateIdFinalization);
    // Silence ends the session without an error code, unlike an unusable text, which leads to the
    // error state.
    EXPECT_EQ(current()->code, PlayerErrorNone);
    // The port reads 0 again after the timeout, whereas a waiting listener reports the port it was
    // given.
    EXPECT_EQ(session_start_->demoListenerPort(), 0);
}

}  // namespace
