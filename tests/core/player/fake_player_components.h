#pragma once
// Recording fakes of the Player's parts (make_fake_components). Everything they see goes to the
// TestWorld they are made with, which the test owns, configures and inspects. The world's lock
// makes it usable from worker threads too.

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/player_components.h"
#include "player/state_host.h"
#include "world_event.h"

struct TestWorld;
class SessionStart;

// A state for tests: records its life in the world under its name and runs optional hooks.
class TestState : public AbstractPlayerState {
public:
    TestState(TestWorld& world, StateHost* host, std::string name, PlayerStateId id)
        : AbstractPlayerState(host), world_(world), name_(std::move(name)), id_(id)
    {
    }
    ~TestState() override;

    void activate(const PlayerStateContext& context) override;
    void deactivate(const PlayerStateContext& context) override;
    void processCommand(int32_t command) override;
    bool processMessage(kr_context* context, const ThreadMessageBase& message) override;
    PlayerStateId id() const override { return id_; }

    const std::string& name() const { return name_; }

    std::function<void(TestState&)> on_activate;
    std::function<void(TestState&)> on_destroy;
    // Returns whether the message was consumed.
    std::function<bool(TestState&, const ThreadMessageBase&)> on_message;

    // The step's delta in the context of the switch that made this state current.
    double activated_delta_seconds = -1;

    // What the finalization and error states were built with.
    std::string title;
    int32_t code = 0;
    std::string text;
    uint32_t message_type = 0;

    StateHost* host() const { return mHost; }

private:
    TestWorld& world_;
    std::string name_;
    PlayerStateId id_;
};

struct TestWorld {
    std::mutex mutex;
    std::vector<WorldEvent> events;
    StateHost* player = nullptr;  // the Player the components were last asked for

    // What the launch's session start does; by default it requests a state named "start".
    std::function<void(StateHost&, kr_player_io&)> on_start_session;
    // More step participants, registered after the recording ones.
    std::function<void(StateHost&, StepParticipants&)> add_participants;
    // The wait-for-input-devices state; a TestState named "wait-devices" when empty.
    std::function<std::unique_ptr<AbstractPlayerState>(StateHost&, kr_player_io&)> make_wait_devices_state;
    // When set (the test owns it), the real session start runs the launch, the manager
    // reconnect, the session messages and the demo poll instead of on_start_session.
    SessionStart* session_start = nullptr;
    // The Player's session; a recording fake when empty.
    std::function<std::unique_ptr<AbstractPlayerSession>(StateHost&)> make_session;
    // The Player's input service; a recording fake when empty.
    std::function<std::unique_ptr<AbstractInputService>(StateHost&)> make_input_service;

    // The GUI fake's current values.
    bool gui_active = false;
    int cursor_x = -1;
    int cursor_y = -1;
    // The analytics fake's values.
    std::string ga_property_id;
    std::string ga_client_id;
    int ga_uninitialized = 0;
    std::vector<std::pair<int, int>> ga_events;
    // Text handed to the input service.
    std::vector<std::string> clipboard_sent;
    bool game_controller_connected = false;
    // The type and the serialised body of every message the session sent with a body.
    std::vector<std::pair<uint32_t, std::string>> sent_bodies;
    // Runs as the input service is destroyed, standing in for what its threads do until they
    // have stopped.
    std::function<void()> on_input_destroyed;
    // When set, the components register one recording participant per step stage (StageRun,
    // ParticipantStarted, ... with the stage's name) and the session records SessionProcessed.
    bool record_step = false;

    void record(WorldEvent event);
    std::vector<WorldEvent> snapshot();
    // The events of these kinds, in order.
    std::vector<WorldEvent> of_kinds(std::initializer_list<WorldEvent::Kind> kinds);
    bool has(const WorldEvent& event);
    // Index of the first equal event; -1 when none.
    int index_of(const WorldEvent& event);
    void reset();
    // Forgets the recorded events only.
    void reset_events();
};

// Components whose fakes record into the world; the world outlives them.
std::unique_ptr<PlayerComponents> make_fake_components(TestWorld& world);

// A state named `name` with the given id, recording into the world.
std::unique_ptr<TestState> make_test_state(TestWorld& world, StateHost& host, const std::string& name,
                                           PlayerStateId id = PlayerStateIdResolveServer);
