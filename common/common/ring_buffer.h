#pragma once
// A circular byte buffer that always keeps one byte free, so that full and empty are told
// apart by the two positions alone. One producer and one consumer may use a ring at the same
// time without a lock: the producer only calls the writing functions (write, write_at,
// advance_write, is_full), the consumer only the reading ones (read, read_all, peek, skip,
// is_empty). Several producers must be serialised by their owner.

#include <atomic>
#include <cstdint>
#include <memory>

struct ring_buffer {
    std::atomic<uint32_t> read{0};   // next byte to read; stored by the consumer only
    std::atomic<uint32_t> write{0};  // next byte to write; stored by the producer only
    uint32_t size = 0;
    uint8_t* data = nullptr;         // owned
};

// Null when size is 0 or memory is short.
ring_buffer* ring_buffer_create(uint32_t size);
void ring_buffer_free(ring_buffer* ring);

// Bytes stored now (either side may ask; the answer may grow or shrink as the other side works).
uint32_t ring_buffer_used(const ring_buffer* ring);
bool ring_buffer_is_empty(const ring_buffer* ring);
// True when a write of n bytes would be refused (n >= free).
bool ring_buffer_is_full(const ring_buffer* ring, uint32_t n);

uint32_t ring_buffer_peek(const ring_buffer* ring, uint32_t offset, void* destination, uint32_t n);
uint32_t ring_buffer_read(ring_buffer* ring, void* destination, uint32_t n);
// The destination must hold ring_buffer_used() bytes.
uint32_t ring_buffer_read_all(ring_buffer* ring, void* destination);
// Drops up to n stored bytes; never moves the read position past the write position.
// Returns the count dropped.
uint32_t ring_buffer_skip(ring_buffer* ring, uint32_t n);

// Places n bytes offset bytes behind the write position without publishing them; 0 when
// offset + n >= free.
uint32_t ring_buffer_write_at(ring_buffer* ring, uint32_t offset, const void* source, uint32_t n);
// Writes and publishes n bytes; 0 with nothing written when they do not fit.
uint32_t ring_buffer_write(ring_buffer* ring, const void* source, uint32_t n);
// Publishes n bytes placed by write_at; n must be less than the free bytes.
void ring_buffer_advance_write(ring_buffer* ring, uint32_t n);

struct ring_buffer_deleter {
    void operator()(ring_buffer* ring) const { ring_buffer_free(ring); }
};
using ring_buffer_ptr = std::unique_ptr<ring_buffer, ring_buffer_deleter>;
