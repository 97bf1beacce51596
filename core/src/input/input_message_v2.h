#pragma once
// The version 2 input packet (input_message_v2_s), 763 bytes little-endian, sent compressed
// over UDP: the complete input state and the last 20 events, so that a lost datagram costs
// nothing while a later one arrives within 20 events.
//   0 packet number | 4 key-stream offset | 8 keyboard bits (30) | 38 keyboard id |
//   39 mouse button bits (2) | 41 mouse id | 42 + 28 g gamepad g: button bits (2), six axis
//   values (4 each), hat (1), device id (1) | 154 layout (8) | 162 twenty event slots of 30
//   bytes, the newest first | 762 lock bits of the newest keyboard event
// Event slot: 0 event id | 4 MessageType | 8 device id | 12 time | 20 ten bytes of data.
// The keyboard bits and the key byte of every keyboard slot are XORed with the key stream.

#include <cstddef>
#include <cstdint>

#include "input/input_event.h"

namespace input_message_v2 {

constexpr size_t kSize = 763;
constexpr size_t kSlotCount = 20;
constexpr size_t kKeyboardBitsOffset = 8;
constexpr size_t kKeyboardBitsLength = 30;
constexpr uint32_t kMessageType = jx::network::protocol::CS_INPUT_MESSAGE_V2;

// A packet of zeros with the device ids, packet number 1 and no event.
void init(uint8_t* packet);
uint32_t number(const uint8_t* packet);
void set_number(uint8_t* packet, uint32_t number);
void set_key_stream_offset(uint8_t* packet, uint32_t offset);
// Events of the link so far: the newest slot's event id.
uint32_t event_count(const uint8_t* packet);
// Moves the slots up (the oldest of 20 falls out), writes the event into slot 0 with the next
// event id and updates the state part.
void write_event(uint8_t* packet, const InputEvent& event);
// Calls scramble(byte) for the key byte of every keyboard slot that holds an event, newest
// first: the order in which the key stream covers them.
template <typename Scramble>
void for_each_keyboard_key_byte(uint8_t* packet, Scramble scramble);

// For the template above.
size_t slots_in_use(const uint8_t* packet);
bool slot_is_keyboard(const uint8_t* packet, size_t slot);
uint8_t* slot_key_byte(uint8_t* packet, size_t slot);

template <typename Scramble>
void for_each_keyboard_key_byte(uint8_t* packet, Scramble scramble)
{
    const size_t used = slots_in_use(packet);
    for (size_t slot = 0; slot < used; ++slot)
        if (slot_is_keyboard(packet, slot))
            scramble(slot_key_byte(packet, slot));
}

}  // namespace input_message_v2
