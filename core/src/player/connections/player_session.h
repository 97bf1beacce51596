#pragma once
// The registry of the client's three control links: manager (0, "M"), game server (1, "GS")
// and game controller (2, "GC"), created with the session and destroyed with it. It
// initialises, connects, disconnects and polls them by LinkId, keeps the user's
// credentials for a reconnect ordered by the manager and the game server's host for the game
// controller, sends the close notice and answers whether a link's failure still matters.
//
// The chain: the manager directs the client to a game server, whose acceptance closes the
// manager link; the game server directs it to the game controller, whose acceptance closes the
// game-server link. A link's error matters only until the next link of the chain is started.
//
// Threading: player thread only. The map never changes after construction, so the
// dispatchers' worker threads, which send through their own connection, never touch it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/thread_checker.h"
#include "player/abstract_player_session.h"
#include "player/connections/abstract_player_connection.h"

class GameControllerConnection;
class GameServerConnection;
class ManagerConnection;
class SessionHost;
struct kr_system_info_pair;

class PlayerSession : public AbstractPlayerSession {
public:
    // The keep-alive period is read once, here (SessionHost::getKeepAliveTimeout).
    PlayerSession(SessionHost* host, std::shared_ptr<ConnectionManager> manager,
                  AbstractPlayerConnection::Clock clock = {});
    // Each link says goodbye when open and removes its transport.
    ~PlayerSession() override;
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // Each link in ascending id: keep-alive check, then at most one queued network event. An
    // exception from a dispatcher or a connect handler leaves at once; the links after the one
    // that threw wait for the next step.
    void Process() override;
    void Connect(LinkId link) override;
    void Disconnect(LinkId link) override;
    bool IsConnected(LinkId link) const override;
    void Send(LinkId link, uint32_t message_type, const google::protobuf::MessageLite* message) override;
    // M_CLIENT_BEFORE_CLOSE to the highest link that is connecting or connected, then every
    // dispatcher ignores all but the closing messages. Nothing at all when none is.
    void SendClientBeforeClose() override;
    void SetOnConnected(LinkId link, std::function<void()> on_connected) override;
    bool IsErrorRelevant(LinkId link) const override;

    bool ManagerInitialize(const std::string& host, uint16_t port, uint32_t game_id, const std::string& login,
                           const std::string& password, const std::string& token,
                           const kr_system_info_pair* system_info, uint16_t system_info_count,
                           const std::string& partner_game_center_game_id,
                           const std::string& partner_remote_params) override;
    bool GameServerInitialize(const std::string& host, uint16_t port, int64_t connection_id, int64_t user_id,
                              int64_t session_id, const std::string& server_name,
                              const std::string& session_token) override;
    bool GameControllerInitialize(const std::string& host, uint16_t port, int32_t token) override;

    uint32_t gameId() const override { return mGameId; }
    const std::string& login() const override { return mLogin; }
    const std::string& password() const override { return mPassword; }
    const std::string& gameServerHost() const override { return mGameServerHost; }
    void setGameServerHost(const std::string& host) override { mGameServerHost = host; }

private:
    // The link's connection; null, with a warning, for an id that names none.
    AbstractPlayerConnection* CheckComponent(LinkId link) const;

    ThreadChecker mPlayerThread;  // the thread that built the session
    SessionHost* mHost;  // the Player; outlives the session
    std::shared_ptr<ConnectionManager> mManager;
    std::map<LinkId, std::unique_ptr<AbstractPlayerConnection>> mConnections;
    ManagerConnection* mManagerConnection;                // inside mConnections
    GameServerConnection* mGameServerConnection;          // inside mConnections
    GameControllerConnection* mGameControllerConnection;  // inside mConnections
    uint32_t mGameId = 0;
    std::string mLogin;
    std::string mPassword;
    std::string mGameServerHost;
};
