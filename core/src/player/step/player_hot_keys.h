#pragma once
// The Player's own keys, looked at in the input snapshot before the messages are handled:
// with buttons 4 and 5 of a gamepad held, button 9 opens or closes the on-screen mouse and
// button 8 the on-screen keyboard (at most one is open); left Ctrl + F1 toggles the statistics
// overlay; left Ctrl + F3 belongs to the change-subscription experiment while it is active.
// The chords are taken out of the snapshot, so the game never sees them. Then the
// on-screen mouse, the on-screen keyboard and the GUI, in this order, take the snapshot and
// write their emulated input into it for the input service.
// Player thread only.

#include "player/step_participants.h"

struct kr_input_state;
class GuiFrame;
class StatisticsOverlay;
class StepHost;

class PlayerHotKeys final : public StepParticipant {
public:
    static constexpr int kChordButtonA = 4;
    static constexpr int kChordButtonB = 5;
    static constexpr int kMouseButton = 9;
    static constexpr int kKeyboardButton = 8;

    PlayerHotKeys(StepHost& host, StatisticsOverlay& overlay) : host_(host), overlay_(overlay) {}

    void step(const StepContext& step) override;

private:
    void gamepadChords(GuiFrame& gui, kr_context* context, kr_input_state& state);
    void toggleMouse(GuiFrame& gui, kr_input_state& state);
    void toggleKeyboard(GuiFrame& gui, kr_input_state& state);
    void showHints(GuiFrame& gui, kr_context* context);
    void overlayChord(kr_input_state& state);

    StepHost& host_;
    StatisticsOverlay& overlay_;
};
