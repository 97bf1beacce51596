/*
 * Moves bytes between one producer and one consumer through two positions that stay below size.
 * The reading and writing functions load their own side's position relaxed and the other side's
 * with acquire, and a side publishes its progress with a release store after copying. The producer
 * therefore sees space as free only once its bytes have been copied out, and the consumer sees
 * bytes only once they are in place.
 */
#include "common/ring_buffer.h"

#include <cassert>
#include <cstring>
#include <new>

namespace {

// With size 10, read 8 and write 3, the stored bytes are 10 - 8 + 3 = 5, at positions 8, 9, 0, 1
// and 2.
uint32_t used_between(uint32_t read, uint32_t write, uint32_t size)
{
    return write >= read ? write - read : size - read + write;
}

// Copies n bytes out of the ring starting at position p, wrapping at the end of the storage.
void copy_out(const ring_buffer* ring, uint64_t p, uint8_t* destination, uint32_t n)
{
    // p may be a position plus an offset and so lie past the end; 64 bits keep that sum from
    // wrapping before the remainder is taken.
    p %= ring->size;
    // With size 10, p 8 and n 5, two bytes come from the end and three from the start.
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(n, ring->size - p));
    std::memcpy(destination, ring->data + p, first);
    if (first < n)
        std::memcpy(destination + first, ring->data, n - first);
}

void copy_in(ring_buffer* ring, uint64_t p, const uint8_t* source, uint32_t n)
{
    p %= ring->size;
    const uint32_t first = static_cast<uint32_t>(std::min<uint64_t>(n, ring->size - p));
    std::memcpy(ring->data + p, source, first);
    if (first < n)
        std::memcpy(ring->data, source + first, n - first);
}

}  // namespace

ring_buffer* ring_buffer_create(uint32_t size)
{
    if (size == 0)
        return nullptr;
    auto* ring = new (std::nothrow) ring_buffer;
    if (!ring)
        return nullptr;
    ring->data = new (std::nothrow) uint8_t[size];
    if (!ring->data) {
        delete ring;
        return nullptr;
    }
    ring->size = size;
    return ring;
}

void ring_buffer_free(ring_buffer* ring)
{
    if (!ring)
        return;
    delete[] ring->data;
    delete ring;
}

uint32_t ring_buffer_used(const ring_buffer* ring)
{
    return used_between(ring->read.load(std::memory_order_acquire),
                        ring->write.load(std::memory_order_acquire), ring->size);
}

bool ring_buffer_is_empty(const ring_buffer* ring)
{
    return ring->read.load(std::memory_order_acquire) == ring->write.load(std::memory_order_acquire);
}

bool ring_buffer_is_full(const ring_buffer* ring, uint32_t n)
{
    // With size 10 and 5 bytes used, 4 more fit but 5 do not: the write position would land on the
    // read position and the ring would look empty.
    return n >= ring->size - ring_buffer_used(ring);
}

uint32_t ring_buffer_peek(const ring_buffer* ring, uint32_t offset, void* destination, uint32_t n)
{
    const uint32_t read = ring->read.load(std::memory_order_relaxed);
    const uint32_t used = used_between(read, ring->write.load(std::memory_order_acquire), ring->size);
    // Covers the empty ring too, and keeps used - offset below from wrapping.
    if (offset >= used)
        return 0;
    const uint32_t count = std::min(n, used - offset);
    copy_out(ring, uint64_t{read} + offset, static_cast<uint8_t*>(destination), count);
    return count;
}

uint32_t ring_buffer_read(ring_buffer* ring, void* destination, uint32_t n)
{
    // The copy has to finish before the store below hands the space back to the producer.
    const uint32_t count = ring_buffer_peek(ring, 0, destination, n);
    if (count)
        ring->read.store(static_cast<uint32_t>((uint64_t{ring->read.load(std::memory_order_relaxed)} + count) % ring->size),
                         std::memory_order_release);
    return count;
}

uint32_t ring_buffer_read_all(ring_buffer* ring, void* destination)
{
    const uint32_t read = ring->read.load(std::memory_order_relaxed);
    const uint32_t write = ring->write.load(std::memory_order_acquire);
    const uint32_t used = used_between(read, write, ring->size);
    copy_out(ring, read, static_cast<uint8_t*>(destination), used);
    // Stores the write position loaded above, not a fresh one, so bytes published during the copy
    // stay for the next read.
    ring->read.store(write, std::memory_order_release);
    return used;
}

uint32_t ring_buffer_skip(ring_buffer* ring, uint32_t n)
{
    // Clamped: skipping past the stored bytes would put the read position ahead of the
    // writer and turn the ring's free space into garbage "data".
    const uint32_t read = ring->read.load(std::memory_order_relaxed);
    const uint32_t used = used_between(read, ring->write.load(std::memory_order_acquire), ring->size);
    const uint32_t count = std::min(n, used);
    ring->read.store(static_cast<uint32_t>((uint64_t{read} + count) % ring->size), std::memory_order_release);
    return count;
}

uint32_t ring_buffer_write_at(ring_buffer* ring, uint32_t offset, const void* source, uint32_t n)
{
    const uint32_t write = ring->write.load(std::memory_order_relaxed);
    const uint32_t free = ring->size - used_between(ring->read.load(std::memory_order_acquire), write, ring->size);
    // Summed in 64 bits so that a large offset cannot wrap round and pass the test.
    if (uint64_t{offset} + n >= free)
        return 0;
    copy_in(ring, uint64_t{write} + offset, static_cast<const uint8_t*>(source), n);
    return n;
}

uint32_t ring_buffer_write(ring_buffer* ring, const void* source, uint32_t n)
{
    const uint32_t count = ring_buffer_write_at(ring, 0, source, n);
    if (count)
        ring_buffer_advance_write(ring, count);
    return count;
}

void ring_buffer_advance_write(ring_buffer* ring, uint32_t n)
{
    // Checked only where assert is enabled, so the caller must know that n fits. Pieces of 4 bytes
    // at offset 0 and 6 at offset 4 become visible together through one advance of 10.
    assert(!ring_buffer_is_full(ring, n));
    const uint64_t write = uint64_t{ring->write.load(std::memory_order_relaxed)} + n;
    ring->write.store(static_cast<uint32_t>(write % ring->size), std::memory_order_release);
}
