#pragma once
// What the game controller's messages ask of the Player beyond SessionHost: the streams, the
// remaining-time countdown and the states the controller's news lead to. The program's
// components build it (PlayerComponents::createGameControllerHost), where the media services
// and those states are known; the game-controller dispatcher reaches it through
// SessionHost::gameController().
//
// Threading: the player thread, except reconnectInputService, which runs on the dispatcher's
// "Reconnect input stream" thread and may block for the whole input-link handshake.

#include <cstdint>
#include <memory>
#include <string>

namespace google::protobuf {
class Message;
}
namespace jx::network::protocol::sc {
class Play;
}

class GameControllerHost {
public:
    virtual ~GameControllerHost() = default;

    // The media services stop; full also closes every control link.
    virtual void disconnectServices(bool full) = 0;
    // The loader at 0 percent with the "closing" text, shown.
    virtual void showClosing() = 0;

    // The on-screen countdown of the play time the service reports.
    virtual void setTimerEnabled(bool enabled) = 0;
    virtual void setTimeLeft(int32_t seconds) = 0;
    // The seconds the countdown shows now.
    virtual int32_t remainingTimeShown() const = 0;
    virtual void setShowRemainingTime(bool show) = 0;

    // A page the service wants the user to see, opened by the shell at the end of the step.
    virtual void navigateToUrl(const std::string& url) = 0;

    // The demo launch, where the end of the trial is an error rather than an offer.
    virtual bool isRunDemo() const = 0;

    // The next states the controller's news lead to.
    virtual void showRatingDone() = 0;
    // The streams open again on the ports and tokens given.
    virtual void reconnectStreams(const jx::network::protocol::sc::Play& play) = 0;
    // The state that shows a service notice about the play time or the subscription: the
    // message's type (SC_GAME_PLAY_END, SC_TRIAL_TIME_FINISHED, SC_SUBSCRIPTION_LIMIT_TIME_EXPIRED,
    // SC_SUBSCRIPTION_EXPIRED) picks it, the message is its content.
    virtual void showServiceNotice(uint32_t message_type, std::shared_ptr<const google::protobuf::Message> message) = 0;

    // The game server's address, which the streams share.
    virtual std::string gameServerHost() const = 0;
    // Reconnect thread: disconnects the input service and connects it again to the new port.
    virtual void reconnectInputService(const std::string& host, uint16_t port, int32_t token) = 0;
};
