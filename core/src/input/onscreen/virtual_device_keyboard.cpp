/*
 * Turns gamepad changes into queued key events and draws the keys they act on. While the device is
 * active, emulate reads the pads and applies due repeats; active or not, it then writes at most
 * one batch from the queue. onUpdate separately advances the animation, the repeat timing and the
 * batch timer, so both have to run for keys to come out. The input side changes selection_,
 * key_set_ and caps_lock_, and draw reads them. Shift goes through the same queue as the other
 * keys, so the order of the queue calls is the order in which the game sees them.
 */
#include "input/onscreen/virtual_device_keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>

#include "input/input_state.h"
#include "input/input_transitions.h"
#include "input/onscreen/gamepad_changes.h"
#include "kr_context.h"

namespace kb = onscreen_keyboard;

namespace {

constexpr uint32_t kPressBit = 1u << 31;
constexpr int32_t kMoveStops = 15000;  // a stick nearer its centre than this holds no move
constexpr int32_t kMoveStarts = 30000;  // a stick farther out than this holds a move
constexpr double kOpeningSpeed = 8.0;
constexpr double kClosingSpeed = 4.0;
constexpr double kRepeatDelaySpeed = 4.0;    // the delay reaches 1 after 250 ms
constexpr double kRepeatRate = 1.0 / 0.075;  // one repeat every 75 ms after that

// Drawing.
constexpr int kKey = 60;
constexpr int kPitch = 70;
constexpr int kRowShift = 30;
constexpr int kSpaceWidth = 360;
constexpr int kSpecialWidths[] = {120, 150, 180};
constexpr uint32_t kKeyColour = 0xffe0e0e0;
constexpr uint32_t kSelectedKeyColour = 0xff4080ff;
constexpr uint32_t kSpecialKeyColour = 0xffa0a0a0;
constexpr uint32_t kLabelColour = 0xff404040;
constexpr uint32_t kSpecialLabelColour = 0xff202020;
constexpr uint32_t kSelectedLabelColour = 0xffffffff;
constexpr uint32_t kShiftOnColour = 0xff001fa7;
constexpr uint32_t kShiftOnSelectedColour = 0xff00d2ff;
// The values are frame numbers in special_keys_, so they must follow the order of that tile's
// frames.
enum SpecialFrame { kFrameLanguage = 0, kFrameShift = 1, kFrameCapsLock = 2, kFrameEnter = 3, kFrameBackspace = 4 };

// A stick's move: none near the centre, a move far out, and between the two the move held so
// far (so a stick easing back from the edge keeps moving the selection).
VirtualDeviceKeyboard::Move stickMove(int32_t value, VirtualDeviceKeyboard::Move held,
                                      VirtualDeviceKeyboard::Move negative, VirtualDeviceKeyboard::Move positive)
{
    const int32_t magnitude = std::abs(value);
    if (magnitude < kMoveStops)
        return VirtualDeviceKeyboard::Move::None;
    if (magnitude > kMoveStarts)
        return value < 0 ? negative : positive;
    // A push to 31000 starts a move, easing back to 20000 keeps it and 14000 ends it; a fresh push
    // to only 20000 starts none.
    return held;
}

}  // namespace

void VirtualDeviceKeyboard::activateDevice()
{
    VirtualDeviceAbstract::activateDevice();
    phase_ = Phase::Opening;
    progress_ = 0.0;
    // Each key set has a character here, so the start is valid whichever set was left from the
    // last time.
    selection_ = KeySelection{1, 1};
    horizontal_ = vertical_ = Move::None;
    select_held_ = false;
    AbstractComponent::activate();
}

void VirtualDeviceKeyboard::deactivateDevice()
{
    VirtualDeviceAbstract::deactivateDevice();
    phase_ = Phase::Closing;
}

bool VirtualDeviceKeyboard::processInput(const kr_input_state& /*state*/) { return isDeviceActive(); }

void VirtualDeviceKeyboard::emulate(kr_input_state& state, double /*dt*/)
{
    if (isDeviceActive()) {
        for (kr_gamepad_state& pad : state.gamepads)
            readGamepad(pad);
        repeatHeld();
    }
    // Also after closing: the queued releases still reach the game.
    writeQueuedEvents(state);
}

void VirtualDeviceKeyboard::syncOnShow(kr_input_state& state)
{
    // Cleared before toggleShift, which leads to a comparison with the new key set: if caps lock
    // has just been taken over, Upper differs from false and a Shift press is queued.
    shift_sent_ = false;
    const bool physical_caps = (state.lock_keys & KR_INPUT_LOCK_CAPS) != 0;
    if (physical_caps != caps_lock_)
        toggleShift(physical_caps);
    state.key_states[0] = 0;
    state.key_transitions[0] = static_cast<uint8_t>(state.key_transitions[0] + 2);
    state.lock_keys = 0;
}

void VirtualDeviceKeyboard::syncOnHide(kr_input_state& state)
{
    state.key_states[0] = 0;
    state.key_transitions[0] = static_cast<uint8_t>(state.key_transitions[0] + 2);
}

void VirtualDeviceKeyboard::readGamepad(kr_gamepad_state& pad)
{
    // Each press and release in order: a tap within one step still types its key.
    kr_input::replay_transitions(pad.button_transitions[0], pad.button_states[0] != 0, [this](bool pressed) {
        // select_held_ filters out a second press, such as one from another pad. A move clears it,
        // so the button's later release finds nothing left to do.
        if (pressed && !select_held_)
            selectPressed();
        else if (!pressed && select_held_)
            selectReleased();
    });

    Move horizontal = horizontal_;
    Move vertical = vertical_;
    // An axis is read only when it changed, so an idle pad does not cancel a move held on another
    // one.
    if (pad.axis_deltas[0] != 0)
        horizontal = stickMove(pad.axis_values[0], horizontal_, Move::Left, Move::Right);
    if (pad.axis_deltas[1] != 0)
        vertical = stickMove(pad.axis_values[1], vertical_, Move::Up, Move::Down);
    if (pad.pov_changes != 0) {
        // The low byte is the vertical direction and the high byte the horizontal one: 0x0110
        // means Down and Right. The hat is read after the stick and so overrides it; a value
        // outside the cases changes nothing.
        switch (pad.pov & 0xff) {
        case 0: vertical = Move::None; break;
        case 1: vertical = Move::Up; break;
        case 16: vertical = Move::Down; break;
        default: break;
        }
        switch (pad.pov >> 8) {
        case 0: horizontal = Move::None; break;
        case 1: horizontal = Move::Right; break;
        case 16: horizontal = Move::Left; break;
        default: break;
        }
    }
    applyMove(horizontal_, horizontal);
    applyMove(vertical_, vertical);

    consumeGamepadChanges(pad);
}

void VirtualDeviceKeyboard::applyMove(Move& held, Move wanted)
{
    if (wanted == held)
        return;
    held = wanted;
    if (wanted == Move::None)
        return;
    // A new direction steps at once and restarts the timing. With the panel open, the first repeat
    // follows after about 325 ms: 250 ms of delay, then 75 ms.
    moveSelection(wanted);
    repeat_delay_ = 0.0;
    repeat_accumulator_ = 0.0;
}

void VirtualDeviceKeyboard::moveSelection(Move move)
{
    // Queued before the selection leaves the key, so moving off a held key ends its press.
    // Clearing select_held_ then keeps the held button from typing the next key.
    releasePendingKey();
    select_held_ = false;
    switch (move) {
    case Move::Left: selection_ = kb::moveLeft(selection_, key_set_); break;
    case Move::Right: selection_ = kb::moveRight(selection_, key_set_); break;
    case Move::Up: selection_ = kb::moveUp(selection_, key_set_); break;
    case Move::Down: selection_ = kb::moveDown(selection_, key_set_); break;
    case Move::None: break;
    }
}

void VirtualDeviceKeyboard::repeatHeld()
{
    // Each whole unit is one repeat: a 200 ms step adds about 2.67, so two repeats run and 0.67
    // stays for later.
    while ((horizontal_ != Move::None || vertical_ != Move::None || select_held_) && repeat_accumulator_ >= 1.0) {
        if (horizontal_ != Move::None)
            moveSelection(horizontal_);
        if (vertical_ != Move::None)
            moveSelection(vertical_);
        // Not reached with a direction held, because moveSelection clears select_held_. The symbol
        // key is left out of the repeat, which would flip the set back and forth.
        if (select_held_) {
            if (!kb::isSpecial(selection_))
                pressSelectedKey();
            else if (selection_.row == 2)
                toggleShift(true);  // holding shift turns caps lock on
        }
        repeat_accumulator_ -= 1.0;
    }
}

void VirtualDeviceKeyboard::writeQueuedEvents(kr_input_state& state)
{
    if (event_timer_ <= kEventInterval)
        return;
    if (!events_.empty()) {
        // A batch is the run of events at the front that share a direction. Shift press, key
        // press, key release go out as two presses together and the release in a later batch.
        const uint32_t direction = events_.front() & kPressBit;
        while (!events_.empty() && (events_.front() & kPressBit) == direction) {
            const uint32_t code = events_.front() & KeyEntry::kCodeMask;
            events_.pop_front();
            // The event is already popped, so a code outside the state arrays is dropped without
            // blocking the queue.
            if (code >= KR_INPUT_KEY_COUNT)
                continue;
            state.key_states[code] = direction != 0 ? 1 : 0;
            state.lock_keys = 0;
            state.key_transitions[code] = static_cast<uint8_t>(state.key_transitions[code] + 1);
        }
    }
    // Taken off even when the queue is empty, so with steps shorter than the interval, idle time
    // does not build up into a burst of batches.
    event_timer_ -= kEventInterval;
}

void VirtualDeviceKeyboard::selectPressed()
{
    select_held_ = true;
    if (!kb::isSpecial(selection_)) {
        pressSelectedKey();
        return;
    }
    if (selection_.row == 2)
        toggleShift(false);
    else if (selection_.row == 3)
        toggleSymbols();
    // Row 1: the language key does nothing.
}

void VirtualDeviceKeyboard::selectReleased()
{
    if (!kb::isSpecial(selection_))
        releasePendingKey();
    select_held_ = false;
}

void VirtualDeviceKeyboard::pressSelectedKey()
{
    const KeyEntry entry = kb::entryAt(selection_, key_set_);
    const uint32_t code = entry.code();
    if (code == 0)
        return;
    // Digits are never shifted; the always-shifted characters always are (their codes may be
    // digit keys: "!" is Shift+1).
    const bool digit = selection_.row == kb::kDigitRow;
    const bool shift_needed =
        entry.alwaysShifted() || (key_set_ == KeySet::Upper && !entry.neverShifted() && !digit);
    // Shift is queued only on a change, and ahead of the key it applies to. After a one-shot 'A',
    // pressing 'b' finds shift_sent_ still true and queues Shift up, then 48 down; the different
    // directions put them in separate batches.
    if (shift_needed != shift_sent_) {
        queue(kb::kCodeLeftShift, shift_needed);
        shift_sent_ = shift_needed;
    }
    queue(code, true);
    // The code itself is kept because key_set_ may change before the release, which must name the
    // key that was pressed.
    pending_key_ = code;
    // Any typed key uses up the one-shot shift, digits included. The selection needs no clamping,
    // as the Upper and Lower rows are equally long.
    if (key_set_ == KeySet::Upper && !caps_lock_)
        key_set_ = KeySet::Lower;  // one-shot shift
}

void VirtualDeviceKeyboard::releasePendingKey()
{
    if (pending_key_ == 0)
        return;
    queue(pending_key_, false);
    pending_key_ = 0;
}

void VirtualDeviceKeyboard::toggleShift(bool caps_request)
{
    if (key_set_ == KeySet::Symbols)
        return;
    if (caps_request) {
        key_set_ = KeySet::Upper;
        caps_lock_ = true;
    } else {
        // With caps lock on, the set is Upper and turns to Lower here, so a single press ends caps
        // lock.
        caps_lock_ = false;
        key_set_ = key_set_ == KeySet::Lower ? KeySet::Upper : KeySet::Lower;
    }
    syncShiftWithKeySet();
}

void VirtualDeviceKeyboard::toggleSymbols()
{
    // Only caps lock brings Upper back; a one-shot shift is lost on the way through the symbols.
    if (key_set_ == KeySet::Symbols)
        key_set_ = caps_lock_ ? KeySet::Upper : KeySet::Lower;
    else
        key_set_ = KeySet::Symbols;
    syncShiftWithKeySet();
}

void VirtualDeviceKeyboard::syncShiftWithKeySet()
{
    // Shift goes down as soon as Upper is chosen, before a letter is typed, and is released when a
    // toggle leaves Upper.
    const bool upper = key_set_ == KeySet::Upper;
    if (upper != shift_sent_) {
        queue(kb::kCodeLeftShift, upper);
        shift_sent_ = upper;
    }
    // The rows of the two sets differ in length by one: a column past the new row's end would
    // select no key.
    selection_ = kb::clamped(selection_, key_set_);
}

void VirtualDeviceKeyboard::queue(uint32_t code, bool press)
{
    events_.push_back((code & KeyEntry::kCodeMask) | (press ? kPressBit : 0u));
}

void VirtualDeviceKeyboard::initialize(kr_context* context, ResourceManager& resources)
{
    special_keys_.load(context, resources, "keys.txt");
}

void VirtualDeviceKeyboard::release(kr_context* context, ResourceManager& resources)
{
    special_keys_.release(context, resources);
}

void VirtualDeviceKeyboard::onUpdate(double dt)
{
    switch (phase_) {
    case Phase::Opening:
        progress_ += kOpeningSpeed * dt;
        if (progress_ >= 1.0) {
            progress_ = 1.0;
            phase_ = Phase::Open;
        }
        break;
    case Phase::Open:
        if (horizontal_ != Move::None || vertical_ != Move::None || select_held_) {
            if (repeat_delay_ < 1.0)
                repeat_delay_ = std::min(1.0, repeat_delay_ + kRepeatDelaySpeed * dt);
            else
                repeat_accumulator_ += kRepeatRate * dt;
        }
        event_timer_ += dt;
        break;
    // Counts down from wherever progress_ stands, so a half-open panel closes in 0.5 / 4 = 125 ms
    // and a full one in 250 ms.
    case Phase::Closing:
        progress_ -= kClosingSpeed * dt;
        if (progress_ <= 0.0) {
            progress_ = 0.0;
            phase_ = Phase::Hidden;
            AbstractComponent::deactivate();
        }
        break;
    case Phase::Hidden:
        break;
    }
}

void VirtualDeviceKeyboard::draw(kr_context* context)
{
    int width = 0;
    int height = 0;
    kr_context_get_screen_size(context, &width, &height);
    const int panel = static_cast<int>(kPanelHeight * progress_);
    // The keys are all placed relative to top, so they slide in with the panel.
    const int top = height - panel;
    kr_context_set_color(context, static_cast<uint32_t>(200.0 * progress_) << 24);
    kr_context_fill_rect(context, 0, top, width, panel);

    // Ten pitches without the last gap: 10 * 70 - 10 = 690 pixels. On a screen 1280 wide, left is
    // 295.
    const int digits_width = kb::kDigitColumns * kPitch - (kPitch - kKey);
    const int left = (width - digits_width) / 2;
    for (int column = 0; column < kb::kDigitColumns; ++column)
        drawKey(context, {kb::kDigitRow, column}, left + column * kPitch, top + 10, kKey, kKey);

    for (int row = 1; row <= 3; ++row) {
        const int y = top + 80 + (row - 1) * kPitch;
        // The rows start at left - 60, left - 30 and left. With the widening special keys and a 10
        // pixel gap, their first characters stand at left + 70, left + 130 and left + 190.
        int x = left - 2 * kRowShift + (row - 1) * kRowShift;
        const int special_width = kSpecialWidths[row - 1];
        drawKey(context, {row, 0}, x, y, special_width, kKey);
        x += special_width + (kPitch - kKey);
        const int count = kb::characterCount(row, key_set_);
        for (int column = 1; column <= count; ++column, x += kPitch)
            drawKey(context, {row, column}, x, y, kKey, kKey);
        // Row 3 draws no end key but must stay clear of Enter, placed by row 2: with letters its
        // characters end at left + 810 and Enter starts at left + 830.
        if (row == 1)
            drawKey(context, {row, count + 1}, x, y, 2 * kKey, kKey);
        else if (row == 2)  // the Enter key spans rows 2 and 3
            drawKey(context, {row, count + 1}, x, y, 2 * kKey, kKey + kPitch);
    }
    drawKey(context, {kb::kSpaceRow, 0}, (width - kSpaceWidth) / 2, top + 290, kSpaceWidth, kKey);
}

void VirtualDeviceKeyboard::drawKey(kr_context* context, const KeySelection& key, int x, int y, int width,
                                    int height) const
{
    // Enter is drawn once, as a key of row 2, so it has to light up for a selection on row 3 as
    // well.
    const bool selected = key == selection_ || (kb::isEnter(key, key_set_) && kb::isEnter(selection_, key_set_));
    // isSpecial covers column 0 alone; Enter and Backspace are recognised by their codes to get
    // the same colours.
    const bool special = kb::isSpecial(key) || kb::entryAt(key, key_set_).code() == kb::kCodeEnter ||
                         kb::entryAt(key, key_set_).code() == kb::kCodeBackspace;
    kr_context_set_color(context, selected ? kSelectedKeyColour : special ? kSpecialKeyColour : kKeyColour);
    kr_context_fill_rect(context, x, y, width, height);

    const uint32_t label_colour = selected ? kSelectedLabelColour : special ? kSpecialLabelColour : kLabelColour;
    std::string label;
    int frame = -1;
    if (key.row == kb::kDigitRow) {
        label = std::to_string((key.column + 1) % 10);
    } else if (key.row == kb::kSpaceRow) {
        return;
    } else if (key.column == 0) {
        if (key.row == 1) {
            label = "eng";
        } else if (key.row == 2) {
            frame = caps_lock_ ? kFrameCapsLock : kFrameShift;
            const bool shifted = caps_lock_ || key_set_ == KeySet::Upper;
            const uint32_t icon = shifted ? (selected ? kShiftOnSelectedColour : kShiftOnColour) : label_colour;
            kr_context_set_color(context, icon);
        } else {
            label = key_set_ == KeySet::Symbols ? "abc" : "@#&";
        }
    } else if (key.column == kb::lastColumn(key.row, key_set_)) {
        frame = key.row == 1 ? kFrameBackspace : kFrameEnter;
        kr_context_set_color(context, label_colour);
    } else {
        // Column 1 is the text's first character. Both end columns were handled above, so the
        // position lies inside the text.
        label = kb::rowText(key.row, key_set_).substr(static_cast<size_t>(key.column - 1), 1);
    }
    if (frame >= 0) {
        const int frame_width = special_keys_.getFrameWidth(frame);
        const int frame_height = special_keys_.getFrameHeight(frame);
        special_keys_.drawFrame(context, x + (width - frame_width) / 2, y + (height - frame_height) / 2, frame);
        return;
    }
    drawLabel(context, label.c_str(), x, y, width, height, label_colour);
}

void VirtualDeviceKeyboard::drawLabel(kr_context* context, const char* text, int x, int y, int width, int height,
                                      uint32_t colour) const
{
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    int text_width = 0;
    int text_height = 0;
    kr_context_measure_text(context, text, length, label_font_, &text_width, &text_height, 0);
    kr_context_set_text_color(context, colour);
    kr_context_draw_text_box(context, text, length, label_font_, x + (width - text_width) / 2,
                             y + (height - text_height) / 2, text_width, text_height, 0);
}
