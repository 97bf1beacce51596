#include "common/video_data_buffer.h"

#include <cstring>

video_data_buffer::video_data_buffer(uint32_t capacity, uint32_t wrap_limit)
    : capacity_(capacity), wrap_limit_(wrap_limit), storage_(new uint8_t[capacity]())
{
}

bool video_data_buffer::begin_write(uint32_t record_size)
{
    write_allowed_ = false;
    uint32_t w = write_position_.load(std::memory_order_relaxed);
    const uint32_t r = read_position_.load(std::memory_order_acquire);
    bool fits = false;
    if (w >= wrap_limit_ && (r == 0 || (r >= wrap_limit_ && r != w))) {
        fits = false;  // the next record would go to 0, where the reader still is
    } else {
        if (w >= wrap_limit_)
            w = 0;
        // Before the reader: strictly more room than the record, so the writer never reaches it.
        // Behind the reader: the record may end exactly at the capacity.
        fits = w < r ? r - w > record_size : capacity_ - w >= record_size;
    }
    write_allowed_ = fits;
    announced_end_ = fits ? w + record_size : 0;
    overflow_.store(!fits);
    return fits;
}

bool video_data_buffer::write(const void* source, uint32_t length)
{
    if (!write_allowed_ || !source || length == 0)
        return false;
    const uint32_t cursor = write_started_ ? write_cursor_ : start_of(write_position_.load(std::memory_order_relaxed));
    if (uint64_t{cursor} + length > announced_end_ || uint64_t{cursor} + length > capacity_)
        return false;
    std::memcpy(storage_.get() + cursor, source, length);
    write_cursor_ = cursor + length;
    write_started_ = true;
    return true;
}

uint8_t* video_data_buffer::write_pointer()
{
    const uint32_t cursor = write_started_ ? write_cursor_ : start_of(write_position_.load(std::memory_order_relaxed));
    return storage_.get() + cursor;
}

void video_data_buffer::commit(uint32_t record_size)
{
    const uint32_t start = start_of(write_position_.load(std::memory_order_relaxed));
    write_cursor_ = 0;
    write_allowed_ = false;
    write_started_ = false;
    // Release: the record's bytes are visible to the reader before the new position.
    write_position_.store(start + record_size, std::memory_order_release);
}

void video_data_buffer::cancel_write()
{
    write_cursor_ = 0;
    write_allowed_ = false;
    write_started_ = false;
}

bool video_data_buffer::clear()
{
    // Overflow is stored before reading is loaded, and begin_read does the opposite, both
    // sequentially consistent: a clear and a begin_read never both proceed.
    overflow_.store(true);
    if (reading_.load())
        return false;
    read_position_.store(write_position_.load(std::memory_order_relaxed), std::memory_order_release);
    overflow_.store(false);
    return true;
}

bool video_data_buffer::is_empty() const
{
    return write_position_.load(std::memory_order_acquire) == read_position_.load(std::memory_order_acquire);
}

bool video_data_buffer::begin_read(const uint8_t** record)
{
    reading_.store(true);
    if (overflow_.load() || is_empty()) {
        reading_.store(false);
        *record = nullptr;
        return false;
    }
    *record = storage_.get() + start_of(read_position_.load(std::memory_order_relaxed));
    return true;
}

void video_data_buffer::end_read(uint32_t record_size)
{
    const uint32_t start = start_of(read_position_.load(std::memory_order_relaxed));
    read_position_.store(start + record_size, std::memory_order_release);
    reading_.store(false);
}

uint32_t video_data_buffer::readable_bytes() const
{
    const uint32_t start = start_of(read_position_.load(std::memory_order_relaxed));
    const uint32_t written = write_position_.load(std::memory_order_acquire);
    return written > start ? written - start : capacity_ - start;
}

void video_data_buffer::end_read_dropping_all()
{
    read_position_.store(write_position_.load(std::memory_order_acquire), std::memory_order_release);
    reading_.store(false);
}
