#pragma once
// The PlayerGUI over the recording fake context, initialised from the client's own resources,
// with a hand-driven clock and a fixed first tip. Helpers build input snapshots and pick the
// fake's draw calls by the sprite frame they show.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "fake_context.h"
#include "input/input_state.h"
#include "resource/resource_manager.h"
#include "ui/player_gui.h"
#include "ui/widget.h"

class ManualClock {
public:
    std::chrono::steady_clock::time_point now() const { return now_; }
    void advance(std::chrono::milliseconds step) { now_ += step; }
    GuiClock source()
    {
        return [this] { return now_; };
    }

private:
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// Builds one input snapshot through the input-event functions.
class InputSnapshot {
public:
    InputSnapshot() : state_{} {}
    InputSnapshot& move(int dx, int dy)
    {
        kr_input_mouse_move(&state_, dx, dy, 0, 0);
        return *this;
    }
    InputSnapshot& press(uint32_t button)
    {
        kr_input_mouse_press(&state_, button);
        return *this;
    }
    InputSnapshot& release(uint32_t button)
    {
        kr_input_mouse_release(&state_, button);
        return *this;
    }
    InputSnapshot& key(uint32_t scan_code)
    {
        kr_input_key_press(&state_, scan_code, 0);
        return *this;
    }
    InputSnapshot& keyRelease(uint32_t scan_code)
    {
        kr_input_key_release(&state_, scan_code, 0);
        return *this;
    }
    InputSnapshot& pad(uint8_t gamepad, uint32_t button)
    {
        kr_input_gamepad_press(&state_, gamepad, button);
        return *this;
    }
    InputSnapshot& padRelease(uint8_t gamepad, uint32_t button)
    {
        kr_input_gamepad_release(&state_, gamepad, button);
        return *this;
    }
    const kr_input_state& state() const { return state_; }

private:
    kr_input_state state_;
};

class GuiTest : public ::testing::Test {
protected:
    explicit GuiTest(bool initialise = true)
        : gui_(PlayerGUI::Dependencies{clock_.source(), [] { return 8u; }}), initialised_(initialise)
    {
        if (initialised_)
            gui_.initialize(context_, resources_);
        gui_.setActive(true);
        gui_.draw(context_);  // as the running player has: the screen size is known
        fake_.clear_calls();
        connection_ = gui_.connectCommand([this](int command) {
            commands_.push_back(command);
            modal_open_at_command_.push_back(gui_.isModalOpen());
        });
    }

    ~GuiTest() override
    {
        connection_.disconnect();
        if (initialised_) {
            gui_.release(context_, resources_);
            resources_.cleanup(context_);
            EXPECT_EQ(fake_.live_fonts(), 0u);
            EXPECT_EQ(fake_.live_surfaces(), 0u);
        }
    }

    void drawFrame()
    {
        gui_.update(0.0);
        gui_.draw(context_);
    }

    bool input(const InputSnapshot& snapshot) { return gui_.processInput(snapshot.state()); }

    // How a click reaches the GUI: press and release in two snapshots, or both in one (a click
    // shorter than a player step).
    enum class ClickSnapshots { Two, One };

    // Moves the cursor onto the widget and clicks it with the left button.
    void click(const Widget& widget, ClickSnapshots snapshots = ClickSnapshots::Two)
    {
        gui_.setCursorPosition(widget.x() + widget.getWidth() / 2, widget.y() + widget.getHeight() / 2);
        if (snapshots == ClickSnapshots::One) {
            input(InputSnapshot().press(0).release(0));
            return;
        }
        input(InputSnapshot().press(0));
        input(InputSnapshot().release(0));
    }

    // The draws of that frame of the tile, by its source rectangle.
    std::vector<FakeCallRecord> drawsOf(GuiTile which, int frame) const { return drawsOf(gui_.tile(which), frame); }
    std::vector<FakeCallRecord> drawsOf(const TextureTile& tile, int frame) const
    {
        std::vector<FakeCallRecord> found;
        if (frame < 0 || static_cast<size_t>(frame) >= tile.frames().size())
            return found;
        const TileFrame& rect = tile.frames()[static_cast<size_t>(frame)];
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_surface)) {
            if (call.args[4] == rect.x && call.args[5] == rect.y && call.args[6] == rect.width &&
                call.args[7] == rect.height)
                found.push_back(call);
        }
        return found;
    }

    std::vector<std::string> textsDrawn() const
    {
        std::vector<std::string> texts;
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_text_box))
            texts.push_back(call.text);
        return texts;
    }

    // The draw_text_box call of that text; a failure when there is none.
    FakeCallRecord textCall(const std::string& text) const
    {
        for (const FakeCallRecord& call : fake_.calls_of(FakeCall::draw_text_box))
            if (call.text == text)
                return call;
        ADD_FAILURE() << "no text drawn: " << text;
        return FakeCallRecord{};
    }

    FakeContext fake_;
    kr_context* context_ = fake_.context();
    ResourceManager resources_;
    ManualClock clock_;
    PlayerGUI gui_;
    bool initialised_;
    std::vector<int> commands_;
    std::vector<bool> modal_open_at_command_;
    boost::signals2::connection connection_;
};

// The same GUI without initialize: every tile and font is missing.
class BareGuiTest : public GuiTest {
protected:
    BareGuiTest() : GuiTest(false) {}
};
