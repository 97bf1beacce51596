/*
 * Keeps one long-lived 763-byte packet up to date in the caller's buffer. init has to run first;
 * after that each write_event pushes the event into a history of 20 slots and applies it to the
 * state part, so both halves describe the same moment. No counter is stored apart: the id in slot
 * 0 is the number of events so far, and slots_in_use derives the filled slots from it. The slot
 * functions at the end let a caller find the key bytes that the key stream has to cover.
 */
#include "input/input_message_v2.h"

#include <algorithm>
#include <cstring>

#include "input/record_bytes.h"

namespace protocol = jx::network::protocol;

namespace input_message_v2 {

namespace {
constexpr size_t kNumberOffset = 0;
constexpr size_t kKeyStreamOffset = 4;
constexpr size_t kKeyboardDeviceOffset = 38;
constexpr size_t kMouseButtonsOffset = 39;
constexpr size_t kMouseDeviceOffset = 41;
constexpr size_t kGamepadsOffset = 42;
constexpr size_t kGamepadSize = 28;
constexpr size_t kGamepadAxesOffset = 2;
constexpr size_t kGamepadHatOffset = 26;
constexpr size_t kGamepadDeviceOffset = 27;
// The offsets build on each other: four gamepads of 28 bytes from 42 end at 154, the layout at
// 162, and twenty slots of 30 bytes at 762, where the lock byte ends the packet. Changing one size
// moves everything behind it.
constexpr size_t kLayoutOffset = 154;
constexpr size_t kSlotsOffset = 162;
constexpr size_t kSlotSize = 30;
constexpr size_t kSlotDataOffset = 20;
constexpr size_t kLocksOffset = 762;
constexpr uint32_t kKeyboardBits = 238;
constexpr uint32_t kButtonBits = 16;  // two bytes of bits

ByteWriter writer(uint8_t* packet, size_t offset) { return record_writer<kSize>(packet, offset); }
ByteReader reader(const uint8_t* packet, size_t offset) { return record_reader<kSize>(packet, offset); }

size_t slot_offset(size_t slot) { return kSlotsOffset + slot * kSlotSize; }

// Sets or clears bit (index mod 8) of byte offset + index / 8.
void set_bit(uint8_t* packet, size_t offset, uint32_t index, bool on)
{
    // Key 30 with offset 8 lands in byte 8 + 3 = 11 under mask 0x40. The bit is changed in place,
    // so for keys the packet must hold the plain bits at this point, not those XORed with the key
    // stream.
    uint8_t& byte = packet[offset + index / 8];
    const uint8_t mask = static_cast<uint8_t>(1u << (index % 8));
    byte = on ? (byte | mask) : (byte & ~mask);
}

// Indices take one byte here, against four in version 1. The key index has to stay the first data
// byte, because slot_key_byte points there.
void write_slot_data(const InputEvent& event, ByteWriter& data)
{
    if (event.is_keyboard()) {
        data.u8(static_cast<uint8_t>(event.index));
        data.u8(event.locks);
    } else if (event.type == protocol::CS_MOUSE_MOVE) {
        write_motion(event, data);
    } else if (event.is_mouse_button() || event.is_joystick_button()) {
        data.u8(static_cast<uint8_t>(event.index));
    } else if (event.is_joystick_value()) {
        data.u8(static_cast<uint8_t>(event.index));
        data.u32le(static_cast<uint32_t>(event.value));
    } else if (event.type == protocol::CS_CHANGE_LAYOUT) {
        data.bytes(reinterpret_cast<const uint8_t*>(event.layout.data()), event.layout.size());
    }
}

// The state part follows the event. Indices beyond what the packet holds change no state.
void update_state(uint8_t* packet, const InputEvent& event)
{
    if (event.is_keyboard()) {
        if (event.index < kKeyboardBits)
            set_bit(packet, kKeyboardBitsOffset, event.index, event.is_press());
        packet[kLocksOffset] = event.locks;
    } else if (event.is_mouse_button()) {
        if (event.index < kButtonBits)
            set_bit(packet, kMouseButtonsOffset, event.index, event.is_press());
    } else if (event.is_joystick_button() || event.is_joystick_value()) {
        // Device 21 is gamepad 1 with its base at 42 + 28 = 70, so its axis 2 is written at 70 + 2
        // + 8 = 80. For an id below 20 the unsigned subtraction wraps, and the next test rejects
        // it.
        const uint32_t gamepad = event.device - InputEvent::kFirstGamepadDevice;
        if (event.device < InputEvent::kFirstGamepadDevice || gamepad >= 4)
            return;
        const size_t base = kGamepadsOffset + gamepad * kGamepadSize;
        if (event.is_joystick_button()) {
            if (event.index < kButtonBits)
                set_bit(packet, base, event.index, event.is_press());
        } else if (event.type == protocol::CS_JOYSTICK_AXIS_MOVE) {
            if (event.index < 6)
                writer(packet, base + kGamepadAxesOffset + 4 * event.index).u32le(static_cast<uint32_t>(event.value));
        } else {
            packet[base + kGamepadHatOffset] = static_cast<uint8_t>(event.value);
        }
    } else if (event.type == protocol::CS_CHANGE_LAYOUT) {
        writer(packet, kLayoutOffset).bytes(reinterpret_cast<const uint8_t*>(event.layout.data()), event.layout.size());
    }
}
}  // namespace

void init(uint8_t* packet)
{
    // Zeroing also sets the id in slot 0 to 0, which event_count reads as no events yet.
    std::memset(packet, 0, kSize);
    packet[kKeyboardDeviceOffset] = InputEvent::kKeyboardDevice;
    packet[kMouseDeviceOffset] = InputEvent::kMouseDevice;
    for (uint32_t g = 0; g < 4; ++g)
        packet[kGamepadsOffset + g * kGamepadSize + kGamepadDeviceOffset] =
            static_cast<uint8_t>(InputEvent::kFirstGamepadDevice + g);
    set_number(packet, 1);
}

uint32_t number(const uint8_t* packet) { return reader(packet, kNumberOffset).u32le(); }
void set_number(uint8_t* packet, uint32_t value) { writer(packet, kNumberOffset).u32le(value); }
void set_key_stream_offset(uint8_t* packet, uint32_t offset) { writer(packet, kKeyStreamOffset).u32le(offset); }
uint32_t event_count(const uint8_t* packet) { return reader(packet, slot_offset(0)).u32le(); }

// The id keeps growing while the slots do not: after 3 events 3 slots are in use, after 25 events
// 20.
size_t slots_in_use(const uint8_t* packet) { return std::min<size_t>(event_count(packet), kSlotCount); }

bool slot_is_keyboard(const uint8_t* packet, size_t slot)
{
    const uint32_t type = reader(packet, slot_offset(slot) + 4).u32le();
    return type == protocol::CS_KEYBOARD_PRESS || type == protocol::CS_KEYBOARD_RELEASE;
}

uint8_t* slot_key_byte(uint8_t* packet, size_t slot) { return packet + slot_offset(slot) + kSlotDataOffset; }

void write_event(uint8_t* packet, const InputEvent& event)
{
    // The count has to be read before slot 0 is cleared, since it is stored nowhere else.
    const uint32_t count = event_count(packet);
    // At most 19 slots move. With 25 events so far, 19 * 30 = 570 bytes go to 192 and end at 762,
    // just before the lock byte; moving a twentieth would overwrite it. The ranges overlap, hence
    // memmove.
    const size_t kept = std::min<size_t>(count, kSlotCount - 1);
    std::memmove(packet + slot_offset(1), packet + slot_offset(0), kept * kSlotSize);
    std::memset(packet + slot_offset(0), 0, kSlotSize);

    ByteWriter slot = writer(packet, slot_offset(0));
    slot.u32le(count + 1);
    slot.u32le(event.type);
    // A layout slot carries no device and no time of its own.
    const bool layout = event.type == protocol::CS_CHANGE_LAYOUT;
    slot.u32le(layout ? 0 : event.device);
    slot.u64le(layout ? 0 : event.time);
    // The four header fields take 4 + 4 + 4 + 8 = 20 bytes, so the same writer now stands at
    // kSlotDataOffset.
    write_slot_data(event, slot);
    update_state(packet, event);
}

}  // namespace input_message_v2
