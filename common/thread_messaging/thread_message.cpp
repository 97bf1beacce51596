/*
 * Messages lie back to back in a pool's raw buffer, each one's virtual size() giving the offset of
 * the next, up to used_. Stepping an iterator destroys nothing, so handled messages keep their
 * space until destroy_all; take_all instead moves them into another pool.
 */
#include "thread_messaging/thread_message.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "logger/logger.h"

ThreadMessagePool::ThreadMessagePool(uint32_t capacity)
    : capacity_(capacity), buffer_(static_cast<unsigned char*>(::operator new(capacity, std::align_val_t{alignof(std::max_align_t)})))
{
}

ThreadMessagePool::~ThreadMessagePool()
{
    {
        // Going out of scope at once, it destroys leftover messages under the lock, before their
        // buffer is freed.
        ThreadMessageLockedIterator unhandled(*this);
    }
    ::operator delete(buffer_, std::align_val_t{alignof(std::max_align_t)});
}

void ThreadMessagePool::take_all(ThreadMessagePool& source)
{
    CriticalSectionLock source_lock(source.lock_);
    CriticalSectionLock lock(lock_);
    uint32_t offset = 0;
    uint32_t dropped = 0;
    while (offset < source.used_) {
        auto* message = reinterpret_cast<ThreadMessageBase*>(source.buffer_ + offset);
        const uint32_t size = message->size();
        // An exact fit passes, unlike in has_room: with capacity 1024 and used_ 1000, 24 bytes
        // still move. The 64-bit sum cannot wrap.
        if (uint64_t{used_} + size <= capacity_) {
            message->move_to(buffer_ + used_);
            used_ += size;
        } else {
            ++dropped;  // only when the destination is smaller than the source, which owners avoid
        }
        // A moved-from message still needs its destructor; size was read earlier because the
        // object is gone afterwards.
        message->~ThreadMessageBase();
        offset += size;
    }
    source.used_ = 0;
    if (dropped)
        KR_LOG(KR_LOG_ERROR, "%u messages dropped: destination pool of %u bytes is too small", dropped, capacity_);
}

void ThreadMessagePool::PrintNotEnoughSize(const char* mangled_type_name)
{
    int status = 0;
    // The demangler allocates with malloc, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled_type_name, nullptr, nullptr, &status),
                                                     &std::free);
    KR_LOG(KR_LOG_ERROR, "Not enough memory in pool for message %s", status == 0 ? name.get() : mangled_type_name);
}

uint32_t ThreadMessageIterator::next()
{
    const uint32_t size = current()->size();
    offset_ += size;
    return size;
}

void ThreadMessageIterator::destroy_all()
{
    uint32_t offset = 0;
    while (offset < pool_.used_) {
        auto* message = reinterpret_cast<ThreadMessageBase*>(pool_.buffer_ + offset);
        offset += message->size();
        message->~ThreadMessageBase();
    }
    pool_.used_ = 0;
    offset_ = 0;
}
