#pragma once
// What the Player asks of its control session (the manager, game-server and game-controller
// links). PlayerSession, built with the player connections, implements it. Links are named by
// LinkId (the manager, the game server and the game controller).
// Player thread only, unless an operation says otherwise.

#include <cstdint>
#include <functional>

#include "player/link_id.h"

namespace google::protobuf {
class MessageLite;
}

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
};
