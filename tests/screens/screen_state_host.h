/*
 * Lets a player state run and show its screen with no session behind it. Modals and notifications
 * pass straight through to an InPlayerGui owned by the caller, and they reach the picture only
 * when the caller then draws that GUI. Setters drop their argument, so what a state sets is not
 * read back: the matching getters keep answering with fixed, empty or null values. URL settings,
 * the experiment, the statistics and the message pool are real objects held by the host, so
 * changes made through those references last as long as it does.
 */
#pragma once
// A StateHost for drawing a state's screen without a Player: the screens go to the real in-player
// GUI, the settings are the process's, and every other request of the state is ignored. Player
// thread (the test's) only.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "player/experiments/hotkey_change_subscription.h"
#include "player/in_player_gui.h"
#include "player/player_url_and_language_settings.h"
#include "player/state_host.h"
#include "player/statistics/player_statistics.h"
#include "ui/text_block.h"

class ScreenStateHost final : public StateHost {
public:
    // Keeps a reference only, so the GUI must outlive the host. A fixture that holds both declares
    // the GUI first: members are built in that order and destroyed in reverse.
    explicit ScreenStateHost(InPlayerGui& gui) : gui_(gui) {}

    // ---- what a screen needs
    AbstractPlayerGUI* gui() const override { return &gui_; }
    PlayerUrlAndLanguageSettings& urlSettings() override { return url_settings_; }
    const SettingsView& settings() const override { return environmentSettings(); }
    hotkey_change_subscription& subscriptionExperiment() override { return experiment_; }
    const std::string& getSessionText() const override { return session_text_; }
    void showModal(kr_context* context, const ModalMessage& message) override
    {
        gui_.showModalMessage(context, message);
    }
    void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text, int32_t button_set,
                          int32_t icon, const std::vector<std::string>& captions, const std::string& image) override
    {
        gui_.showModalMessage(context, title, text, button_set, icon, captions, image);
    }
    void showNotification(kr_context* context, const std::string& text, NotifyIconType icon) override
    {
        gui_.notify(context, text, icon);
    }

    // ---- ignored
    ThreadMessagePool& pool() override { return pool_; }
    // Dropped, unlike showNotification() above, which does reach the GUI. A notice sent through
    // this call does not appear in a rendered screen.
    void notify(const std::string&, NotifyIconType) override {}
    void raiseBehaviorException(const BehaviorException&, bool) override {}
    void onConnectionError(LinkId, const std::string&, PlayerError, bool) override {}
    void onClientBeforeCloseConfirmation() override {}
    void disconnectLink(LinkId) override {}
    void reconnectManager(const std::string&, uint16_t, const std::string&) override {}
    int getKeepAliveTimeout() const override { return 0; }
    const std::string& softwareId() const override { return empty_; }
    int32_t buildNumber() const override { return 0; }
    void setVersionSuffix(const std::string&) override {}
    void setManagerCapabilities(std::vector<std::string>) override {}
    void setLastServerMessage(std::shared_ptr<const google::protobuf::Message>) override {}
    // The return type is a reference and there is no controller host to refer to, so a state that
    // asks for one ends the test process at once. session() does the same.
    GameControllerHost& gameController() override { std::abort(); }
    // The state is taken by value, so it is destroyed when the call returns without having been
    // activated here. currentState() stays null, and a requested transition cannot replace the
    // screen under test.
    void setNextState(std::unique_ptr<AbstractPlayerState>) override {}
    void finalize() override {}
    void stop(kr_context*) override {}
    void resumePlaying() override {}
    void setRemainingPlayTime(int64_t) override {}
    void setTimerEnabled(bool) override {}
    void disconnectServices(bool) override {}
    AbstractPlayerState* currentState() const override { return nullptr; }
    AbstractPlayerSession& session() override { std::abort(); }
    const std::shared_ptr<ConnectionManager>& connectionManager() const override { return connections_; }
    void set_progress(int32_t, int32_t) override {}
    const std::string& versionSuffix() const override { return empty_; }
    const std::shared_ptr<const google::protobuf::Message>& lastServerMessage() const override { return message_; }
    bool isNetworkTestDisabled() const override { return true; }
    // False for every capability, even after setManagerCapabilities(), whose list is dropped.
    bool hasManagerCapability(jx::network::protocol::CapabilitiesType) const override { return false; }
    const std::string& gaClientId() const override { return empty_; }
    bool isActive() const override { return true; }
    void setInputStreamDisconnectedSent(bool) override {}
    void stopInputConnect() override {}
    void setBlockSendInputs(bool) override {}
    void setInputDevices(const kr_input_devices&) override {}
    void requestInputFlush() override {}
    bool udpInputsInUse() const override { return false; }
    void setUseUdpInputs(bool) override {}
    PlayerStatistics& statistics() override { return statistics_; }
    void startStatisticsUpload() override {}
    void stopStatisticsUpload() override {}
    void setGACategory(int32_t) override {}
    void sendGAEvent(int32_t) override {}
    void sendGAEventInCategory(int32_t, int32_t) override {}
    void sendExtendSubscription() override {}
    void sendSubscriptionContinue() override {}
    void sendSubscriptionLimitContinue() override {}
    bool sendAssessment(int32_t, int32_t, bool) override { return false; }
    void sendInputStreamDisconnected() override {}
    void navigateToUrl(const std::string&) override {}
    void openPaymentUrl(const std::string&) override {}
    void setGameSessionId(const std::string&) override {}
    void openSupportSite() override {}

private:
    InPlayerGui& gui_;
    // Built from the same environmentSettings() that settings() returns, so both accessors start
    // from one source.
    PlayerUrlAndLanguageSettings url_settings_{environmentSettings()};
    hotkey_change_subscription experiment_;
    PlayerStatistics statistics_;
    ThreadMessagePool pool_{4096};
    // A fixed text, so that a screen showing it renders the same on each run and can be compared
    // with a stored picture.
    std::string session_text_ = "1234567";
    // Backs the getters that return a const reference to a string, which need an object that lives
    // as long as the host.
    std::string empty_;
    // Nothing assigns this pointer or message_, so their getters hand out a reference to a null
    // shared_ptr, which callers have to test before use.
    std::shared_ptr<ConnectionManager> connections_;
    std::shared_ptr<const google::protobuf::Message> message_;
};
