#pragma once
// The audio payload queue between the "Audio service" thread (enqueue) and the player thread
// (lock, play, unlock): payloads back to back in one linear buffer, their lengths in order.
// Space is reclaimed only when the queue has drained completely: the player thread empties it
// every step, and the linear layout keeps both ends free of allocation.
//
// Threading: every operation takes the queue's own lock; any thread.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class kr_queue {
public:
    static constexpr uint32_t kDefaultSize = 80000;

    explicit kr_queue(uint32_t size = kDefaultSize);
    kr_queue(const kr_queue&) = delete;
    kr_queue& operator=(const kr_queue&) = delete;

    // Copies the payload behind the last one when it ends strictly before the buffer's end;
    // otherwise logs "Queue buffer overflow" and drops it. An empty payload is not queued: it
    // would lock the queue without anything to play. Returns whether the payload was queued.
    bool enqueue(const uint8_t* payload, uint32_t n);
    // Hands out the oldest payload and marks the queue locked until unlock: its length, or -1
    // when nothing is queued or the queue is already locked.
    int lock(const uint8_t** payload);
    // Releases the payload handed out by lock (nothing without one); when nothing remains, the
    // buffer starts over.
    void unlock();

private:
    std::mutex mutex_;
    const uint32_t size_;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t write_ = 0;
    uint32_t read_ = 0;
    // Lengths in arrival order from next_length_ on; cleared together with the buffer.
    std::vector<uint32_t> lengths_;
    size_t next_length_ = 0;
    bool locked_ = false;
};
