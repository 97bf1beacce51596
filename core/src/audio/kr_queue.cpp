/*
 * Payload bytes are copied in at write_ and handed out in place from read_, while lengths_ and
 * next_length_ tell where each payload ends. The consumer follows each successful lock with
 * unlock, which is what moves read_ on. Enqueueing may continue in between, because it writes only
 * from write_ onwards, behind the bytes handed out.
 */
#include "audio/kr_queue.h"

#include <cstring>

#include "logger/logger.h"

namespace {
// Lengths of the payloads that fit between two complete drains; more grows the vector once.
constexpr size_t kReservedLengths = 256;
}  // namespace

kr_queue::kr_queue(uint32_t size) : size_(size), buffer_(std::make_unique<uint8_t[]>(size))
{
    lengths_.reserve(kReservedLengths);
}

bool kr_queue::enqueue(const uint8_t* payload, uint32_t n)
{
    if (n == 0)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // The sum is taken in 64 bits so that a large n cannot wrap past the test. With size_ 80000
    // and write_ 79000, n = 999 fits and n = 1000 is refused.
    if (uint64_t{write_} + n >= size_) {
        KR_LOG(KR_LOG_WARNING, "Queue buffer overflow");
        return false;
    }
    std::memcpy(buffer_.get() + write_, payload, n);
    write_ += n;
    lengths_.push_back(n);
    return true;
}

int kr_queue::lock(const uint8_t** payload)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (locked_) {
        KR_LOG(KR_LOG_ERROR, "Trying to lock locked queue!");
        return -1;
    }
    if (next_length_ == lengths_.size())
        return -1;
    locked_ = true;
    *payload = buffer_.get() + read_;
    return static_cast<int>(lengths_[next_length_]);
}

void kr_queue::unlock()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!locked_)
        return;
    read_ += lengths_[next_length_++];
    locked_ = false;
    if (next_length_ == lengths_.size()) {
        read_ = write_ = 0;
        lengths_.clear();
        next_length_ = 0;
    }
}
