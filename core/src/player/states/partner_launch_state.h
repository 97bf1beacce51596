#pragma once
// The partner game centre's launch (behaviour 7): the partner's authorisation becomes an
// ordinary launch URL. While the server-search screen shows, the "Player rest api lumsel"
// worker asks the service's REST API for a play URL signed with the partner's key and posts
// it back as PLAYERMSG_START_AFTER_LUMSEL; the Player parses it and the session start connects
// to the manager with it. A failed request ends in a non-critical error (260 or 261).
//
// Threading: the state's operations run on the player thread. The worker uses only the REST
// client and the state's copied fields and reaches the Player only through its pool; the
// destructor stops and joins it, so it never outlives the state.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "player/states/abstract_player_state.h"

class ClientAPI;
class ThreadMessagePool;
struct kr_args;

// The partner launch fields of the start-up arguments that the play request sends.
struct PartnerLaunchFields {
    std::string user_id;
    std::string union_person_id;
    std::string union_auth_token;
    std::string play_configuration;

    static PartnerLaunchFields fromArgs(const kr_args& args);
};

// The partner play request with its retry rules: up to three attempts, one after the other.
// Posts PLAYERMSG_START_AFTER_LUMSEL with the play URL, or a non-critical ErrorMessage: 260
// when no readable answer came, 261 with the API's message when the API refused. tick runs
// before every attempt. Blocks the calling thread, which owns api; a request that api's abort
// flag cut short ends it without a post.
void requestPartnerPlay(ClientAPI& api, const PartnerLaunchFields& fields, ThreadMessagePool& pool,
                        const std::function<void()>& tick);

class player_state_lumsel final : public AbstractPlayerState {
public:
    // The partner's name and game identifier, which enter the request's signature.
    static constexpr const char* kPartnerName = "Lumsel";
    static constexpr const char* kPartnerGameId = "Armored_Warfare_lumsel";
    static constexpr const char* kThreadName = "Player rest api lumsel";

    // rest_base_url: the cloud-games API base. The partner API key comes from the settings
    // (KR_SECURITY_PARTNER_API_KEY); it signs the request and is neither sent nor logged.
    player_state_lumsel(StateHost* host, const std::string& rest_base_url, const PartnerLaunchFields& fields,
                        const std::string& language);
    // Stops the worker and waits for it: a request in flight is cut short, so leaving the state
    // never waits for the service.
    ~player_state_lumsel() override;

    // Shows the server-search screen and starts the worker.
    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    PlayerStateId id() const override { return PlayerStateIdLumsel; }

private:
    void run();

    // Set when the state goes; the REST client's abort flag.
    std::atomic<bool> mLeaving{false};
    // Built here, used only by the worker from its start to the join.
    std::unique_ptr<ClientAPI> mApi;
    const PartnerLaunchFields mFields;
    std::thread mWorker;
};
