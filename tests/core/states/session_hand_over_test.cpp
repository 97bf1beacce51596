// The two states behind the real session start in a Player: the partner launch hands its play
// URL back (REST peer over HTTPS), and the manager's speed-test direction leads into the
// speed-test state (Python speed-test server).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "network.manager-client.pb.h"
#include "player/player_messages.h"
#include "player/session_start/session_start.h"
#include "player/states/connecting_states.h"
#include "player/states/partner_launch_state.h"
#include "player/states/speed_test_state.h"
#include "player_fixture.h"
#include "poll_until.h"
#include "scoped_setting.h"
#include "service_peer.h"
#include "speed_test_peer.h"
#include "test_certificates.h"

using namespace std::chrono_literals;
namespace protocol = jx::network::protocol;

namespace {

// The test gives this key to both ends: the client reads it from its setting and the peer gets it
// as --key.
constexpr const char* kApiKey = "partner-key-20-chars";

class NoServices : public ServiceConnector {
public:
    // Connects nothing: the session stays in the initialization state.
    bool connectServices(const StreamEndpoints&) override { return false; }
};

// The session start's states as the program builds them; the partner's REST address is the
// test peer's.
class ProgramStates : public SessionStartStates {
public:
    std::unique_ptr<AbstractPlayerState> contextTestState(StateHost&) override { return nullptr; }
    std::unique_ptr<AbstractPlayerState> speedTestState(StateHost& host,
                                                        const protocol::mc::DirectionSpeedTest& direction) override
    {
        return std::make_unique<PlayerStateSpeedTest>(&host, SpeedTestDirection::fromMessage(direction));
    }
    std::unique_ptr<AbstractPlayerState> partnerLaunchState(StateHost& host, const std::string&,
                                                            const kr_args& args) override
    {
        // partner_api_base is read when the state is built, so a test has to fill it in before the
        // step that enters the state.
        return std::make_unique<player_state_lumsel>(&host, partner_api_base, PartnerLaunchFields::fromArgs(args),
                                                     args.language);
    }

    // Empty until a test sets it, because the peer's port is known only once the peer is running.
    std::string partner_api_base;
};

class SessionHandOverTest : public PlayerFixture {
protected:
    void prepare_launch() override
    {
        // services_ and states_ are handed to the session start here and stay members of the
        // fixture. The world gets only a raw pointer, so session_start_ remains the owner.
        session_start_ = std::make_unique<SessionStart>(services_, states_, SessionStart::DemoListener{0});
        world().session_start = session_start_.get();
    }
    void TearDown() override
    {
        // The launch has to end before the reset, because world() still holds the raw pointer set
        // in prepare_launch and would be left with a dangling one.
        end_launch();
        session_start_.reset();
    }
    bool stepUntil(const std::function<bool()>& condition)
    {
        // The player moves on only when it is stepped, so each poll runs one step. After 30 s
        // without the condition the result is false and the caller's assertion fails.
        return kr_test::poll_until(condition, [this] { step(); }, 30s);
    }

    // Member order matters here: ca_file_ reads certificates_.ca_cert while it is being
    // initialized, and session_start_ comes last so that it is destroyed before the services and
    // states it was built on.
    TestCertificates certificates_;
    kr_test::ScopedSetting ca_file_{KR_ENV_NETWORK_CA_FILE, certificates_.ca_cert};
    kr_test::ScopedSetting api_key_{KR_ENV_SECURITY_PARTNER_API_KEY, kApiKey};
    kr_test::ScopedSetting server_key_{KR_ENV_SECURITY_GAME_SERVER_RSA_MODULUS, shared_test_rsa_key().modulus_base64};
    kr_test::ScopedSetting no_network_test_{KR_ENV_PLAYER_DISABLE_NETTEST, 1};
    NoServices services_;
    ProgramStates states_;
    std::unique_ptr<SessionStart> session_start_;
};

TEST_F(SessionHandOverTest, ThePartnersPlayUrlOpensTheManagerOrIsError256)
{
    struct Case {
        const char* play_url;
        bool opens_manager;
    };
    // Both URLs carry the same token, so the outcome depends on the part before the query: the
    // korvane scheme opens the manager, the https address ends in an error.
    const Case cases[] = {
        {"korvane://?token=partner-play-token", true},
        {"https://play.example/start?token=partner-play-token", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.play_url);
        ServicePeer service({"--partner", player_state_lumsel::kPartnerName, "--key", kApiKey, "--game-id",
                             player_state_lumsel::kPartnerGameId, "--play-url", c.play_url, "--cert",
                             certificates_.server_cert, "--keyfile", certificates_.server_key});
        // A fatal assertion inside a helper only returns from that helper. The wrapper makes this
        // test stop as well when the launch did not start.
        ASSERT_NO_FATAL_FAILURE(start_launch());
        // The address and the launch arguments are set after the launch starts and before its
        // first step, since that step already enters the partner state.
        states_.partner_api_base = "https://127.0.0.1:" + std::to_string(service.port()) + "/api/ok/";
        io_->args.behaviour = KR_BEHAVIOUR_PARTNER;
        std::strcpy(io_->args.partner_user_id, "u-5");
        step();
        ASSERT_EQ(player().currentState()->id(), PlayerStateIdLumsel);
        if (c.opens_manager) {
            // The play URL's token has to end up in the launch arguments, and the link has to be
            // initialized by the time the resolve-server state is current.
            ASSERT_TRUE(stepUntil([this] { return player().currentState()->id() == PlayerStateIdResolveServer; }));
            EXPECT_EQ(std::string(io_->args.token), "partner-play-token");
            EXPECT_FALSE(world().of_kinds({WorldEvent::Kind::LinkInitialized}).empty());
        } else {
            ASSERT_TRUE(stepUntil([this] { return world().has(activated("error")); }));
            EXPECT_EQ(current()->code, PlayerErrorInternal);
            EXPECT_EQ(current()->text, "");
        }
    }
}

TEST_F(SessionHandOverTest, TheManagersSpeedTestDirectionStartsTheSpeedTest)
{
    SpeedTestPeer peer({"--script", "idle"});
    // This test leaves the launch arguments as they are, so the first step goes to the
    // resolve-server state and not to the partner launch.
    step();
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdResolveServer);
    protocol::mc::DirectionSpeedTest direction;
    direction.set_user_id(1);
    direction.set_token_session("session-token");
    direction.set_port(peer.port());
    direction.set_name("st-1");
    direction.set_ip("127.0.0.1");
    direction.set_connect_id(77);
    direction.set_ping(12000);
    // The direction is posted straight to the player's pool, in place of a manager link that would
    // deliver it. A later step takes it out and changes the state.
    player().pool().post<ServerMessageBase<protocol::mc::DirectionSpeedTest>>(PLAYERMSG_DIRECTION_SPEED_TEST,
                                                                              direction);
    ASSERT_TRUE(stepUntil([this] { return player().currentState()->id() == PlayerStateIdSpeedTest; }));
    ASSERT_TRUE(peer.waitFor("RECEIVED CS_SPEED_TEST"));
    // waitFor stores the matching line last, so back() is the CS_SPEED_TEST report itself and not
    // a line that came before it.
    EXPECT_NE(peer.lines().back().find(R"("token_session": "c2Vzc2lvbi10b2tlbg==")"), std::string::npos)
        << peer.lines().back();
}

}  // namespace
