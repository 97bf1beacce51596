#pragma once
// Cursors over a field of a fixed-size input record: bounds-checked by the record's size.

#include <cstddef>
#include <cstdint>

#include "common/byte_cursor.h"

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
