#pragma once
// Carries whole video frames, one variable-length record each, from the "Video service" thread
// (the only writer) to the "Video decode service" thread (the only reader) in place: the writer
// produces the record's bytes straight into the storage and the reader decodes from there.
//
// Records lie one behind the other from offset 0. A record may begin only below the wrap limit
// and may extend up to the capacity; once a side's position reaches the wrap limit, its next
// record lies at offset 0. A record is never split, so the reader always sees it contiguous.

#include <atomic>
#include <cstdint>
#include <memory>

class video_data_buffer {
public:
    video_data_buffer(uint32_t capacity, uint32_t wrap_limit);
    video_data_buffer(const video_data_buffer&) = delete;
    video_data_buffer& operator=(const video_data_buffer&) = delete;

    // Writer side --------------------------------------------------------------------------
    // Whether a record of record_size bytes may be written now; a refusal sets the overflow flag.
    bool begin_write(uint32_t record_size);
    // Appends bytes to the record being written. Refused (false, nothing written) without a
    // successful begin_write, for an empty or null source, and for bytes beyond the size
    // announced to begin_write: those sizes come from the network.
    bool write(const void* source, uint32_t length);
    // Where the next bytes of the record go, for producing them in place.
    uint8_t* write_pointer();
    // Ends the record; record_size is the size given to begin_write.
    void commit(uint32_t record_size);
    // Drops the record being written.
    void cancel_write();
    // Discards every stored record, unless the reader holds one: then returns false and leaves
    // the overflow flag set, so the reader gets nothing more from this buffer.
    bool clear();

    // Reader side --------------------------------------------------------------------------
    bool is_empty() const;
    // The record at the read position, valid until end_read; false and null when the buffer is
    // empty or overflowed.
    bool begin_read(const uint8_t** record);
    // While a record is held: the bytes stored from its start on, the most its header may
    // claim. Up to the write position when that lies after the record, else up to the
    // capacity (the writer has gone back to 0; the records after this one end before it).
    uint32_t readable_bytes() const;
    void end_read(uint32_t record_size);
    // Ends the read of a record the reader cannot use: drops it and every record stored after
    // it. The overflow flag stays as the writer left it (clear is the writer's).
    void end_read_dropping_all();

    uint32_t capacity() const { return capacity_; }
    uint32_t wrap_limit() const { return wrap_limit_; }

private:
    uint32_t start_of(uint32_t position) const { return position >= wrap_limit_ ? 0 : position; }

    std::atomic<uint32_t> write_position_{0};
    uint32_t write_cursor_ = 0;
    uint32_t announced_end_ = 0;  // record start + the size given to begin_write
    bool write_allowed_ = false;
    bool write_started_ = false;
    std::atomic<uint32_t> read_position_{0};
    std::atomic<bool> reading_{false};
    std::atomic<bool> overflow_{false};
    const uint32_t capacity_;
    const uint32_t wrap_limit_;
    std::unique_ptr<uint8_t[]> storage_;
};
