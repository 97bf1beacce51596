/*
 * Packs a record's header and lists into bytes and reads them back as a view; the two functions
 * must keep the same field order.
 */
#include "video_frame_record.h"

#include "common/byte_cursor.h"

size_t write_video_frame_record(uint8_t* out, size_t capacity, const video_frame_record_header& header,
                                const uint64_t* samples, const float* fractions, const float* data_fractions)
{
    ByteWriter writer(out, capacity);
    writer.u32le(header.samples_bytes);
    writer.u32le(header.fractions_bytes);
    writer.u32le(header.data_fractions_bytes);
    writer.u32le(header.frame_bytes);
    writer.u64le(header.t0);
    writer.u32le(header.frame_id);
    writer.u16le(header.server_delay);
    writer.u8(header.qp);
    for (uint32_t word : header.statistics)
        writer.u32le(word);
    // Whole values only: a size of 20 would write 2 samples, 16 bytes, while the reader steps over
    // 20. The sizes must therefore be multiples of 8 here and of 4 below.
    for (uint32_t i = 0; i < header.samples_bytes / 8; ++i)
        writer.u64le(samples[i]);
    for (uint32_t i = 0; i < header.fractions_bytes / 4; ++i)
        writer.u32le(float_to_bits(fractions[i]));
    for (uint32_t i = 0; i < header.data_fractions_bytes / 4; ++i)
        writer.u32le(float_to_bits(data_fractions[i]));
    // 0 can only mean that the capacity was too small, as the header alone takes 103 bytes.
    return writer.ok() ? writer.position() : 0;
}

bool read_video_frame_record(const uint8_t* record, size_t available, video_frame_view* view)
{
    ByteReader reader(record, available);
    video_frame_record_header& header = view->header;
    header.samples_bytes = reader.u32le();
    header.fractions_bytes = reader.u32le();
    header.data_fractions_bytes = reader.u32le();
    header.frame_bytes = reader.u32le();
    header.t0 = reader.u64le();
    header.frame_id = reader.u32le();
    header.server_delay = reader.u16le();
    header.qp = reader.u8();
    for (uint32_t& word : header.statistics)
        word = reader.u32le();
    view->samples = reader.bytes(header.samples_bytes);
    view->fractions = reader.bytes(header.fractions_bytes);
    view->data_fractions = reader.bytes(header.data_fractions_bytes);
    view->frame = reader.bytes(header.frame_bytes);
    // The view has been filled in even when this is false, so the caller must check the result
    // before using its sizes or pointers.
    return reader.ok();
}
