#pragma once
// A zeroed I/O block with a valid start-up block, the recording platform context and the fake
// components; steps through kr_player_step as the shell does. The process-wide Player is always
// gone after TearDown (a step with launch behaviour 5 destroys one that is left).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fake_context.h"
#include "fake_player_components.h"
#include "kr_player_step.h"

class PlayerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        world().reset();
        io_ = std::make_unique<kr_player_io>();
        std::memset(io_.get(), 0, sizeof *io_);
        const uint16_t version[4] = {1, 4, 1, 47};
        std::memcpy(io_->args.interface_version, version, sizeof version);
        io_->args.build_number = 59851;
        io_->args.behaviour = KR_BEHAVIOUR_TOKEN;
        std::strcpy(io_->args.language, "en");
        std::strcpy(io_->args.session_id, "abc");
    }

    void TearDown() override
    {
        io_->args.behaviour = KR_BEHAVIOUR_INPUT_PIPE;
        kr_player_step(context_.context(), io_.get(), 0.0, &render_);
    }

    int step(double delta = 0.016) { return kr_player_step(context_.context(), io_.get(), delta, &render_); }

    Player& player() { return *world().player; }
    TestState* current() { return static_cast<TestState*>(world().player->currentState()); }

    FakeContext context_;
    std::unique_ptr<kr_player_io> io_;
    bool render_ = false;
};
