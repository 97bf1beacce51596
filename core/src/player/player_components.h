#pragma once
// The parts of the Player that are built elsewhere: the GUI, the control session, the
// analytics thread, the input service, the states the Player creates itself and the
// session start of each launch behaviour. The Player gets them from one PlayerComponents
// object that the program hands over (through the PlayerRunner of kr_player_runner.h), so that
// each part plugs in where it is built and each test hands in its own recording fakes.
//
// Which part comes from where: the GUI with the in-player GUI (PlayerGUI); the session with the
// player connections (PlayerSession); the analytics thread with the analytics events
// (GAServiceThread); the input service with the input link (InputService); the finalization,
// error and wait-for-input-devices states, the per-behaviour session start and the manager
// reconnect with the player states and the session start.
//
// Player thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "ga/abstract_ga_service.h"
#include "player/dispatchers/game_controller_host.h"
#include "player/input_service.h"
#include "player/player_gui.h"
#include "player/settings_view.h"
#include "player/abstract_player_session.h"
#include "player/state_host.h"
#include "player/step_participants.h"
#include "player/states/abstract_player_state.h"

namespace google::protobuf {
class Message;
}

class PlayerComponents {
public:
    virtual ~PlayerComponents() = default;

    // Called once each while the Player is constructed, in this order.
    virtual std::unique_ptr<AbstractInputService> createInputService(StateHost& host) = 0;
    // Its thread starts now and sends to the analytics address of the Player's settings.
    virtual std::unique_ptr<AbstractGAService> createAnalytics(const SettingsView& settings) = 0;
    virtual std::unique_ptr<AbstractPlayerSession> createSession(StateHost& host) = 0;
    // Called last while the Player is constructed: the parts that take a turn in the step
    // register here (none by default).
    virtual void addStepParticipants(StateHost& /*host*/, StepParticipants& /*participants*/) {}
    // Called on the first step.
    virtual std::unique_ptr<AbstractPlayerGUI> createGui(StateHost& host) = 0;

    // The session start of a known launch behaviour (1, 2, 3, 6, 7, 8): opens what the
    // behaviour needs and requests the first state through StateHost::setNextState.
    virtual void startSession(StateHost& host, kr_player_io& io) = 0;
    // M_RECONNECT from a control link: the session opens again at the manager with this
    // address and token and the credentials the session kept. Player thread.
    virtual void reconnectManager(StateHost& player_host, const std::string& host, uint16_t port,
                                  const std::string& token) = 0;
    // The thread messages of the session start that no state consumed (the manager's
    // direction, the game server's stream ports, the partner launch's command line); true when
    // handled.
    virtual bool handleSessionMessage(StateHost& /*host*/, kr_context* /*context*/,
                                      const ThreadMessageBase& /*message*/)
    {
        return false;
    }
    // The session was launched from the service's demo page (launch behaviour 8).
    virtual bool isRunDemo() const { return false; }

    virtual std::unique_ptr<AbstractPlayerState> createFinalizationState(
        StateHost& host, const std::string& title, int32_t code, const std::string& text, uint32_t message_type,
        std::shared_ptr<const google::protobuf::Message> server_message) = 0;
    virtual std::unique_ptr<AbstractPlayerState> createErrorState(StateHost& host, const std::string& title,
                                                                  int32_t code, const std::string& text) = 0;
    virtual std::unique_ptr<AbstractPlayerState> createRunningState(StateHost& host) = 0;
    // Called once while the Player is constructed, after the session: what the game
    // controller's messages ask of the Player (the streams, the countdown, the states).
    virtual std::unique_ptr<GameControllerHost> createGameControllerHost(StateHost& host) = 0;
    virtual std::unique_ptr<AbstractPlayerState> createWaitForInputDevicesState(StateHost& host, kr_context* context,
                                                                                kr_player_io& io) = 0;
};
