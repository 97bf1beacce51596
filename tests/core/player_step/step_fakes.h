/*
 * Stands in for the host and GUI frame that step participants talk to, and for the sleep used in
 * pacing. Calls with an effect worth checking are appended to vectors or counted, while queries
 * answer from plain public fields that a test sets beforehand. The host owns the frame, and the
 * frame owns the devices, so one host object is enough to run a participant and read back what it
 * did. Nothing is locked, so calls and checks belong on one thread.
 */
#pragma once
// A recording StepHost and GuiFrame for the step participants: the on-screen devices are the
// real ones, the GUI's own input device and its layers are recorded.

#include <string>
#include <utility>
#include <vector>

#include "input/input_state.h"
#include "input/onscreen/virtual_device_keyboard.h"
#include "input/onscreen/virtual_device_mouse.h"
#include "player/experiments/hotkey_change_subscription.h"
#include "player/statistics/player_statistics.h"
#include "player/step/gui_frame.h"
#include "player/step/render_pacing.h"
#include "player/step/step_host.h"
#include "player/step_participants.h"

class RecordingGuiInput final : public VirtualDeviceAbstract {
public:
    bool processInput(const kr_input_state& state) override
    {
        // Stores the state by value, so what the caller later writes to its own object does not
        // alter the record. The false result reports the input as not consumed.
        seen.push_back(state);
        return false;
    }
    void emulate(kr_input_state& /*state*/, double /*dt*/) override {}
    std::vector<kr_input_state> seen;
};

class FakeGuiFrame final : public GuiFrame {
public:
    bool isRemainingTimeShown() const override { return badge_shown; }
    int remainingSeconds() const override { return remaining; }
    // Writes the field that remainingSeconds() reads, so a test can preset the value and then see
    // what the participant left there.
    void setRemainingSeconds(int seconds) override { remaining = seconds; }
    bool showsScreen() const override { return screen_up; }
    void drawLayers(kr_context* /*context*/, double dt) override { drawn.push_back(dt); }
    kr_font* overlayFont() const override { return nullptr; }
    void drawExperimentTip(kr_context* /*context*/, double /*dt*/, int variant) override
    {
        // Variant 2 is recorded as "tip:2".
        panels.push_back("tip:" + std::to_string(variant));
    }
    void drawExperimentOffer(kr_context* /*context*/, double /*dt*/, bool shown, int variant) override
    {
        // The flag is promoted to int, so shown with variant 2 gives "offer:1:2" and hidden gives
        // "offer:0:2". Hidden offers are recorded too.
        panels.push_back("offer:" + std::to_string(shown) + ":" + std::to_string(variant));
    }
    VirtualDeviceAbstract& virtualMouse() override { return mouse; }
    VirtualDeviceKeyboard& virtualKeyboard() override { return keyboard; }
    VirtualDeviceAbstract& guiInput() override { return gui_input; }
    std::string keyboardHint() const override { return "keyboard hint"; }
    std::string mouseHint() const override { return "mouse hint"; }
    void notify(kr_context* /*context*/, const std::string& text, NotifyIconType icon) override
    {
        notices.emplace_back(text, icon);
    }

    bool badge_shown = true;
    int remaining = 0;
    bool screen_up = false;
    std::vector<double> drawn;  // the elapsed time of each drawn frame
    std::vector<std::string> panels;  // the experiment's panel of each drawn frame
    VirtualDeviceMouse mouse;
    VirtualDeviceKeyboard keyboard;
    RecordingGuiInput gui_input;
    std::vector<std::pair<std::string, NotifyIconType>> notices;
};

class FakeStepHost final : public StepHost {
public:
    GuiFrame* guiFrame() override { return gui; }
    void sendGAEvent(int32_t category, int32_t action) override { events.emplace_back(category, action); }
    void requestInputFlush() override { ++flushes; }
    PlayerStatistics& statistics() override { return stats; }
    const std::string& sessionText() const override { return session; }
    int32_t buildNumber() const override { return 59851; }
    const std::string& versionSuffix() const override { return suffix; }
    bool udpInputsInUse() const override { return true; }
    // Counts the question and declines it, leaving the input as it was, so the participant goes on
    // as if no hotkey had been taken.
    bool takeSubscriptionHotkey(kr_input_state& /*input*/) override
    {
        ++subscription_hotkey_checks;
        return false;
    }
    hotkey_change_subscription& subscriptionExperiment() override { return experiment; }

    FakeGuiFrame frame;
    // Separate from the frame itself, so a test can point it at another frame or set it to null.
    GuiFrame* gui = &frame;
    std::vector<std::pair<int32_t, int32_t>> events;
    int flushes = 0;
    int subscription_hotkey_checks = 0;
    hotkey_change_subscription experiment;
    PlayerStatistics stats;
    std::string session = "abc/-";
    std::string suffix;
};

class RecordingSleep final : public PacingSleep {
public:
    // Returns at once and keeps the requested milliseconds, so pacing is checked by the durations
    // asked for, not by elapsed time.
    void sleepFor(std::chrono::milliseconds duration) override { slept.push_back(duration.count()); }
    void interrupt() override { ++interrupts; }
    std::vector<long> slept;
    int interrupts = 0;
};
