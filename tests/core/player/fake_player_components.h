#pragma once
// Recording fakes of the Player's parts, handed out by this test program's
// createPlayerComponents(). Everything they see goes to one TestWorld, which tests reset,
// configure and inspect. The world's lock makes it usable from worker threads too.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/player.h"
#include "player/player_components.h"

// A state for tests: records its life in the world under its name and runs optional hooks.
class TestState : public AbstractPlayerState {
public:
    TestState(Player* player, std::string name, PlayerStateId id) : AbstractPlayerState(player), name_(std::move(name)), id_(id) {}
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

    // What the finalization and error states were built with.
    std::string title;
    int32_t code = 0;
    std::string text;
    uint32_t message_type = 0;

    Player* player() const { return mPlayer; }

private:
    std::string name_;
    PlayerStateId id_;
};

struct TestWorld {
    std::mutex mutex;
    std::vector<std::string> events;  // "activate:<state>", "destroy:<part>", "send:<link>:<type>", ...
    Player* player = nullptr;

    // What the launch's session start does; by default it requests a state named "start".
    std::function<void(Player&, kr_player_io&)> on_start_session;
    // The Player's session; a recording fake when empty.
    std::function<std::unique_ptr<AbstractPlayerSession>(Player&)> make_session;

    // The GUI fake's current values.
    bool gui_active = false;
    int cursor_x = -1;
    int cursor_y = -1;
    std::vector<std::string> notifications;
    // The analytics fake's values.
    std::string ga_property_id;
    std::string ga_client_id;
    int ga_uninitialized = 0;
    std::vector<std::pair<int, int>> ga_events;
    // Text handed to the input service.
    std::vector<std::string> clipboard_sent;
    bool game_controller_connected = false;

    void record(const std::string& event);
    std::vector<std::string> snapshot();
    bool has(const std::string& event);
    // Index of the first event equal to the text; -1 when none.
    int index_of(const std::string& event);
    void reset();
};

TestWorld& world();

// A state named `name` with the given id, recording into the world.
std::unique_ptr<TestState> make_test_state(Player& player, const std::string& name,
                                           PlayerStateId id = PlayerStateIdResolveServer);
