#pragma once
// What the player's states ask of the Player: everything a link or a dispatcher may ask
// (SessionHost), and the state machine, the session, the GUI's screens, the services and the
// pending output actions. The Player implements it; states include this header, never the
// Player's.
//
// Threading: as SessionHost; every operation added here runs on the player thread only, except
// setNextState, which called from another thread is turned into a posted ErrorMessage.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "network.pb.h"
#include "player/session_host.h"

struct kr_context;
struct kr_input_devices;
class AbstractPlayerSession;
class AbstractPlayerState;
class ConnectionManager;
class ModalMessage;
class PlayerStatistics;
class TextBlock;
class hotkey_change_subscription;

class StateHost : public SessionHost {
public:
    // The only way to change state: the state (or null, which ends the state machine) becomes
    // current at the end of the next message drain; the last request before it wins.
    virtual void setNextState(std::unique_ptr<AbstractPlayerState> state) = 0;
    // Ends the session normally (the finalization state with code 0).
    virtual void finalize() = 0;
    // Tells the service, then waits for its close confirmation or ends the session at once.
    virtual void stop(kr_context* context) = 0;

    // Back to the game: the running state comes next. The countdown is left as it is; a notice
    // that lets the user continue switches it on first (setTimerEnabled).
    virtual void resumePlaying() = 0;
    // The remaining-time countdown runs or stops; switching it on restarts it at normal speed.
    virtual void setTimerEnabled(bool enabled) = 0;
    // The play time the service granted after a payment; the remaining-time countdown counts
    // down from it.
    virtual void setRemainingPlayTime(int64_t seconds) = 0;
    // Stops the media services; full also closes the control links. Called from a message
    // handler, it runs once the handler has returned (it waits for threads that post).
    virtual void disconnectServices(bool full) = 0;
    // The change-subscription experiment the Player keeps for the run.
    virtual hotkey_change_subscription& subscriptionExperiment() = 0;

    // The current state; null before the first switch and after the last.
    virtual AbstractPlayerState* currentState() const = 0;
    virtual AbstractPlayerSession& session() = 0;
    // Any thread: the transport registry of the Player's links.
    virtual const std::shared_ptr<ConnectionManager>& connectionManager() const = 0;

    virtual void showModal(kr_context* context, const ModalMessage& message) = 0;
    virtual void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text,
                                  int32_t button_set, int32_t icon, const std::vector<std::string>& captions,
                                  const std::string& image) = 0;
    virtual void showNotification(kr_context* context, const std::string& text, NotifyIconType icon) = 0;
    virtual void set_progress(int32_t percent, int32_t text_index) = 0;
    virtual const std::string& versionSuffix() const = 0;

    virtual const std::shared_ptr<const google::protobuf::Message>& lastServerMessage() const = 0;
    virtual bool isNetworkTestDisabled() const = 0;
    virtual bool hasManagerCapability(jx::network::protocol::CapabilitiesType type) const = 0;
    virtual const std::string& getSessionText() const = 0;
    virtual const std::string& gaClientId() const = 0;
    virtual bool isActive() const = 0;

    // The input service.
    virtual void setInputStreamDisconnectedSent(bool sent) = 0;
    // Input reaches the game or not, from this step's input turn on (PLAYERMSG_BLOCK_SEND_INPUTS
    // takes effect only at the next drain).
    virtual void setBlockSendInputs(bool block) = 0;
    // Any thread.
    virtual void stopInputConnect() = 0;
    virtual void setInputDevices(const kr_input_devices& devices) = 0;
    // Sends the pending key releases so that nothing stays pressed in the game.
    virtual void requestInputFlush() = 0;
    // UDP input is both allowed and chosen for this session.
    virtual bool udpInputsInUse() const = 0;
    // Any thread (the media services' connecting threads): whether UDP input was chosen.
    virtual void setUseUdpInputs(bool use) = 0;

    // The session statistics and their upload thread.
    virtual PlayerStatistics& statistics() = 0;
    virtual void startStatisticsUpload() = 0;
    virtual void stopStatisticsUpload() = 0;

    // Analytics events.
    virtual void setGACategory(int32_t category) = 0;
    virtual void sendGAEvent(int32_t action) = 0;
    // An event under the given category; the current category stays.
    virtual void sendGAEventInCategory(int32_t category, int32_t action) = 0;

    // Messages on the game-controller link.
    virtual void sendExtendSubscription() = 0;
    virtual void sendSubscriptionContinue() = 0;
    virtual void sendSubscriptionLimitContinue() = 0;
    virtual bool sendAssessment(int32_t video_quality, int32_t audio_quality, bool delay_noticed) = 0;
    virtual void sendInputStreamDisconnected() = 0;

    // Output actions emitted at the end of the step (a later request replaces an earlier one).
    virtual void navigateToUrl(const std::string& url) = 0;
    virtual void openPaymentUrl(const std::string& url) = 0;
    virtual void setGameSessionId(const std::string& game_session_id) = 0;
    virtual void openSupportSite() = 0;
};
