#pragma once
// The core object of the client: exactly one exists while the core runs (the PlayerRunner
// creates it on the first step and destroys it when a step ends the core). It owns the control
// session, the GUI, the state machine, the message pool through which every other thread
// reaches the core, the URL and language settings, the step participants and the analytics
// thread. Its parts reach it only through the host interfaces it implements: SessionHost for
// the links and the dispatchers, StateHost for the states.
//
// Threads: every operation runs on the player thread (the thread that created the Player, held
// by a ThreadChecker), except pool(), whose posts any thread may make, and stopInputConnect().
// Other threads never change the state machine: they post an ErrorMessage (setNextState and
// raiseBehaviorException called from another thread are turned into such a post).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/thread_checker.h"
#include "desktop/kr_args.h"
#include "kr_player_interface_version.h"
#include "kr_player_step.h"
#include "network.pb.h"
#include "player/behavior_exception.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/player_components.h"
#include "player/player_messages.h"
#include "player/player_url_and_language_settings.h"
#include "player/settings_view.h"
#include "player/state_host.h"
#include "player/step_participants.h"
#include "player/statistics/player_statistics.h"
#include "thread_messaging/thread_message.h"

class ConnectionManager;
struct kr_context;

class Player final : public StateHost {
public:
    static constexpr uint32_t kPoolCapacity = 2048;
    static constexpr const char* kDefaultSoftwareId = "windows-desktop";
    static constexpr int32_t kDefaultBuildNumber = kr_interface::kBuildNumber;
    // Network worker threads of the connection manager shared by the control and input links.
    static constexpr uint8_t kConnectionThreads = 3;

    // The settings view outlives the Player.
    Player(kr_context* context, std::unique_ptr<PlayerComponents> components, const SettingsView& settings);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // One step; a kr_player_step result. Never throws.
    int step(kr_context* context, kr_player_io* io, double delta_seconds, bool* render);

    // The only way to change state: the state (or null, which ends the state machine) becomes
    // current at the end of the next message drain; the last request before it wins.
    void setNextState(std::unique_ptr<AbstractPlayerState> state) override;
    // Ends the session normally (the finalization state with code 0).
    void finalize() override;
    // Critical: the finalization state with the exception's fields; else the error screen.
    void raiseBehaviorException(const BehaviorException& exception, bool critical) override;
    // PLAYERMSG_ERROR.
    void Error(const ErrorMessage& message);

    // Any thread.
    ThreadMessagePool& pool() override { return mPool; }

    // Window focus: GUI active or not; deactivating also flushes the pressed keys to the game.
    void activate();
    void deactivate();
    // Host commands 1 and 7 and PLAYERMSG_STOP_PLAYER: tells the service, then waits for its
    // close confirmation (bounded by a time-out) or ends the session at once. Inside a message
    // handler, what follows the close notice runs once the handler has returned (see
    // disconnectServices).
    void stop(kr_context* context) override;
    // M_CLIENT_BEFORE_CLOSE_CONFIRMATION.
    void onClientBeforeCloseConfirmation() override { finalize(); }
    // A control link failed (its transport's error, as a session error). Reported unless the
    // error or finalization screen is already current or the session says the link no longer
    // matters (a later link of the chain is started).
    void onConnectionError(LinkId link, const std::string& text, PlayerError code, bool critical) override;
    void disconnectLink(LinkId link) override { mSession->Disconnect(link); }
    // M_RECONNECT: opens the session again at the manager (the session start does it).
    void reconnectManager(const std::string& host, uint16_t port, const std::string& token) override;
    // Any thread: posts PLAYERMSG_NOTIFY with the text and the icon (NOTIFY_ICON_NONE for none).
    void notify(const std::string& text, NotifyIconType icon) override;

    // Pending output actions, emitted at the end of the step (a later request replaces an
    // earlier one).
    void navigateToUrl(const std::string& url) override;
    void openPaymentUrl(const std::string& url) override;
    void setGameSessionId(const std::string& game_session_id) override;
    void openSupportSite() override;

    void set_progress(int32_t percent, int32_t text_index) override;
    // The text drawn after the client's version, such as " (available version: 60000)" when the
    // manager offers a newer one.
    void setVersionSuffix(const std::string& suffix) override { mVersionSuffix = suffix; }
    const std::string& versionSuffix() const override { return mVersionSuffix; }

    // Pass-throughs for states, dispatchers and services.
    void showModal(kr_context* context, const ModalMessage& message) override;
    void showModalMessage(kr_context* context, const TextBlock& title, const TextBlock& text, int32_t button_set,
                          int32_t icon, const std::vector<std::string>& captions, const std::string& image) override;
    void showNotification(kr_context* context, const std::string& text, NotifyIconType icon) override;
    void setLastServerMessage(std::shared_ptr<const google::protobuf::Message> message) override;
    const std::shared_ptr<const google::protobuf::Message>& lastServerMessage() const override
    {
        return mLastServerMessage;
    }
    bool isNetworkTestDisabled() const override;
    // Seconds; the setting's 0 is read as 6.
    int getKeepAliveTimeout() const override;
    bool hasManagerCapability(jx::network::protocol::CapabilitiesType type) const override;
    void setManagerCapabilities(std::vector<std::string> names) override { mManagerCapabilities = std::move(names); }
    const std::vector<std::string>& managerCapabilities() const { return mManagerCapabilities; }
    void setInputStreamDisconnectedSent(bool sent) override { mInputStreamDisconnectedSent = sent; }
    const std::string& getSessionText() const override { return mSessionText; }
    void stopInputConnect() override;
    void setInputDevices(const kr_input_devices& devices) override;
    // The statistics upload thread (the running state starts it on activation, stops it on
    // deactivation).
    void startStatisticsUpload() override
    {
        mStatistics.uploader().start_kibana_thread(mSettings.text(KR_ENV_SERVICE_STATISTICS_URL));
    }
    void stopStatisticsUpload() override { mStatistics.uploader().stop_kibana_thread(); }
    // The media services and the input service feed it; step thread only.
    PlayerStatistics& statistics() override { return mStatistics; }
    void setGACategory(int32_t category) override;
    void sendGAEvent(int32_t action) override;
    void sendGAEventInCategory(int32_t category, int32_t action) override;
    void requestInputFlush() override;
    bool udpInputsInUse() const override { return mUdpInputsAllowed && mUseUdpInputs; }
    void setUseUdpInputs(bool use) override { mUseUdpInputs = use; }

    // Messages without a body, and the rating, on the game-controller link.
    void sendExtendSubscription() override;
    void sendSubscriptionContinue() override;
    void sendSubscriptionLimitContinue() override;
    bool sendAssessment(int32_t video_quality, int32_t audio_quality, bool delay_noticed) override;
    // The input link broke: tells the game controller once; fails without that link. Inside a
    // message handler, the disconnect and what follows run once the handler has returned.
    void sendInputStreamDisconnected() override;

    void resumePlaying() override;
    void setBlockSendInputs(bool block) override;
    void setTimerEnabled(bool enabled) override;
    // Inside a message handler (the Player's or a state's) it runs once the handler has
    // returned, before the next message, with the pool's lock released: closing the input link
    // joins its receive thread, which may be waiting to post into the pool.
    void disconnectServices(bool full) override;
    // The remaining play time the GUI's badge counts down from.
    void setRemainingPlayTime(int64_t seconds) override;
    int64_t remainingPlaySeconds() const { return mRemainingPlaySeconds; }
    hotkey_change_subscription& subscriptionExperiment() override { return mSubscriptionExperiment; }

    AbstractPlayerGUI* gui() const override { return mGui.get(); }
    AbstractPlayerSession& session() override { return *mSession; }
    // Any thread: the transport registry of the Player's links.
    const std::shared_ptr<ConnectionManager>& connectionManager() const override { return mConnectionManager; }
    PlayerUrlAndLanguageSettings& urlSettings() override { return mUrlSettings; }
    const SettingsView& settings() const override { return mSettings; }
    AbstractPlayerState* currentState() const override { return mCurrentState.get(); }
    const std::string& softwareId() const override { return mSoftwareId; }
    int32_t buildNumber() const override { return mBuildNumber; }
    const std::string& gaClientId() const override { return mGAClientId; }
    bool isActive() const override { return mActive; }
    GameControllerHost& gameController() override { return *mGameControllerHost; }

private:
    enum class OutputAction { None, OpenUrl, OpenPaymentUrl, SetSessionId };

    void createGui(kr_context* context, kr_player_io& io);
    void releaseGuiResources(kr_context* context);
    int startup(kr_context* context, kr_player_io& io);
    int startSession(kr_player_io& io);
    void makeAnalyticsClientId(const kr_args& args);

    void processState(const StepContext& step);
    void drainMessages(kr_context* context, kr_player_io& io);
    // Work that waits for threads posting into the pool: inside a message handler it runs as
    // soon as the handler has returned, with the pool's lock released; elsewhere at once.
    void afterHandler(std::function<void()> work);
    void runAfterHandler();
    void applyPendingState(kr_context* context, kr_player_io& io, double delta_seconds);
    void onPlayerCommand(kr_context* context, const kr_player_command& command, kr_player_io& io);
    void onPlayerCommandInputEvent(kr_context* context, const kr_player_command& command, const kr_player_io& io);
    void onMessage(kr_context* context, kr_player_io& io, const ThreadMessageBase& message);
    void onGuiCommand(int32_t command);
    void emitPendingOutput(kr_player_io& io);
    void BeforeCloseConfirmationTimeout();
    // While the service confirms the close: the saving modal and the progress bar at 100.
    void showSavingScreen(kr_context* context);
    // The run-demo launch shows the service's short payment page when the session closes.
    void openDemoPage();
    void sendKeyboardLocale();
    void rebuildSessionText();
    bool onPlayerThread() const { return mPlayerThread.isCurrent(); }

    ThreadChecker mPlayerThread;  // the thread that created the Player
    const SettingsView& mSettings;  // outlives the Player
    // Declared in the order of construction; destroyed in reverse, after the states (see the
    // destructor).
    std::unique_ptr<PlayerComponents> mComponents;
    std::string mSoftwareId = kDefaultSoftwareId;
    int32_t mBuildNumber = kDefaultBuildNumber;
    // Shared with the session's and the input service's links; outlives both.
    std::shared_ptr<ConnectionManager> mConnectionManager;
    // Outlives every part whose threads post into it: the input service's threads, too, post
    // until the service has stopped them.
    ThreadMessagePool mPool{kPoolCapacity};
    // Outlives the input service, whose last disconnect (at its destruction, when the Player goes
    // mid-session) still counts the flushed input.
    PlayerStatistics mStatistics;
    std::unique_ptr<AbstractInputService> mInputService;
    std::unique_ptr<AbstractPlayerGUI> mGui;
    std::unique_ptr<AbstractGAService> mAnalytics;
    PlayerUrlAndLanguageSettings mUrlSettings{mSettings};
    std::atomic<bool> mUseUdpInputs{true};
    bool mUdpInputsAllowed = true;
    std::vector<std::string> mManagerCapabilities;
    // Outlives the session: the game-controller dispatcher's reconnect thread uses it until the
    // dispatcher goes.
    std::unique_ptr<GameControllerHost> mGameControllerHost;
    std::unique_ptr<AbstractPlayerSession> mSession;
    std::shared_ptr<const google::protobuf::Message> mLastServerMessage;
    hotkey_change_subscription mSubscriptionExperiment;
    int64_t mRemainingPlaySeconds = 0;
    // After the session and the services they use: destroyed before them.
    StepParticipants mParticipants;

    // The state machine. Replaced pending states wait in mDiscardedStates until the pool's lock
    // is released, so that no state is deleted inside a message handler.
    std::unique_ptr<AbstractPlayerState> mCurrentState;
    std::unique_ptr<AbstractPlayerState> mPendingState;
    std::vector<std::unique_ptr<AbstractPlayerState>> mDiscardedStates;
    bool mHandlingMessage = false;  // a message handler of the drain runs
    std::vector<std::function<void()>> mAfterHandler;
    bool mStartupDone = false;  // the first step's start-up succeeded; never cleared
    bool mRunning = false;      // from start-up until a null next state is requested
    // What the step that finds the state machine ended answers.
    int mEndResult = KR_PLAYER_STEP_STOP;

    bool mActive = false;
    std::atomic<bool> mGameControllerConnected{false};
    bool mInputStreamDisconnectedSent = false;
    uint32_t mStopRequests = 0;
    bool mAwaitingCloseConfirmation = false;
    std::chrono::steady_clock::time_point mCloseConfirmationDeadline;

    OutputAction mPendingOutput = OutputAction::None;
    std::string mPendingOutputText;

    std::string mConnectionSessionId;
    std::string mGameSessionId;
    std::string mSessionText;
    std::string mGAClientId;
    int32_t mGACategory = GAEC_NONE;
    std::string mKeyboardLocale;
    std::string mClipboardText;
    std::string mVersionSuffix;
    uint16_t mSystemInfoCount = 0;
    const kr_system_info_pair* mSystemInfo = nullptr;
};
