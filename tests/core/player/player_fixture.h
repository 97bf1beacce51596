#pragma once
// A zeroed I/O block with a valid start-up block, the recording platform context, the test's
// own TestWorld and a PlayerRunner that builds each Player with fakes recording into that
// world; steps the runner as the shell steps the core. The Player is always gone after
// TearDown (a step with launch behaviour 5 destroys one that is left).
//
// A launch is one Player's life: start_launch ends the current Player and prepares the next
// (fresh world, fresh start-up block, then the derived fixture's prepare_launch); a table case
// after the first calls it under ASSERT_NO_FATAL_FAILURE.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fake_context.h"
#include "fake_player_components.h"
#include "kr_player_interface_version.h"
#include "kr_player_runner.h"
#include "kr_player_step.h"
#include "player/player.h"

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override { start_launch(); }
    void TearDown() override { end_launch(); }

    // What a derived fixture does at the start of every launch, after the start-up block is
    // filled.
    virtual void prepare_launch() {}

    void start_launch()
    {
        end_launch();
        world_.reset();
        io_ = std::make_unique<kr_player_io>();
        std::memset(io_.get(), 0, sizeof *io_);
        std::memcpy(io_->args.interface_version, kr_interface::kVersion, sizeof kr_interface::kVersion);
        io_->args.build_number = kr_interface::kBuildNumber;
        io_->args.behaviour = KR_BEHAVIOUR_TOKEN;
        std::strcpy(io_->args.language, "en");
        std::strcpy(io_->args.session_id, "abc");
        prepare_launch();
    }

    // Ends the current Player as the shell's last step would (launch behaviour 5).
    void end_launch()
    {
        if (!io_)
            return;
        io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
        runner_.step(context_.context(), io_.get(), 0.0, &render_);
    }

    int step(double delta = 0.016) { return runner_.step(context_.context(), io_.get(), delta, &render_); }

    TestWorld& world() { return world_; }
    // The current Player; null before the first step and once a step ended the core.
    Player* current_player() const { return runner_.player(); }
    Player& player() { return *runner_.player(); }
    TestState* current() { return static_cast<TestState*>(runner_.player()->currentState()); }
    std::unique_ptr<TestState> make_test_state(StateHost& host, const std::string& name,
                                               PlayerStateId id = PlayerStateIdResolveServer)
    {
        return ::make_test_state(world_, host, name, id);
    }

    TestWorld world_;
    PlayerRunner runner_{[this] { return make_fake_components(world_); }, environmentSettings()};
    FakeContext context_;
    std::unique_ptr<kr_player_io> io_;
    bool render_ = false;
};
