#pragma once
// The version 1 input record (input_message_s), 38 bytes little-endian, one per event, written
// back to back on the TCP input link:
//   0 length of the rest (34) | 4 MessageType | 8 device id | 12 ten bytes of event data |
//   22 zero | 26 event time in microseconds | 34 0xFFFFFFFF
// The key index of a keyboard record (4 bytes at 12) is XORed with the key stream on sending.

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/input_event.h"

namespace input_message_v1 {

constexpr size_t kSize = 38;
constexpr size_t kKeyOffset = 12;
constexpr size_t kKeyLength = 4;
constexpr size_t kZeroOffset = 22;

// Writes the event as a record. The time stays zero for a layout change and for key 0.
void encode(const InputEvent& event, uint8_t* record);

bool is_keyboard(const uint8_t* record);
uint32_t key_index(const uint8_t* record);
void set_zero_field(uint8_t* record, uint32_t value);

// The record as the verbose flush log shows it, such as "CS_KEYBOARD_PRESS(KEY:30(1234), ID:10)":
// the plain key index, then the one in the record (as sent, after the XOR).
std::string describe(const uint8_t* record, uint32_t plain_key, int verbosity);

}  // namespace input_message_v1
