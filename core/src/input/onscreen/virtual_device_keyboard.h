#pragma once
// The on-screen keyboard: a keyboard drawn at the bottom of the screen that a gamepad drives
// (stick or hat to move the selection, button 0 to press the selected key). Key presses and
// releases are queued and written into the step's input snapshot in batches of one direction at
// most once every 50 ms, so that the game never sees a press and its release in one step. It
// keeps its own idea of Shift (one-shot, or caps lock when the shift key is held) and sends
// left Shift around the keys that need it.
//
// As an input device (VirtualDeviceAbstract) it is open between activateDevice and
// deactivateDevice; as a GUI component (AbstractComponent) it stays drawn until its closing
// animation ends, and its queued events are still written while the event timer allows.
// processInput only answers whether the snapshot is taken; emulate both reads the gamepads and
// writes the keys (see VirtualDeviceMouse for why).
// Player thread only.

#include <cstdint>
#include <deque>

#include "input/onscreen/onscreen_keyboard_layout.h"
#include "resource/texture_tile.h"
#include "ui/components/abstract_component.h"
#include "ui/components/virtual_device_abstract.h"

struct kr_font;
struct kr_gamepad_state;

class VirtualDeviceKeyboard final : public VirtualDeviceAbstract, public AbstractComponent {
public:
    enum class Phase : uint8_t { Hidden, Opening, Open, Closing };
    enum class Move : uint8_t { None = 0, Left = 1, Right = 2, Up = 3, Down = 4 };

    static constexpr double kEventInterval = 0.05;  // seconds between two written batches
    static constexpr double kPanelHeight = 360.0;

    // ---- Input device
    void activateDevice() override;
    void deactivateDevice() override;
    bool processInput(const kr_input_state& state) override;
    void emulate(kr_input_state& state, double dt) override;
    // Before opening: takes over the caps-lock state of the physical keyboard.
    void syncOnShow(kr_input_state& state);
    // Before closing: the physical keyboard's key state is fresh again for the game.
    void syncOnHide(kr_input_state& state);

    // ---- GUI component
    void initialize(kr_context* context, ResourceManager& resources) override;
    void release(kr_context* context, ResourceManager& resources) override;
    void onUpdate(double dt) override;
    void draw(kr_context* context) override;
    void setLabelFont(kr_font* font) { label_font_ = font; }

    // ---- What tests and the drawing read
    KeySelection selection() const { return selection_; }
    KeySet keySet() const { return key_set_; }
    bool capsLock() const { return caps_lock_; }
    Phase phase() const { return phase_; }
    double progress() const { return progress_; }
    size_t queuedEvents() const { return events_.size(); }

private:
    void readGamepad(kr_gamepad_state& pad);
    void applyMove(Move& held, Move wanted);
    void moveSelection(Move move);
    void repeatHeld();
    void writeQueuedEvents(kr_input_state& state);

    void selectPressed();
    void selectReleased();
    void pressSelectedKey();
    void releasePendingKey();
    void toggleShift(bool caps_request);
    void toggleSymbols();
    void syncShiftWithKeySet();
    void queue(uint32_t code, bool press);

    void drawKey(kr_context* context, const KeySelection& key, int x, int y, int width, int height) const;
    void drawLabel(kr_context* context, const char* text, int x, int y, int width, int height,
                   uint32_t colour) const;

    kr_font* label_font_ = nullptr;
    TextureTile special_keys_;  // "keys.txt": language, shift, shift with caps lock, Enter, Backspace

    KeySet key_set_ = KeySet::Lower;
    KeySelection selection_;
    Move horizontal_ = Move::None;
    Move vertical_ = Move::None;
    bool select_held_ = false;
    bool caps_lock_ = false;
    bool shift_sent_ = false;     // a left Shift press is queued without its release
    uint32_t pending_key_ = 0;    // pressed, release not yet queued
    double repeat_delay_ = 0.0;   // grows to 1 over 250 ms of holding
    double repeat_accumulator_ = 0.0;

    Phase phase_ = Phase::Hidden;
    double progress_ = 0.0;

    // Bit 31 set for a press, the scan code in bits 0-27.
    std::deque<uint32_t> events_;
    double event_timer_ = 0.0;
};
