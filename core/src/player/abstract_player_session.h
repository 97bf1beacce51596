#pragma once
// What the Player asks of its control session (the manager, game-server and game-controller
// links). PlayerSession, built with the player connections, implements it. Links are named by
// LinkId (the manager, the game server and the game controller).
// Player thread only, unless an operation says otherwise.

#include <cstdint>
#include <functional>
#include <string>

#include "player/link_id.h"

namespace google::protobuf {
class MessageLite;
}

struct kr_system_info_pair;

class AbstractPlayerSession {
public:
    virtual ~AbstractPlayerSession() = default;

    // Lets each link check its keep-alive and run at most one queued network event; the
    // dispatchers run here and call the Player directly.
    virtual void Process() = 0;
    virtual void Connect(LinkId link) = 0;
    // Says goodbye first when the link is open.
    virtual void Disconnect(LinkId link) = 0;
    // True also while connecting; false for an unknown link.
    virtual bool IsConnected(LinkId link) const = 0;
    // Sends one message (none for a type without a body); the send is logged.
    virtual void Send(LinkId link, uint32_t message_type, const google::protobuf::MessageLite* message) = 0;
    // M_CLIENT_BEFORE_CLOSE to the highest connected link; the links then ignore everything but
    // the closing messages.
    virtual void SendClientBeforeClose() = 0;
    // The callable runs on the player thread when the link has connected.
    virtual void SetOnConnected(LinkId link, std::function<void()> on_connected) = 0;
    // Whether a failure of the link still matters: not once the next link of the chain (manager,
    // game server, game controller) is connecting or connected; always for the last one.
    virtual bool IsErrorRelevant(LinkId link) const = 0;

    // The initialisers, before Connect; false while the link is not disconnected (the kept
    // credentials and host are updated all the same). Tokens, logins and passwords are never
    // logged.
    virtual bool ManagerInitialize(const std::string& host, uint16_t port, uint32_t game_id,
                                   const std::string& login, const std::string& password, const std::string& token,
                                   const kr_system_info_pair* system_info, uint16_t system_info_count,
                                   const std::string& partner_game_center_game_id,
                                   const std::string& partner_remote_params) = 0;
    // server_name and session_token: the 16-byte values of the manager's direction.
    virtual bool GameServerInitialize(const std::string& host, uint16_t port, int64_t connection_id,
                                      int64_t user_id, int64_t session_id, const std::string& server_name,
                                      const std::string& session_token) = 0;
    virtual bool GameControllerInitialize(const std::string& host, uint16_t port, int32_t token) = 0;

    // What the last ManagerInitialize kept.
    virtual uint32_t gameId() const = 0;
    virtual const std::string& login() const = 0;
    virtual const std::string& password() const = 0;
    // The game server's host: from the last GameServerInitialize, or set for a direct
    // connection to the streams.
    virtual const std::string& gameServerHost() const = 0;
    virtual void setGameServerHost(const std::string& host) = 0;
};
