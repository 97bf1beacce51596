/*
 * Builds recording doubles for the parts a Player asks its PlayerComponents to create, so a test
 * can drive the Player and then read what happened. FakeComponents is the entry point: it returns
 * a fake, or for some parts whatever a hook in TestWorld supplies, and the fakes share that one
 * world by reference. Many calls become WorldEvents through record(), while latest values and
 * counters go straight into world fields. The world's mutex is not recursive, so a fake has to let
 * go of it before calling record(). Several destructors record too, so the world must still exist
 * when the parts die.
 */
#include "fake_player_components.h"

#include "kr_player_step.h"
#include "player/session_start/session_start.h"
#include "protocol/message_writer.h"
#include "resource/resource_manager.h"
#include "ui/player_gui.h"
#include "ui/text_block.h"

#include <algorithm>

// Appends under the lock, so an event's position is the order in which the calls got the lock,
// across threads as well. Comparing two index_of() results therefore tells which event came first.
void TestWorld::record(WorldEvent event)
{
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(std::move(event));
}

std::vector<WorldEvent> TestWorld::snapshot()
{
    std::lock_guard<std::mutex> lock(mutex);
    return events;
}

// Filters a snapshot rather than the live list: snapshot() takes the lock itself, so holding it
// here as well would deadlock. An empty list of kinds gives an empty result.
std::vector<WorldEvent> TestWorld::of_kinds(std::initializer_list<WorldEvent::Kind> kinds)
{
    std::vector<WorldEvent> matching;
    for (const WorldEvent& event : snapshot())
        if (std::find(kinds.begin(), kinds.end(), event.kind) != kinds.end())
            matching.push_back(event);
    return matching;
}

bool TestWorld::has(const WorldEvent& event) { return index_of(event) >= 0; }

// Stops at the first match, so a repeated event is reported at its earliest position: with
// "started, stopped, started" recorded, asking for "started" gives 0 and for "stopped" gives 1.
// has() builds on the -1 and must not hold the lock when it calls this.
int TestWorld::index_of(const WorldEvent& event)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = std::find(events.begin(), events.end(), event);
    return found == events.end() ? -1 : static_cast<int>(found - events.begin());
}

void TestWorld::reset_events()
{
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
}

// Puts the fields back to the values they have in a new world, so one world can serve several
// tests. A field added to TestWorld needs a line here too, or its value leaks into the next use.
// The old hooks are destroyed under the lock, so nothing they captured may record into the world
// from its destructor.
void TestWorld::reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    events.clear();
    player = nullptr;
    on_start_session = nullptr;
    session_start = nullptr;
    make_session = nullptr;
    make_input_service = nullptr;
    make_wait_devices_state = nullptr;
    add_participants = nullptr;
    gui_active = false;
    cursor_x = cursor_y = -1;
    ga_property_id.clear();
    ga_client_id.clear();
    ga_uninitialized = 0;
    ga_events.clear();
    clipboard_sent.clear();
    game_controller_connected = false;
    sent_bodies.clear();
    record_step = false;
    on_input_destroyed = nullptr;
}

// The hook runs while the state's members are still alive and before the event is recorded, so
// events from the hook come ahead of state_destroyed. The lock is not held, so the hook may
// record.
TestState::~TestState()
{
    if (on_destroy)
        on_destroy(*this);
    world_.record(state_destroyed(name_));
}

// The delta is stored and the event recorded before the hook runs, so the hook can read
// activated_delta_seconds, and whatever it records comes after the activation.
void TestState::activate(const PlayerStateContext& context)
{
    activated_delta_seconds = context.delta_seconds;
    world_.record(activated(name_));
    if (on_activate)
        on_activate(*this);
}

void TestState::deactivate(const PlayerStateContext&) { world_.record(deactivated(name_)); }

void TestState::processCommand(int32_t command)
{
    world_.record(happened(WorldEvent::Kind::StateCommand, name_, command));
}

bool TestState::processMessage(kr_context*, const ThreadMessageBase& message)
{
    return on_message ? on_message(*this, message) : false;
}

std::unique_ptr<TestState> make_test_state(TestWorld& world, StateHost& host, const std::string& name,
                                           PlayerStateId id)
{
    return std::make_unique<TestState>(world, &host, name, id);
}

namespace {

// Leaves two kinds of result: many calls become events, while the active flag and the cursor
// position overwrite world fields and leave no event. In an event the text goes into the text and
// the percent, icon, language or seconds into the number; booleans become 1 or 0.
class FakeGui : public AbstractPlayerGUI {
public:
    explicit FakeGui(TestWorld& world) : world_(world) {}
    ~FakeGui() override { world_.record(part_destroyed("gui")); }
    void initialize(kr_context*) override { world_.record(happened(WorldEvent::Kind::GuiInitialized)); }
    void releaseResources(kr_context* context) override
    {
        resources_.cleanup(context);
        world_.record(happened(WorldEvent::Kind::GuiReleased));
    }
    void setActive(bool active) override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        world_.gui_active = active;
    }
    void setCursorPosition(int32_t x, int32_t y) override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        world_.cursor_x = x;
        world_.cursor_y = y;
    }
    void setGamepadPresent(bool present) override { gamepad_ = present; }
    bool isGamepadPresent() const override { return gamepad_; }
    void showHotkeyHints() override { world_.record(happened(WorldEvent::Kind::HotkeyHintsShown)); }
    void setLanguage(GUILanguage language, kr_context*) override
    {
        world_.record(happened(WorldEvent::Kind::LanguageSet, {}, language));
    }
    void setCommandSlot(std::function<void(int32_t)> slot) override { slot_ = std::move(slot); }
    void notify(kr_context*, const std::string& text, NotifyIconType icon) override
    {
        world_.record(happened(WorldEvent::Kind::NotificationShown, text, icon));
    }
    // Each followed by its look: the title's text, the button set (-1 for a described modal)
    // and the icon.
    void showModalMessage(kr_context*, const ModalMessage& message) override
    {
        // ModalShown carries no details, so a test can look for it alone; the look follows as a
        // second event. An event of another thread may land between the two, because each record()
        // takes the lock separately.
        world_.record(happened(WorldEvent::Kind::ModalShown));
        world_.record(modal_look(message.title, -1, message.icon));
    }
    void showModalMessage(kr_context*, const TextBlock& title, const TextBlock&, int32_t button_set, int32_t icon,
                          const std::vector<std::string>&, const std::string&) override
    {
        world_.record(happened(WorldEvent::Kind::ModalShown));
        world_.record(modal_look(title, button_set, icon));
    }
    void hideLoader() override { world_.record(happened(WorldEvent::Kind::LoaderHidden)); }
    void setProgress(int32_t percent, const std::string& text, bool) override
    {
        world_.record(happened(WorldEvent::Kind::ProgressShown, text, percent));
    }
    void closeModal() override { world_.record(happened(WorldEvent::Kind::ModalClosed)); }
    void setShowRemainingTime(bool show) override
    {
        world_.record(happened(WorldEvent::Kind::RemainingTimeShown, {}, show ? 1 : 0));
    }
    void setRemainingSeconds(int64_t seconds) override
    {
        world_.record(happened(WorldEvent::Kind::RemainingSecondsSet, {}, seconds));
    }
    void setLoaderPinned(bool pinned) override
    {
        world_.record(happened(WorldEvent::Kind::LoaderPinned, {}, pinned ? 1 : 0));
    }
    void setLoaderProgress(int32_t percent, const std::string& text) override
    {
        world_.record(happened(WorldEvent::Kind::LoaderProgress, text, percent));
    }
    void showLoader(int32_t percent, const std::string& text) override
    {
        world_.record(happened(WorldEvent::Kind::LoaderShown, text, percent));
    }
    // A real widget root, never initialised (no fonts or pictures), for states that build
    // screens of their own.
    PlayerGUI* widgetRoot() override { return &root_; }
    ResourceManager* resources() override { return &resources_; }
    // The index is put into the result, so text(7) is "text7" and getErrorText(12) is "error12"; a
    // test can see which entry was asked for without any language data.
    std::string text(int32_t index) const override { return "text" + std::to_string(index); }
    std::string getErrorText(int32_t code) const override { return "error" + std::to_string(code); }

private:
    // Joins the spans with no separator, so a title made of "Con" and "nected" reads "Connected"
    // and its styling is dropped. The icon goes into type because the number already holds the
    // button set.
    static WorldEvent modal_look(const TextBlock& title, int32_t button_set, int32_t icon)
    {
        std::string text;
        for (const TextSpan& span : title.spans())
            text += span.text;
        WorldEvent event = happened(WorldEvent::Kind::ModalLook, text, button_set);
        event.type = icon;
        return event;
    }

    bool gamepad_ = false;
    std::function<void(int32_t)> slot_;
    // Members are destroyed in reverse order of declaration, so this must stay above root_.
    ResourceManager resources_;  // outlives the root's tiles
    PlayerGUI root_;
    TestWorld& world_;
};

// Connecting is only written down: Connect does not change what IsConnected answers, and the
// callback given to SetOnConnected is dropped. A test that needs a live game-controller link sets
// game_controller_connected in the world; the other links report false regardless.
class FakeSession : public AbstractPlayerSession {
public:
    explicit FakeSession(TestWorld& world) : world_(world) {}
    ~FakeSession() override { world_.record(part_destroyed("session")); }
    void Process() override
    {
        if (world_.record_step)
            world_.record(happened(WorldEvent::Kind::SessionProcessed));
    }
    void Connect(LinkId link) override
    {
        world_.record(happened(WorldEvent::Kind::LinkConnected, {}, connectionId(link)));
    }
    void Disconnect(LinkId link) override
    {
        world_.record(happened(WorldEvent::Kind::LinkDisconnected, {}, connectionId(link)));
    }
    bool IsConnected(LinkId link) const override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        return link == LinkId::GameController && world_.game_controller_connected;
    }
    void Send(LinkId link, uint32_t type, const google::protobuf::MessageLite* message) override
    {
        // A message without a body adds nothing to sent_bodies, so its entries do not line up by
        // index with the sent events: type 5 without a body and then type 6 with one give two
        // events but a single pair, for 6. The body is stored before the event, so whoever sees
        // the event finds the body. The inner scope ends the lock before record() takes it.
        if (message) {
            std::lock_guard<std::mutex> lock(world_.mutex);
            std::vector<uint8_t> body;
            append_message_body(*message, body);
            world_.sent_bodies.emplace_back(type, std::string(body.begin(), body.end()));
        }
        world_.record(sent(link, type));
    }
    void SendClientBeforeClose() override { world_.record(happened(WorldEvent::Kind::CloseNoticeSent)); }
    void SetOnConnected(LinkId, std::function<void()>) override {}
    bool IsErrorRelevant(LinkId) const override { return true; }

    bool ManagerInitialize(const std::string& host, uint16_t port, uint32_t game_id, const std::string& login,
                           const std::string& password, const std::string& token, const kr_system_info_pair*,
                           uint16_t, const std::string&, const std::string&) override
    {
        game_id_ = game_id;
        login_ = login;
        password_ = password;
        token_ = token;
        return initialized(LinkId::Manager, host, port);
    }
    bool GameServerInitialize(const std::string& host, uint16_t port, int64_t, int64_t, int64_t,
                              const std::string&, const std::string&) override
    {
        game_server_host_ = host;
        return initialized(LinkId::GameServer, host, port);
    }
    bool GameControllerInitialize(const std::string& host, uint16_t port, int32_t) override
    {
        return initialized(LinkId::GameController, host, port);
    }
    uint32_t gameId() const override { return game_id_; }
    const std::string& login() const override { return login_; }
    const std::string& password() const override { return password_; }
    const std::string& gameServerHost() const override { return game_server_host_; }
    void setGameServerHost(const std::string& host) override { game_server_host_ = host; }

private:
    // The three links are recorded alike, with the host as text, the port as number and the link's
    // connection id as type. The result is true, so the code under test never meets an
    // initialisation failure from this fake.
    bool initialized(LinkId link, const std::string& host, uint16_t port)
    {
        WorldEvent event = happened(WorldEvent::Kind::LinkInitialized, host, port);
        event.type = connectionId(link);
        world_.record(std::move(event));
        return true;
    }

    TestWorld& world_;
    uint32_t game_id_ = 0;
    std::string login_;
    std::string password_;
    std::string token_;
    std::string game_server_host_;
};

// Apart from its destruction it leaves no events, only values: the last ids given, the category
// and action pairs in order, and a count of uninitialize calls, which makes a second call visible
// as 2.
class FakeAnalytics : public AbstractGAService {
public:
    explicit FakeAnalytics(TestWorld& world) : world_(world) {}
    ~FakeAnalytics() override { world_.record(part_destroyed("analytics")); }
    void initialize(const std::string& property_id, const std::string& client_id) override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        world_.ga_property_id = property_id;
        world_.ga_client_id = client_id;
    }
    void uninitialize() override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        ++world_.ga_uninitialized;
    }
    void Event(int32_t category, int32_t action) override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        world_.ga_events.emplace_back(category, action);
    }

private:
    TestWorld& world_;
};

class FakeInputService : public AbstractInputService {
public:
    explicit FakeInputService(TestWorld& world) : world_(world) {}
    // The hook runs first and without the lock, so events it records come before
    // part_destroyed("input"), the point at which the service counts as gone.
    ~FakeInputService() override
    {
        if (world_.on_input_destroyed)
            world_.on_input_destroyed();
        world_.record(part_destroyed("input"));
    }
    void setDevices(const kr_input_devices&) override { world_.record(happened(WorldEvent::Kind::InputDevicesSet)); }
    void changeLayout(const std::string& locale) override
    {
        world_.record(happened(WorldEvent::Kind::InputLayoutChanged, locale));
    }
    void send_clipboard_data(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(world_.mutex);
        world_.clipboard_sent.push_back(text);
    }
    void setBlockSendInputs(bool block) override
    {
        world_.record(happened(WorldEvent::Kind::InputBlocked, {}, block ? 1 : 0));
    }
    void requestFlush() override { world_.record(happened(WorldEvent::Kind::InputFlushed)); }
    void Disconnect() override { world_.record(happened(WorldEvent::Kind::InputDisconnected)); }
    void requestConnectStop() override { world_.record(happened(WorldEvent::Kind::InputConnectStopped)); }
    void Connect(int32_t, const std::string&, uint16_t, bool) override {}
    void step(const kr_input_state&, const kr_input_devices&) override {}
    bool hasReceivedData() const override { return false; }

private:
    TestWorld& world_;
};

class RecordingParticipant : public StepParticipant {
public:
    RecordingParticipant(TestWorld& world, std::string stage) : world_(world), stage_(std::move(stage)) {}
    void start(kr_context*, const kr_args&) override
    {
        world_.record(happened(WorldEvent::Kind::ParticipantStarted, stage_));
    }
    void step(const StepContext&) override { world_.record(happened(WorldEvent::Kind::StageRun, stage_)); }
    void stop() override { world_.record(happened(WorldEvent::Kind::ParticipantStopped, stage_)); }
    void deactivate() override { world_.record(happened(WorldEvent::Kind::ParticipantDeactivated, stage_)); }

private:
    TestWorld& world_;
    const std::string stage_;
};

// What the game controller asks of the Player, recorded by call name.
class FakeGameControllerHost : public GameControllerHost {
public:
    explicit FakeGameControllerHost(TestWorld& world) : world_(world) {}

    void disconnectServices(bool full) override { asked("disconnectServices", full); }
    void showClosing() override { asked("showClosing"); }
    void setTimerEnabled(bool enabled) override { asked("setTimerEnabled", enabled); }
    void setTimeLeft(int32_t seconds) override { asked("setTimeLeft", seconds); }
    int32_t remainingTimeShown() const override { return 0; }
    void setShowRemainingTime(bool show) override { asked("setShowRemainingTime", show); }
    void navigateToUrl(const std::string& url) override { asked("navigateToUrl:" + url); }
    bool isRunDemo() const override { return false; }
    void showRatingDone() override { asked("showRatingDone"); }
    void reconnectStreams(const jx::network::protocol::sc::Play&) override { asked("reconnectStreams"); }
    void showServiceNotice(uint32_t message_type, std::shared_ptr<const google::protobuf::Message>) override
    {
        asked("showServiceNotice", message_type);
    }
    std::string gameServerHost() const override { return "127.0.0.1"; }
    void reconnectInputService(const std::string&, uint16_t port, int32_t) override
    {
        asked("reconnectInputService", port);
    }

private:
    // Gives each request the same shape: the call's name as text and one argument as number, 0
    // when there is none. setTimerEnabled(true) becomes "setTimerEnabled" with 1 and
    // setTimeLeft(30) becomes "setTimeLeft" with 30. A URL has no number, so it is joined to the
    // name after a colon.
    void asked(const std::string& call, int64_t value = 0)
    {
        world_.record(happened(WorldEvent::Kind::ControllerAsked, call, value));
    }

    TestWorld& world_;
};

// Hooks are looked up at the moment of each create call, so a test must set them before the Player
// asks for that part; changing them later has no effect on a part already made.
class FakeComponents : public PlayerComponents {
public:
    explicit FakeComponents(TestWorld& world) : world_(world) {}
    ~FakeComponents() override { world_.record(part_destroyed("components")); }

    // The world learns its Player here, before make_input_service runs, so that hook can already
    // use world.player and its events follow PlayerCreated. Both happen even when the hook
    // supplies the service.
    std::unique_ptr<AbstractInputService> createInputService(StateHost& host) override
    {
        world_.player = &host;
        world_.record(happened(WorldEvent::Kind::PlayerCreated));
        if (world_.make_input_service)
            return world_.make_input_service(host);
        return std::make_unique<FakeInputService>(world_);
    }
    std::unique_ptr<AbstractGAService> createAnalytics(const SettingsView&) override
    {
        return std::make_unique<FakeAnalytics>(world_);
    }
    std::unique_ptr<AbstractPlayerSession> createSession(StateHost& host) override
    {
        if (world_.make_session)
            return world_.make_session(host);
        return std::make_unique<FakeSession>(world_);
    }
    void addStepParticipants(StateHost& host, StepParticipants& participants) override
    {
        addFakeParticipants(host, participants);
        if (world_.add_participants)
            world_.add_participants(host, participants);
    }
    // The two settings are independent. With session_start alone only the demo poll is added, with
    // record_step alone only the recorders; with both, the DemoPoll stage is given the real poll
    // first and its recorder second.
    void addFakeParticipants(StateHost& host, StepParticipants& participants)
    {
        if (world_.session_start)
            participants.add(StepStage::DemoPoll, std::make_unique<DemoLaunchPoll>(*world_.session_start, host));
        if (!world_.record_step)
            return;
        const std::pair<StepStage, const char*> stages[] = {
            {StepStage::Commit, "commit"},           {StepStage::Drawing, "drawing"},
            {StepStage::MediaServices, "media"},     {StepStage::HotKeys, "hot-keys"},
            {StepStage::DemoPoll, "demo-poll"},      {StepStage::Countdown, "countdown"},
        };
        for (const auto& [stage, name] : stages)
            participants.add(stage, std::make_unique<RecordingParticipant>(world_, name));
    }
    std::unique_ptr<AbstractPlayerGUI> createGui(StateHost&) override { return std::make_unique<FakeGui>(world_); }

    // Records the launch first, whichever route follows. A set session_start wins over
    // on_start_session, which is then not called; with neither, a state named "start" is requested
    // so that the Player has something to switch to.
    void startSession(StateHost& host, kr_player_io& io) override
    {
        world_.record(happened(WorldEvent::Kind::SessionStarted, {}, io.args.behaviour));
        if (world_.session_start)
            world_.session_start->startSession(host, io);
        else if (world_.on_start_session)
            world_.on_start_session(host, io);
        else
            host.setNextState(make_test_state(world_, host, "start"));
    }

    void reconnectManager(StateHost& player, const std::string& host, uint16_t port,
                          const std::string& token) override
    {
        world_.record(happened(WorldEvent::Kind::ManagerReconnected, host, port));
        if (world_.session_start)
            world_.session_start->reconnectManager(player, host, port, token);
    }
    bool handleSessionMessage(StateHost& host, kr_context* context, const ThreadMessageBase& message) override
    {
        return world_.session_start && world_.session_start->handleMessage(host, context, message);
    }

    // Carries the arguments over into the TestState so a test can compare them; of the protocol
    // message only the type is kept. The fields are filled before the state is handed out, hence
    // before it can be activated.
    std::unique_ptr<AbstractPlayerState> createFinalizationState(
        StateHost& host, const std::string& title, int32_t code, const std::string& text, uint32_t message_type,
        std::shared_ptr<const google::protobuf::Message>) override
    {
        auto state = make_test_state(world_, host, "finalization", PlayerStateIdFinalization);
        state->title = title;
        state->code = code;
        state->text = text;
        state->message_type = message_type;
        return state;
    }
    // The call brings no message type, so the field takes BehaviorException's default. A test can
    // read the same fields as on a finalization state and tell the two apart by name and id.
    std::unique_ptr<AbstractPlayerState> createErrorState(StateHost& host, const std::string& title, int32_t code,
                                                          const std::string& text) override
    {
        auto state = make_test_state(world_, host, "error", PlayerStateIdError);
        state->title = title;
        state->code = code;
        state->text = text;
        state->message_type = BehaviorException::kDefaultMessageType;
        return state;
    }
    std::unique_ptr<GameControllerHost> createGameControllerHost(StateHost&) override
    {
        return std::make_unique<FakeGameControllerHost>(world_);
    }
    std::unique_ptr<AbstractPlayerState> createRunningState(StateHost& host) override
    {
        return make_test_state(world_, host, "running", PlayerStateIdRunning);
    }
    std::unique_ptr<AbstractPlayerState> createWaitForInputDevicesState(StateHost& host, kr_context*,
                                                                        kr_player_io& io) override
    {
        if (world_.make_wait_devices_state)
            return world_.make_wait_devices_state(host, io);
        return make_test_state(world_, host, "wait-devices", PlayerStateIdWaitForInputDevices);
    }

private:
    TestWorld& world_;
};

}  // namespace

std::unique_ptr<PlayerComponents> make_fake_components(TestWorld& world)
{
    return std::make_unique<FakeComponents>(world);
}
