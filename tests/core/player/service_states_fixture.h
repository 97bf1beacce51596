#pragma once
// A running Player with recording fakes whose current state a test replaces by the state under
// test, then drives as the game controller and the GUI would: posting the thread messages the
// game controller's answers become and handing in GUI commands, one step each.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "kr_player_step.h"
#include "player/states/abstract_player_state.h"
#include "player_fixture.h"

class ServiceStatesTest : public PlayerFixture {
protected:
    // The Player exists from the start: its first step has run.
    void SetUp() override
    {
        PlayerFixture::SetUp();
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
    }

    // The state under test made current; the events so far are forgotten.
    void enter(std::unique_ptr<AbstractPlayerState> state)
    {
        player().setNextState(std::move(state));
        ASSERT_EQ(step(), KR_PLAYER_STEP_CONTINUE);
        world().reset_events();
        std::lock_guard<std::mutex> lock(world().mutex);
        world().ga_events.clear();
    }

    // A GUI command to the current state, then the step that applies what it asked for.
    int command(int32_t id)
    {
        player().currentState()->processCommand(id);
        return step();
    }

    template <typename Message, typename... Args>
    int post(Args&&... args)
    {
        player().pool().post<Message>(std::forward<Args>(args)...);
        return step();
    }

    PlayerStateId current_id() { return player().currentState()->id(); }
    // The name of the test state that is current ("running", "finalization"), else "".
    std::string current_name()
    {
        auto* state = dynamic_cast<TestState*>(player().currentState());
        return state ? state->name() : std::string();
    }
    // Whether the server was told before the session ended (a soft close).
    bool close_notice_sent() { return world().has(happened(WorldEvent::Kind::CloseNoticeSent)); }
    bool sent_on_game_controller(uint32_t type)
    {
        return world().has(sent(LinkId::GameController, type));
    }
    std::vector<int> ga_actions()
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        std::vector<int> actions;
        for (const auto& event : world().ga_events)
            actions.push_back(event.second);
        return actions;
    }
    std::vector<int> ga_categories_opened()
    {
        std::lock_guard<std::mutex> lock(world().mutex);
        std::vector<int> categories;
        for (const auto& event : world().ga_events)
            if (event.second == 0)
                categories.push_back(event.first);
        return categories;
    }
    // The URL the last step handed to the shell, "" when none.
    std::string opened_url() const
    {
        for (uint8_t i = 0; i < io_->output_count; ++i)
            if (io_->output[i].type == KR_PLAYER_OUT_OPEN_URL)
                return io_->output[i].text;
        return {};
    }
};
