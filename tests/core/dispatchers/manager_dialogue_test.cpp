// The manager dialogue end to end: the real Player with its PlayerSession and the recording
// platform context, against the Python fake manager (tests/peers/fake_manager.py) on loopback.
// The fake manager checks the order of the opening and the authorisation of the expected mode
// and prints every message it received; the tests read that record and what the Player's
// current state was handed.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "framing_fixtures.h"
#include "log_capture.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "network.manager-client.pb.h"
#include "player/dispatchers/manager_dispatcher.h"
#include "player/player_messages.h"
#include "player/connections/player_session.h"
#include "player_fixture.h"
#include "protocol/fixed_bytes.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;
namespace mc = jx::network::protocol::mc;

constexpr const char* kSalt = "pepper7";

// The launch values the session start hands to the manager link.
struct Launch {
    uint32_t game_id = 0;
    std::string login;
    std::string password;
    std::string token;
    std::string partner_game_id;
    std::string partner_params;
};

// What the fake manager printed.
struct PeerRecord {
    std::vector<std::string> lines;
    int exit_status = -1;

    bool ended_ok() const { return !lines.empty() && lines.back() == "END ok"; }
    // The JSON body of every message of the type the manager received, in order.
    std::vector<std::string> received(const std::string& type) const
    {
        std::vector<std::string> bodies;
        const std::string prefix = "RECV " + type + " ";
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                bodies.push_back(line.substr(prefix.size()));
        return bodies;
    }
    std::vector<std::string> received_types() const
    {
        std::vector<std::string> types;
        for (const std::string& line : lines)
            if (line.rfind("RECV ", 0) == 0)
                types.push_back(line.substr(5, line.find(' ', 5) - 5));
        return types;
    }
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Watches the log for the zone pings: a zone list is answered from a ping thread that sends on
// the manager link, and the link's teardown ends that thread without its answer, so a run lets
// the Player go only once the answer to a dispatched list is out (and in the manager's record).
class ZoneAnswerWatch {
public:
    ZoneAnswerWatch() { korvane_log_add_sink(KR_LOG_HI_DEBUG, &ZoneAnswerWatch::sink, this); }
    ~ZoneAnswerWatch() { korvane_log_remove_sink(&ZoneAnswerWatch::sink, nullptr); }

    // Player thread: true once every line logged so far has been seen and a dispatched list
    // has been answered.
    bool settled()
    {
        const int marker = ++markers_logged_;
        KR_LOG(KR_LOG_INFO, "zone answer watch %d", marker);
        if (!kr_test::poll_until([&] { return markers_seen_.load() >= marker; }))
            return false;
        return !listed_.load() || answered_.load();
    }

private:
    static void sink(const korvane_log_record* record)
    {
        auto* self = static_cast<ZoneAnswerWatch*>(record->context);
        const std::string line = record->line;
        if (contains(line, "M: MC_ZONE_SERVER_LIST"))
            self->listed_.store(true);
        if (contains(line, "C=>M: CM_ZONE_SERVER_PINGS"))
            self->answered_.store(true);
        if (contains(line, "zone answer watch "))
            self->markers_seen_.fetch_add(1);
    }

    int markers_logged_ = 0;
    std::atomic<int> markers_seen_{0};
    std::atomic<bool> listed_{false};
    std::atomic<bool> answered_{false};
};

class ManagerDialogue : public PlayerFixture {
protected:
    const kr_test::ScopedSetting manager_key_{KR_ENV_SECURITY_MANAGER_RSA_MODULUS, key()->modulus_base64};
    const kr_test::ScopedSetting salt_{KR_ENV_SECURITY_PASSWORD_SALT, kSalt};
    const kr_test::ScopedSetting udp_inputs_{KR_ENV_INPUTS_USE_UDP, 1};
    const kr_test::ScopedSetting slow_pc_autodetect_{KR_ENV_VIDEO_SLOW_PC_AUTODETECT, 1};

    void prepare_launch() override
    {
        ASSERT_FALSE(key()->private_key_path.empty()) << "openssl could not make the test key";
        io_->args.system_info = kSystemInfo;
        io_->args.system_info_count = 2;
        world().make_session = [](StateHost& player) {
            return std::make_unique<PlayerSession>(&player, player.connectionManager());
        };
    }

    // Runs the dialogue: the fake manager with these arguments, the Player launched with these
    // values, stepped until `done` holds (by default: a direction arrived) or 15 s passed. Then
    // the Player goes (the manager link says goodbye) and the manager's record is read.
    PeerRecord run(const std::vector<std::string>& manager_args, const Launch& launch,
                   std::function<bool()> done = {})
    {
        std::vector<std::string> argv = {kPeerPython, peers_dir() + "/fake_manager.py", "--private-key",
                                         key()->private_key_path, "--timeout", "10", "--linger", "3"};
        argv.insert(argv.end(), manager_args.begin(), manager_args.end());
        ChildProcess manager(argv, {std::string("PYTHONPATH=") + peers_dir() + ":" + KR_TEST_PROTOCOL_PYTHON_DIR});
        const int port = manager.read_port(15s);
        EXPECT_GT(port, 0);

        world().on_start_session = [this, port, launch](StateHost& player, kr_player_io& io) {
            auto& session = static_cast<PlayerSession&>(player.session());
            session.ManagerInitialize("127.0.0.1", static_cast<uint16_t>(port), launch.game_id, launch.login,
                                      launch.password, launch.token, io.args.system_info,
                                      io.args.system_info_count, launch.partner_game_id, launch.partner_params);
            session.Connect(LinkId::Manager);
            auto state = make_test_state(player, "resolve");
            state->on_message = [this](TestState&, const ThreadMessageBase& message) { return observe(message); };
            player.setNextState(std::move(state));
        };
        if (!done)
            done = [this] { return direction_play_.has_value() || direction_speed_test_.has_value(); };

        ZoneAnswerWatch zone_answer;
        int steps = 0;
        bool ended = false;
        kr_test::poll_until([&] { return ended || done(); },
                            [&] {
                                KR_LOG(KR_LOG_INFO, "test step %d", steps++);
                                ended = step() != KR_PLAYER_STEP_CONTINUE;
                            },
                            15s, 1ms);
        EXPECT_TRUE(kr_test::poll_until([&] { return zone_answer.settled(); }, [this] { step(); }, 10s));
        step();  // the link's next keep-alive check follows the ping thread's last send
        // The Player goes; its manager link sends M_BYE, which ends the fake manager.
        io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
        step();

        PeerRecord record;
        while (auto line = manager.read_line(15s)) {
            record.lines.push_back(*line);
            if (line->rfind("END ", 0) == 0)
                break;
        }
        record.exit_status = manager.wait(10s);
        return record;
    }

    // A table case after the first: a fresh I/O block, world and observations.
    void next_launch()
    {
        start_launch();
        direction_play_.reset();
        direction_speed_test_.reset();
        profiles_progress_.clear();
        progress_.clear();
        languages_.clear();
        notices_.clear();
    }

    // The resolve state sees every thread message first; the ones the Player leaves to the
    // states are kept here.
    bool observe(const ThreadMessageBase& message)
    {
        switch (message.type()) {
        case PLAYERMSG_DIRECTION_PLAY:
            direction_play_ = static_cast<const ServerMessageBase<mc::DirectionPlay>&>(message).message();
            return true;
        case PLAYERMSG_DIRECTION_SPEED_TEST:
            direction_speed_test_ = static_cast<const ServerMessageBase<mc::DirectionSpeedTest>&>(message).message();
            return true;
        case PLAYERMSG_LOADING_PROFILES:
            profiles_progress_.push_back(static_cast<const LoadingProfilesMessage&>(message).progress());
            return true;
        case PLAYERMSG_SET_PROGRESS: {
            const auto& progress = static_cast<const SetProgressMessage&>(message);
            progress_.push_back(std::to_string(progress.percent()) + "/" + std::to_string(progress.textIndex()));
            return false;
        }
        case PLAYERMSG_SET_LANGUAGE:
            languages_.push_back(static_cast<const ArgsMessageBase<GUILanguage>&>(message).value());
            return false;
        case PLAYERMSG_IN_SERVER_QUEUE: {
            const auto& queue = static_cast<const InServerQueueMessage&>(message);
            notices_.push_back("queue:" + queue.header() + ":" + queue.message() + ":" +
                               std::to_string(queue.currentTime()));
            return true;
        }
        case PLAYERMSG_SERVER_LOADING: {
            const auto& loading = static_cast<const ServerLoadingMessage&>(message);
            notices_.push_back("loading:" + loading.header() + ":" + loading.message());
            return true;
        }
        case PLAYERMSG_SERVER_LOAD_COMPLETE:
            notices_.push_back("complete:" + static_cast<const ArgsMessageBase<std::string>&>(message).value());
            return true;
        default:
            return false;
        }
    }

    static const TestRsaKey* key() { return &shared_test_rsa_key(); }
    static inline const kr_system_info_pair kSystemInfo[] = {{"os", "Debian 12"}, {"processor-count", "8"}};

    std::optional<mc::DirectionPlay> direction_play_;
    std::optional<mc::DirectionSpeedTest> direction_speed_test_;
    std::vector<int32_t> profiles_progress_;
    std::vector<std::string> progress_;
    std::vector<GUILanguage> languages_;
    std::vector<std::string> notices_;
};

// The digest the manager expects, computed by the openssl command line.
std::string openssl_sha1(const std::string& text)
{
    TempFolder folder;
    const std::string path = folder.path() + "/salted";
    std::ofstream(path, std::ios::binary) << text;
    const CommandResult result = run_command({"/usr/bin/openssl", "dgst", "-sha1", "-r", path});
    return result.exit_status == 0 ? result.output.substr(0, 40) : std::string();
}

TEST_F(ManagerDialogue, OpeningMessagesGoInOrderInOneStepAndTheDirectionReachesThePlayer)
{
    LogCapture log;
    const PeerRecord record =
        run({"--expect-auth", "token", "--token", "tok-123", "--capabilities", "PING", "UDP_INPUTS", "--name-hex",
             std::string(40, '4') + "41", "--token-hex", "0102030405060708", "--server-ip", "10.0.0.7",
             "--server-port", "7001", "--session-id", "4294967301", "--user-id", "77", "--connect-id", "99"},
            Launch{0, "", "", "tok-123", "", ""});
    log.flush();
    ASSERT_TRUE(record.ended_ok()) << record.text();
    EXPECT_EQ(record.exit_status, 0);

    const std::vector<std::string> expected_types = {"M_CAPABILITIES", "CM_SET_LANGUAGE", "CM_SYSTEM_INFO",
                                                     "CM_VIDEO_SETTINGS", "CM_VALIDATE_VERSION", "CM_AUTH_TOKEN",
                                                     "M_BYE"};
    // The zone pings answer from their own thread, so their place in the order is not fixed.
    std::vector<std::string> types = record.received_types();
    types.erase(std::remove(types.begin(), types.end(), "CM_ZONE_SERVER_PINGS"), types.end());
    EXPECT_EQ(types, expected_types) << record.text();
    EXPECT_EQ(record.received("CM_SET_LANGUAGE"), std::vector<std::string>{R"({"language": "LANGUAGE_EN"})"});
    EXPECT_EQ(record.received("CM_SYSTEM_INFO"),
              std::vector<std::string>{R"({"system_params": [{"name": "os", "value": "Debian 12"}, )"
                                       R"({"name": "processor-count", "value": "8"}]})"});
    EXPECT_EQ(record.received("CM_VALIDATE_VERSION"),
              std::vector<std::string>{R"({"software": "windows-desktop", "version": "59851"})"});
    ASSERT_EQ(record.received("CM_VIDEO_SETTINGS").size(), 1u);
    EXPECT_TRUE(contains(record.received("CM_VIDEO_SETTINGS")[0], R"({"name": "Resolution", "value": "Auto"})"));

    // The four opening messages leave in the step that handled the manager's capabilities: no
    // step marker lies between the first and the last of them.
    const std::vector<std::string> lines = log.lines();
    auto index_of = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (contains(lines[i], text))
                return static_cast<int>(i);
        return -1;
    };
    const int first = index_of("C=>M: CM_SET_LANGUAGE");
    const int last = index_of("C=>M: CM_VALIDATE_VERSION");
    ASSERT_GE(first, 0);
    ASSERT_GT(last, first);
    for (int i = first; i < last; ++i)
        EXPECT_FALSE(contains(lines[static_cast<size_t>(i)], "test step")) << lines[static_cast<size_t>(i)];

    // The manager's capabilities replace the Player's list; the direction carries the whole
    // received message, and the game-server link takes its first 16 bytes of name and token.
    ASSERT_TRUE(direction_play_.has_value());
    EXPECT_EQ(direction_play_->ip(), "10.0.0.7");
    EXPECT_EQ(direction_play_->port(), 7001);
    EXPECT_EQ(direction_play_->session_id(), 4294967301);
    EXPECT_EQ(direction_play_->user_id(), 77);
    EXPECT_EQ(direction_play_->connect_id(), 99);
    EXPECT_EQ(direction_play_->name(), std::string(20, 'D') + "A");
    EXPECT_EQ(fixed_field_bytes(direction_play_->name()), std::string(16, 'D'));
    EXPECT_EQ(fixed_field_bytes(direction_play_->token_session()),
              std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + std::string(8, '\0'));
    EXPECT_EQ(progress_, std::vector<std::string>{"60/85"});
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ProgressShown, "text85", 60)));
    EXPECT_EQ(log.matching("Finally obtained server - 10.0.0.7:7001").size(), 1u);
    // The token never reaches the log.
    EXPECT_TRUE(log.matching("tok-123").empty());
}

TEST_F(ManagerDialogue, EachAuthorisationModeSendsItsMessage)
{
    const std::string digest = openssl_sha1(std::string("s3cret!") + kSalt);
    ASSERT_EQ(digest.size(), 40u);
    struct Case {
        const char* label;
        Launch launch;
        std::vector<std::string> manager_args;
        const char* auth_type;  // null: nothing after the version answer
        std::string auth_body;
        const char* salt = kSalt;
    };
    const Case cases[] = {
        {"login and password", Launch{0, "player@example", "s3cret!", "", "", ""},
         {"--expect-auth", "password", "--login", "player@example", "--password", "s3cret!", "--salt", kSalt},
         "CM_AUTH",
         R"({"login": "player@example", "password": ")" + digest + R"(", "game_id": "0"})"},
        {"login and password for a game", Launch{42, "player@example", "s3cret!", "", "", ""},
         {"--expect-auth", "password", "--login", "player@example", "--password", "s3cret!", "--salt", kSalt,
          "--game-id", "42"},
         "CM_AUTH",
         R"({"login": "player@example", "password": ")" + digest + R"(", "game_id": "42"})"},
        // A build without its salt still logs in with the digest of the password alone (the
        // manager will refuse it), and says why in the log.
        {"login without a salt", Launch{0, "player@example", "s3cret!", "", "", ""},
         {"--expect-auth", "password", "--login", "player@example", "--password", "s3cret!"},
         "CM_AUTH",
         R"({"login": "player@example", "password": ")" + openssl_sha1("s3cret!") + R"(", "game_id": "0"})",
         ""},
        {"token", Launch{0, "", "", "tok-9", "", ""}, {"--expect-auth", "token", "--token", "tok-9"},
         "CM_AUTH_TOKEN", R"({"token": "tok-9"})"},
        {"token for a game", Launch{42, "", "", "tok-9", "", ""}, {"--expect-auth", "none"}, nullptr, ""},
        {"partner, even with a login", Launch{0, "player@example", "s3cret!", "tok-9", "gc-5", "remote=1"},
         {"--expect-auth", "partner", "--token", "tok-9", "--partner-game-id", "gc-5", "--partner-params",
          "remote=1"},
         "CM_AUTH_TOKEN_LUMSEL",
         R"({"token": "tok-9", "game_center_game_id": "gc-5", "remote_params_gc": "remote=1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const kr_test::ScopedSetting salt(KR_ENV_SECURITY_PASSWORD_SALT, c.salt);
        LogCapture log;
        const PeerRecord record = run(c.manager_args, c.launch);
        log.flush();
        EXPECT_TRUE(record.ended_ok()) << record.text();
        EXPECT_EQ(log.matching("the password salt setting is empty").size(), std::string(c.salt).empty() ? 1u : 0u);
        for (const char* type : {"CM_AUTH", "CM_AUTH_TOKEN", "CM_AUTH_TOKEN_LUMSEL"}) {
            const auto bodies = record.received(type);
            if (c.auth_type && std::string(type) == c.auth_type)
                EXPECT_EQ(bodies, std::vector<std::string>{c.auth_body}) << type;
            else
                EXPECT_TRUE(bodies.empty()) << type;
        }
        EXPECT_TRUE(direction_play_.has_value());
        // Neither the password, its digest nor the token is logged.
        EXPECT_TRUE(log.matching("s3cret!").empty());
        EXPECT_TRUE(log.matching(digest).empty());
        EXPECT_TRUE(log.matching("tok-9").empty());
        next_launch();
    }
}

TEST_F(ManagerDialogue, FailedVersionCheckShowsTheOfferedVersionAndTheManagersError)
{
    LogCapture log;
    std::string suffix;
    const PeerRecord record = run(
        {"--server-version", "60000", "--critical", "--url-update", "https://update.example/get", "--error", "2063"},
        Launch{0, "", "", "tok-1", "", ""}, [&] {
            if (current_player())
                suffix = player().versionSuffix();
            return world().has(activated("error"));
        });
    log.flush();
    EXPECT_TRUE(record.ended_ok()) << record.text();
    EXPECT_TRUE(record.received("CM_AUTH_TOKEN").size() == 1u);
    EXPECT_EQ(suffix, " (available version: 60000)");
    EXPECT_EQ(log.matching("Client software should be updated from version 59851 to 60000 "
                           "(https://update.example/get).")
                  .size(),
              1u);
    EXPECT_EQ(log.matching("Update API(manager): https://update.example/get").size(), 1u);
    ASSERT_TRUE(world().has(activated("error")));
    EXPECT_FALSE(direction_play_.has_value());
}

// A Russian interface asks the manager for Russian; and a newest release that differs from the
// build number only above its low 32 bits is still a different version.
TEST_F(ManagerDialogue, ARussianInterfaceAsksForRussianAndEveryVersionBitCounts)
{
    std::strcpy(io_->args.language, "ru");
    const std::string beyond_32_bits = std::to_string((int64_t{1} << 32) + 59851);
    std::string suffix;
    const PeerRecord record = run({"--server-version", beyond_32_bits}, Launch{42, "", "", "tok-1", "", ""}, [&] {
        if (current_player())
            suffix = player().versionSuffix();
        return direction_play_.has_value();
    });
    EXPECT_TRUE(record.ended_ok()) << record.text();
    EXPECT_EQ(record.received("CM_SET_LANGUAGE"), std::vector<std::string>{R"({"language": "LANGUAGE_RU"})"});
    EXPECT_EQ(suffix, " (available version: " + beyond_32_bits + ")");
}

TEST_F(ManagerDialogue, LoadingProfilesProgressIsHalvedAndRaisedByTen)
{
    const PeerRecord record =
        run({"--loading-profiles", "37,-5,none", "--direction", "speed-test", "--ping", "1500", "--name-hex", "53"},
            Launch{42, "", "", "tok-1", "", ""});
    EXPECT_TRUE(record.ended_ok()) << record.text();
    EXPECT_EQ(profiles_progress_, (std::vector<int32_t>{28, 8, 10}));
    ASSERT_TRUE(direction_speed_test_.has_value());
    EXPECT_EQ(direction_speed_test_->ping(), 1500);
    EXPECT_EQ(direction_speed_test_->name(), "S");
    EXPECT_FALSE(direction_play_.has_value());
}

TEST_F(ManagerDialogue, UdpInputsSettingDecidesTheClientsCapabilities)
{
    const std::pair<int, const char*> cases[] = {{1, R"({"capabilities": ["UDP_INPUTS"]})"}, {0, "{}"}};
    for (const auto& [use_udp, expected] : cases) {
        SCOPED_TRACE(use_udp);
        const kr_test::ScopedSetting udp_inputs(KR_ENV_INPUTS_USE_UDP, use_udp);
        const PeerRecord record = run({}, Launch{42, "", "", "tok-1", "", ""});
        EXPECT_TRUE(record.ended_ok()) << record.text();
        EXPECT_EQ(record.received("M_CAPABILITIES"), std::vector<std::string>{expected});
        next_launch();
    }
}

TEST_F(ManagerDialogue, VersionAnswerTakesOverAddressesAndLanguageAndNoticesReachTheState)
{
    LogCapture log;
    std::string website;
    std::string select_payment;
    const PeerRecord record = run(
        {"--url-website", "https://site.example/", "--url-select-payment", "https://pay.example/", "--language", "2",
         "--send", R"(MC_IN_SERVER_QUEUE={"header": "Queue", "message": "3rd", "current_time": 12})",
         "--send", R"(MC_SERVER_LOADING={"header": "Server", "message": "starting"})",
         "--send", R"(MC_SERVER_LOAD_COMPLETE={"header": "Ready"})", "--send", "MC_AUTH_SUCCESS", "--send", "3000"},
        Launch{42, "", "", "tok-1", "", ""}, [&] {
            if (current_player()) {
                website = player().urlSettings().websiteUrl();
                select_payment = player().urlSettings().selectPaymentUrl();
            }
            // The zone list is answered from its own thread: the run goes on until it has been.
            return direction_play_.has_value() && !log.matching("C=>M: CM_ZONE_SERVER_PINGS").empty();
        });
    log.flush();
    EXPECT_TRUE(record.ended_ok()) << record.text();
    EXPECT_EQ(website, "https://site.example/");
    EXPECT_EQ(select_payment, "https://pay.example/");
    EXPECT_EQ(languages_, std::vector<GUILanguage>{GUI_LANGUAGE_RUSSIAN});
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::LanguageSet, {}, GUI_LANGUAGE_RUSSIAN)));
    EXPECT_EQ(notices_, (std::vector<std::string>{"queue:Queue:3rd:12", "loading:Server:starting", "complete:Ready"}));
    // The same version as the build's: no version line.
    EXPECT_TRUE(log.matching("New software version available").empty());
    EXPECT_TRUE(log.matching("should be updated").empty());
    // A type the manager dispatcher has no entry for is refused by name.
    EXPECT_EQ(record.received("M_UNSUPPORTED"), std::vector<std::string>{R"({"messag_type": 3000})"});
    // The empty zone list is answered with an empty list.
    EXPECT_EQ(record.received("CM_ZONE_SERVER_PINGS"), std::vector<std::string>{"{}"});
}

TEST_F(ManagerDialogue, ManagersRefusalsEndInTheirErrors)
{
    struct Case {
        const char* label;
        std::string send;
        WorldEvent state;  // the state that shows the refusal
        int32_t code;
    };
    const Case cases[] = {
        {"authorisation failed", R"(MC_AUTH_FAILED={"reason": 1})", activated("error"), PlayerErrorBadAuthorization},
        {"all servers busy", R"(MC_ALL_BUSY={"faq_url": "%site_url%%language%/busy"})", activated("error"),
         PlayerErrorNotServers},
        {"part of day used up",
         R"(MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED={"header": "h", "text": "t", "btn_continue": "c", )"
         R"("btn_cancel": "x", "URL": "u"})",
         activated("finalization"), PlayerErrorSubscriptionPartOfDayExpired},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int32_t code = -1;
        std::string faq;
        bool has_last_message = false;
        const PeerRecord record =
            run({"--url-website", "https://site.example/", "--send", c.send, "--direction", "none"},
                Launch{42, "", "", "tok-1", "", ""}, [&] {
                    if (!world().has(c.state))
                        return false;
                    code = static_cast<TestState*>(player().currentState())->code;
                    faq = player().urlSettings().allBusyFaqUrl();
                    has_last_message = player().lastServerMessage() != nullptr;
                    return true;
                });
        EXPECT_TRUE(record.ended_ok()) << record.text();
        EXPECT_EQ(code, c.code);
        if (c.code == PlayerErrorNotServers) {
            EXPECT_EQ(faq, "https://site.example/en/busy");
        }
        EXPECT_EQ(has_last_message, c.code == PlayerErrorSubscriptionPartOfDayExpired);
        next_launch();
    }
}

}  // namespace
