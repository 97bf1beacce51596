/*
 * Builds and reads the 38-byte version 1 record of one input event. encode clears the record, then
 * fills it through three writers: the header at 0, the event data at 12 and the tail at 26. The
 * other functions work on a finished record in the caller's buffer and keep no state, so a sender
 * can encode first, then change the key index or the zero field in place, and describe the result
 * last. describe has to read the data back in the widths and order in which write_data stored it.
 */
#include "input/input_message_v1.h"

#include <algorithm>

#include "input/record_bytes.h"

namespace protocol = jx::network::protocol;

namespace input_message_v1 {

namespace {
constexpr uint32_t kRestLength = kSize - 4;
constexpr uint32_t kEndMarker = 0xFFFFFFFF;

ByteWriter writer(uint8_t* record, size_t offset) { return record_writer<kSize>(record, offset); }
ByteReader reader(const uint8_t* record, size_t offset) { return record_reader<kSize>(record, offset); }

const char* type_name(uint32_t type)
{
    switch (type) {
    case protocol::CS_MOUSE_PRESS: return "CS_MOUSE_PRESS";
    case protocol::CS_MOUSE_RELEASE: return "CS_MOUSE_RELEASE";
    case protocol::CS_MOUSE_MOVE: return "CS_MOUSE_MOVE";
    case protocol::CS_MOUSE_SCROLL: return "CS_MOUSE_SCROLL";
    case protocol::CS_KEYBOARD_PRESS: return "CS_KEYBOARD_PRESS";
    case protocol::CS_KEYBOARD_RELEASE: return "CS_KEYBOARD_RELEASE";
    case protocol::CS_JOYSTICK_PRESS: return "CS_JOYSTICK_PRESS";
    case protocol::CS_JOYSTICK_RELEASE: return "CS_JOYSTICK_RELEASE";
    case protocol::CS_JOYSTICK_AXIS_MOVE: return "CS_JOYSTICK_AXIS_MOVE";
    case protocol::CS_JOYSTICK_POV: return "CS_JOYSTICK_POV";
    default: return "UNKNOWN";
    }
}

// Fills at most the ten data bytes at 12 to 21: a key takes 5 (index, locks), a button 4, an axis
// or hat 8, a layout 8. A type without a branch here writes nothing and keeps the zeros from
// encode.
void write_data(const InputEvent& event, ByteWriter& data)
{
    if (event.is_keyboard()) {
        data.u32le(event.index);
        data.u8(event.locks);
    } else if (event.type == protocol::CS_MOUSE_MOVE) {
        write_motion(event, data);
    } else if (event.is_mouse_button() || event.is_joystick_button()) {
        data.u32le(event.index);
    } else if (event.is_joystick_value()) {
        data.u32le(event.index);
        data.u32le(static_cast<uint32_t>(event.value));
    } else if (event.type == protocol::CS_CHANGE_LAYOUT) {
        data.bytes(reinterpret_cast<const uint8_t*>(event.layout.data()), event.layout.size());
    }
}
}  // namespace

void encode(const InputEvent& event, uint8_t* record)
{
    // Clearing first matters: the unused data bytes and the four bytes at 22 are not written
    // below, so a reused buffer would otherwise send remains of the previous event.
    std::fill(record, record + kSize, 0);
    ByteWriter header = writer(record, 0);
    header.u32le(kRestLength);
    header.u32le(event.type);
    header.u32le(event.type == protocol::CS_CHANGE_LAYOUT ? 0 : event.device);
    ByteWriter data = writer(record, 12);
    write_data(event, data);
    // Key 0 is the one device event sent without a time; a mouse button or axis with index 0 keeps
    // its own.
    const bool timed = event.is_timed_type() && !(event.is_keyboard() && event.index == 0);
    ByteWriter tail = writer(record, 26);
    tail.u64le(timed ? event.time : 0);
    tail.u32le(kEndMarker);
}

bool is_keyboard(const uint8_t* record)
{
    const uint32_t type = reader(record, 4).u32le();
    return type == protocol::CS_KEYBOARD_PRESS || type == protocol::CS_KEYBOARD_RELEASE;
}

uint32_t key_index(const uint8_t* record) { return reader(record, kKeyOffset).u32le(); }

void set_zero_field(uint8_t* record, uint32_t value) { writer(record, kZeroOffset).u32le(value); }

std::string describe(const uint8_t* record, uint32_t plain_key, int verbosity)
{
    ByteReader r = reader(record, 0);
    const uint32_t size = r.u32le();
    const uint32_t type = r.u32le();
    const uint32_t device = r.u32le();
    std::string text = std::string(type_name(type)) + "(";
    // Each field ends in a comma and a space, which works because the device id always follows.
    // Button 1 of device 0 gives "CS_MOUSE_PRESS(BTN:1, ID:0)".
    auto field = [&text](const char* name, long long value) { text += name + std::to_string(value) + ", "; };
    ByteReader data = reader(record, 12);
    switch (type) {
    case protocol::CS_MOUSE_PRESS:
    case protocol::CS_MOUSE_RELEASE:
    case protocol::CS_JOYSTICK_PRESS:
    case protocol::CS_JOYSTICK_RELEASE:
        field("BTN:", data.u32le());
        break;
    case protocol::CS_MOUSE_MOVE: {
        const char* names[] = {"X:", "Y:", "Z:", "ACCELX:", "ACCELY:"};
        int16_t values[5];
        // All five values are read before any is printed, since the reader only moves forward
        // while the wheel, third in the record, is printed last.
        for (int16_t& v : values)
            v = static_cast<int16_t>(data.u16le());
        for (int i : {0, 1, 3, 4, 2})
            if (values[i] != 0)
                field(names[i], values[i]);
        break;
    }
    case protocol::CS_KEYBOARD_PRESS:
    case protocol::CS_KEYBOARD_RELEASE:
        text += "KEY:" + std::to_string(plain_key) + "(" + std::to_string(data.u32le()) + "), ";
        break;
    case protocol::CS_JOYSTICK_AXIS_MOVE:
        field("AXIS:", data.u32le());
        // The cast brings back the sign that write_data stored as unsigned: 0xFFFFFFFF prints as
        // -1.
        field("VALUE:", static_cast<int32_t>(data.u32le()));
        break;
    case protocol::CS_JOYSTICK_POV:
        field("POV:", data.u32le());
        field("VALUE:", static_cast<int32_t>(data.u32le()));
        break;
    default:
        break;
    }
    text += "ID:" + std::to_string(device);
    if (verbosity > 3) {
        // One reader covers the rest of the record in sequence, so the zero field has to be read
        // even when it is not printed: 22 + 4 = 26 is the time, 26 + 8 = 34 the end marker.
        ByteReader tail = reader(record, kZeroOffset);
        const uint32_t zero = tail.u32le();
        const uint64_t time = tail.u64le();
        const uint32_t max = tail.u32le();
        text += ", SIZE:" + std::to_string(size) + ", TIME:" + std::to_string(time);
        if (verbosity > 4)
            text += ", ZERO:" + std::to_string(zero) + ", MAX:" + std::to_string(max);
    }
    return text + ")";
}

}  // namespace input_message_v1
