// The partner launch's play request against the REST peer over HTTPS with the test CA, and
// the hand-over of the play URL it returns.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "desktop/kr_args.h"
#include "player_fixture.h"
#include "log_capture.h"
#include "player/states/partner_launch_state.h"
#include "posted_messages.h"
#include "restapi/client_api.h"
#include "scoped_setting.h"
#include "service_peer.h"
#include "test_certificates.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kApiKey = "partner-key-20-chars";
constexpr const char* kAuthToken = "union-auth-secret";
const PartnerLaunchFields kFields{"uid-1", "person-2", kAuthToken, "config-4"};

// Calls requestPartnerPlay() directly on the test's thread, without a player or a state. The
// result is in the pool when the call returns.
class PartnerPlayRequest : public ::testing::Test {
protected:
    ServicePeer startService(const std::string& play_url = "https://play.example/start?session=42")
    {
        return ServicePeer({"--partner", player_state_lumsel::kPartnerName, "--key", kApiKey, "--game-id",
                            player_state_lumsel::kPartnerGameId, "--play-url", play_url, "--cert",
                            certificates.server_cert, "--keyfile", certificates.server_key});
    }
    static ClientAPI client(const ServicePeer& service, const std::string& mode)
    {
        // Built from the port because the scheme has to be https; the peer's certificate is
        // checked against the CA file set by the fixture.
        return ClientAPI("https://127.0.0.1:" + std::to_string(service.port()) + "/api/" + mode + "/", "", kApiKey,
                         player_state_lumsel::kPartnerName, "en");
    }
    // Counts and drains the queue. The first wait is long and the later ones short, so three
    // requests cost three successful waits and a fourth of 300 ms that comes up empty. Draining
    // keeps one case's requests out of the next count.
    static int requestsSeen(ServicePeer& service)
    {
        int seen = 0;
        while (service.next_request(seen == 0 ? 10s : 300ms))
            ++seen;
        return seen;
    }

    // Declared before the setting, which reads the CA path from it during construction.
    TestCertificates certificates;
    kr_test::ScopedSetting ca_file{KR_ENV_NETWORK_CA_FILE, certificates.ca_cert};
    ThreadMessagePool pool{2048};
};

TEST_F(PartnerPlayRequest, AttemptsAndWhatTheyEndIn)
{
    struct Case {
        const char* mode;
        int requests;
        int32_t type;
        int32_t code;
        const char* text;
    };
    // Three is the attempt limit seen here. A refusal carries the service's text, while an answer
    // that could not be used ends as "not responding" with an empty text.
    const Case cases[] = {
        {"ok", 1, PLAYERMSG_START_AFTER_LUMSEL, 0, "https://play.example/start?session=42"},
        // The API's final refusals end at once; the others are tried again.
        {"code35", 1, PLAYERMSG_ERROR, PlayerErrorRestApiError, "refused"},
        {"code5", 3, PLAYERMSG_ERROR, PlayerErrorRestApiError, "refused"},
        {"nonjson", 3, PLAYERMSG_ERROR, PlayerErrorRestApiNotResponding, ""},
        {"status500", 3, PLAYERMSG_ERROR, PlayerErrorRestApiNotResponding, ""},
    };
    ServicePeer service = startService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ClientAPI api = client(service, c.mode);
        int ticks = 0;
        requestPartnerPlay(api, kFields, pool, [&ticks] { ++ticks; });
        EXPECT_EQ(requestsSeen(service), c.requests);
        // The callback runs once per attempt, retries included.
        EXPECT_EQ(ticks, c.requests);
        const auto posted = takePosted(pool);
        // One message however many attempts were made: failures that are retried post nothing of
        // their own.
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].type, c.type);
        EXPECT_EQ(posted[0].code, c.code);
        EXPECT_EQ(posted[0].text, c.text);
        EXPECT_FALSE(posted[0].critical);
    }
}

TEST_F(PartnerPlayRequest, TheSignatureFollowsTheClockSecondAndNoSecretIsLogged)
{
    ServicePeer service = startService();
    LogCapture log;
    ClientAPI api = client(service, "ok");
    // Requests until two fell into one second and two into different seconds; the peer
    // refuses any signature but the one over the shared key, game id and timestamp.
    std::map<std::string, std::string> signature_of_second;
    bool same_second_seen = false, new_second_seen = false;
    // Bounds the loop, so a signature that never meets both conditions fails the two checks after
    // it and does not hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    while (!(same_second_seen && new_second_seen) && std::chrono::steady_clock::now() < deadline) {
        requestPartnerPlay(api, kFields, pool, [] {});
        const auto posted = takePosted(pool);
        ASSERT_EQ(posted.size(), 1u);
        ASSERT_EQ(posted[0].type, PLAYERMSG_START_AFTER_LUMSEL);
        const auto request = service.next_request();
        ASSERT_TRUE(request);
        const std::string& query = request->query;
        // "signature=" is 10 characters long, and the 32 after it are the signature.
        const std::string signature = query.substr(query.find("signature=") + 10, 32);
        // Runs to the end of the query, so it relies on the timestamp being the last parameter.
        const std::string second = query.substr(query.find("timestamp=") + 10);
        const auto known = signature_of_second.find(second);
        if (known != signature_of_second.end()) {
            EXPECT_EQ(known->second, signature);
            same_second_seen = true;
        } else {
            for (const auto& [other_second, other_signature] : signature_of_second)
                EXPECT_NE(other_signature, signature) << other_second << " " << second;
            // Read before the insertion below, so the very first request does not count as a
            // change. With requests in seconds 100, 100 and 101, the first fills the map, the
            // second sets same_second_seen and the third sets new_second_seen, which ends the
            // loop.
            new_second_seen = !signature_of_second.empty();
            signature_of_second[second] = signature;
        }
    }
    EXPECT_TRUE(same_second_seen);
    EXPECT_TRUE(new_second_seen);
    log.flush();
    for (const char* secret : {kApiKey, kAuthToken, "signature="})
        EXPECT_TRUE(log.matching(secret).empty()) << secret;
}

// Runs the whole state inside a player. The certificates come first among the members because the
// CA setting is built from them.
class PartnerLaunchStateTest : public PlayerFixture {
protected:
    TestCertificates certificates;
    kr_test::ScopedSetting ca_file{KR_ENV_NETWORK_CA_FILE, certificates.ca_cert};
    // The state's constructor takes no key, so the key it signs with is supplied through this
    // setting.
    kr_test::ScopedSetting api_key{KR_ENV_SECURITY_PARTNER_API_KEY, kApiKey};
};

// The state shows the search screen while its worker asks; leaving it waits for the worker.
TEST_F(PartnerLaunchStateTest, TheSearchScreenShowsWhileTheWorkerAsksAndLeavingWaitsForIt)
{
    ServicePeer service({"--partner", player_state_lumsel::kPartnerName, "--key", kApiKey, "--game-id",
                         player_state_lumsel::kPartnerGameId, "--cert", certificates.server_cert, "--keyfile",
                         certificates.server_key});
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    const std::string base = "https://127.0.0.1:" + std::to_string(service.port()) + "/api/stall300/";
    player().setNextState(std::make_unique<player_state_lumsel>(&player(), base, kFields, "en"));
    // The switch happens inside a step: setNextState() only names the state, and this call makes
    // it current and opens its screen.
    step();
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdLumsel);
    EXPECT_TRUE(world().has(happened(WorldEvent::Kind::ModalShown)));
    // Waits until the worker's request has arrived, so the launch below ends with that request
    // under way.
    const auto request = service.next_request();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->path, "/api/stall300/games/lumsel/play");
    end_launch();
    EXPECT_EQ(current_player(), nullptr);
}

// Leaving the search while the service holds the request unanswered: the worker's request is
// cut short, no further attempt is made and no error follows the user out.
TEST_F(PartnerLaunchStateTest, LeavingTheSearchCutsASilentRequestShort)
{
    ServicePeer service({"--cert", certificates.server_cert, "--keyfile", certificates.server_key});
    ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    const std::string base = "https://127.0.0.1:" + std::to_string(service.port()) + "/api/silent/";
    player().setNextState(std::make_unique<player_state_lumsel>(&player(), base, kFields, "en"));
    step();
    ASSERT_EQ(player().currentState()->id(), PlayerStateIdLumsel);
    // The request must have reached the service before the state is left; otherwise the stop could
    // come before the worker sent anything, and no silent request would be cut short.
    ASSERT_TRUE(service.next_request());

    // Queued before the clock starts, so the measured time is that of the step which leaves the
    // search, including the wait for its worker.
    player().setNextState(make_test_state(player(), "after"));
    const auto before = std::chrono::steady_clock::now();
    step();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 300)
        << "the step waited for the service";
    EXPECT_EQ(current()->name(), "after");
    // An unusable answer is normally tried again, so a short watch on the queue is needed to show
    // that the stop also ends the retries.
    EXPECT_FALSE(service.next_request(300ms)) << "no attempt after the stop";
    // One more step gives a posted error the chance to be handled; staying in "after" shows there
    // was none to act on.
    step();
    EXPECT_EQ(current()->name(), "after") << "no error screen after the stop";
}

}  // namespace
