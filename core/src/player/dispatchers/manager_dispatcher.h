#pragma once
// The dispatcher of the manager link ("M"): the first phase of a session. It answers the
// manager's acceptance with the client's capabilities; on the manager's capabilities it sends
// the language, the system information, the video settings and the version, all in one step;
// on the version answer it takes over the service's addresses and language and authorises the
// user; it hands zone-server lists to the zone pings, queue and loading notices to the GUI and
// the manager's direction (play on a game server, or a speed test first) to the Player. Its
// M_ERROR shows the error screen (not critical).
//
// Threading: the player thread. Only the zone pings run elsewhere, on threads of their own that
// send through the same link; the dispatcher's destruction joins them.

#include <cstdint>
#include <memory>
#include <string>

#include "player/dispatchers/protobuf_dispatcher.h"
#include "player/dispatchers/zone_pings.h"
#include "player/player_gui.h"
#include "player/settings_view.h"

struct kr_system_info_pair;

class ManagerDispatcher : public ProtobufDispatcher {
public:
    // What the manager link's initialisation hands over for the session opening.
    struct SessionParams {
        uint32_t game_id = 0;
        std::string login;
        std::string password;  // never logged
        std::string token;     // never logged
        const kr_system_info_pair* system_info = nullptr;  // the start-up block's list, read-only
        uint16_t system_info_count = 0;
        std::string partner_game_center_game_id;
        std::string partner_remote_params;
    };

    // Which authorisation follows the version answer.
    enum class AuthMode {
        None = 0,           // before the first SetSessionParams: nothing is sent
        Password = 1,       // CM_AUTH with the login and the salted password digest
        TokenWithGame = 2,  // a token for a game: the manager knows the user already, nothing is sent
        Token = 3,          // CM_AUTH_TOKEN
        Partner = 4,        // CM_AUTH_TOKEN_LUMSEL
    };

    // The zone pings send their answers on the same link.
    ManagerDispatcher(SessionHost* host, ProtocolLink* link, const std::string& name,
                      std::unique_ptr<AbstractZonePings> zone_pings);
    ~ManagerDispatcher() override;

    // Called by the manager link's initialisation, before it connects: keeps the values and
    // chooses the auth mode.
    void SetSessionParams(SessionParams params);
    const SessionParams& sessionParams() const { return mSessionParams; }
    AuthMode authMode() const { return mAuthMode; }

    // The password digest the manager expects: SHA-1 of the password followed by the salt, as
    // 40 lower-case hexadecimal digits. Never logged.
    static std::string PasswordDigest(const std::string& password, const std::string& salt);

private:
    void SendCapabilities();
    void ReceiveCapabilities(const ProtobufMessage& message);
    void SendLanguageAndVersion();
    void SendSetLanguage(GUILanguage language);
    void SendValidateVersion(const std::string& software, uint32_t build_number);
    void SendSystemInfo();
    void SendVideoSettings();
    void ValidateVersion(const ProtobufMessage& message);
    void Authorise();
    void AuthFailed(const ProtobufMessage& message);
    void AllBusy(const ProtobufMessage& message);
    void Play(const ProtobufMessage& message);
    void DirectionSpeedTest(const ProtobufMessage& message);
    void InServerQueue(const ProtobufMessage& message);
    void ServerLoading(const ProtobufMessage& message);
    void ServerLoadComplete(const ProtobufMessage& message);
    void LoadingProfiles(const ProtobufMessage& message);
    void SubscriptionPartOfDayExpired(const ProtobufMessage& message);

    SessionParams mSessionParams;
    AuthMode mAuthMode = AuthMode::None;
    std::unique_ptr<AbstractZonePings> mZonePings;
    const SettingsView& mSettings;  // the Player's; outlives the dispatcher
};
