#pragma once
// Cursors over a field of a fixed-size input record (bounds-checked by the record's size), and
// the fields both record formats share.

#include <cstddef>
#include <cstdint>

#include "common/byte_cursor.h"
#include "input/input_event.h"

template <size_t RecordSize>
ByteWriter record_writer(uint8_t* record, size_t offset)
{
    return offset <= RecordSize ? ByteWriter(record + offset, RecordSize - offset) : ByteWriter(nullptr, 0);
}

template <size_t RecordSize>
ByteReader record_reader(const uint8_t* record, size_t offset)
{
    return offset <= RecordSize ? ByteReader(record + offset, RecordSize - offset) : ByteReader(nullptr, 0);
}

// Mouse motion as both record formats carry it: dx, dy, wheel x 120, accelerated dx and dy.
inline void write_motion(const InputEvent& event, ByteWriter& data)
{
    constexpr int kWheelUnit = 120;
    data.u16le(static_cast<uint16_t>(event.motion[0]));
    data.u16le(static_cast<uint16_t>(event.motion[1]));
    data.u16le(static_cast<uint16_t>(event.motion[2] * kWheelUnit));
    data.u16le(static_cast<uint16_t>(event.motion[3]));
    data.u16le(static_cast<uint16_t>(event.motion[4]));
}
