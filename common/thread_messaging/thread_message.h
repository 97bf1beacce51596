#pragma once
// Inter-thread messages: small objects constructed in place inside the receiver's pool, handled
// in posting order on the receiver's thread and destroyed there.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "common/thread.h"

class ThreadMessageBase {
public:
    explicit ThreadMessageBase(int32_t type) : type_(type) {}
    virtual ~ThreadMessageBase() = default;

    // Bytes of the complete message object.
    virtual uint32_t size() const = 0;
    // Move-constructs the complete message at destination (a pool slot of size() bytes).
    // Messages change pools by a move, never by a byte copy: members such as std::string may
    // point into the object itself.
    virtual void move_to(void* destination) = 0;

    int32_t type() const { return type_; }

private:
    int32_t type_;
};

// Every message class T derives from ThreadMessage<T>.
template <typename T>
class ThreadMessage : public ThreadMessageBase {
public:
    using ThreadMessageBase::ThreadMessageBase;

    uint32_t size() const override { return sizeof(T); }
    void move_to(void* destination) override
    {
        static_assert(std::is_move_constructible_v<T>, "thread messages must be movable");
        new (destination) T(std::move(static_cast<T&>(*this)));
    }
};

// A fixed byte buffer of messages guarded by a CriticalSection. Any thread may post; the owner
// drains it with a ThreadMessageLockedIterator.
class ThreadMessagePool {
public:
    explicit ThreadMessagePool(uint32_t capacity);
    ~ThreadMessagePool();
    ThreadMessagePool(const ThreadMessagePool&) = delete;
    ThreadMessagePool& operator=(const ThreadMessagePool&) = delete;

    // Any thread. Constructs T in the pool when size + used < capacity; otherwise logs
    // "Not enough memory in pool for message <type>" at level 3 and constructs nothing.
    template <typename T, typename... Args>
    bool post(Args&&... args)
    {
        static_assert(std::is_base_of_v<ThreadMessage<T>, T>, "T must derive from ThreadMessage<T>");
        // Slots follow one another at offsets that are sums of message sizes; every message
        // holds a vtable pointer, so those sums keep this alignment.
        static_assert(alignof(T) <= alignof(ThreadMessageBase), "over-aligned thread message");
        CriticalSectionLock lock(lock_);
        if (!has_room(sizeof(T))) {
            PrintNotEnoughSize(typeid(T).name());
            return false;
        }
        T* message = new (buffer_ + used_) T(std::forward<Args>(args)...);
        used_ += message->size();
        return true;
    }

    // With the lock held.
    bool has_room(uint32_t size) const { return uint64_t{size} + used_ < capacity_; }

    // Moves every message of source into this pool, which must be empty and at least as large.
    // Senders wait only for the moves, not for the handling.
    void take_all(ThreadMessagePool& source);

    uint32_t capacity() const { return capacity_; }

private:
    friend class ThreadMessageIterator;
    friend class ThreadMessageLockedIterator;

    static void PrintNotEnoughSize(const char* mangled_type_name);

    const uint32_t capacity_;
    uint32_t used_ = 0;
    unsigned char* buffer_;  // aligned for any message
    CriticalSection lock_;
};

// Walks a pool that no other thread can reach; destroys every message when it goes.
class ThreadMessageIterator {
public:
    explicit ThreadMessageIterator(ThreadMessagePool& pool) : pool_(pool) {}
    ~ThreadMessageIterator() { destroy_all(); }
    ThreadMessageIterator(const ThreadMessageIterator&) = delete;
    ThreadMessageIterator& operator=(const ThreadMessageIterator&) = delete;

    // True while a message is left; messages posted by a handler meanwhile are walked too.
    bool valid() const { return offset_ < pool_.used_; }
    ThreadMessageBase* current() const { return reinterpret_cast<ThreadMessageBase*>(pool_.buffer_ + offset_); }
    uint32_t next();
    // Destroys every message in place (posting order) and empties the pool.
    void destroy_all();

private:
    ThreadMessagePool& pool_;
    uint32_t offset_ = 0;
};

// The same walk with the pool's lock held for the iterator's whole life. Handlers run with the
// lock held: a handler may post into the same pool (the lock is re-entrant) but must never wait
// for a thread that posts into it; what must wait goes to unlocked.
class ThreadMessageLockedIterator {
public:
    explicit ThreadMessageLockedIterator(ThreadMessagePool& pool)
        : section_(pool.lock_), lock_(section_), iterator_(pool)
    {
    }

    bool valid() const { return iterator_.valid(); }
    ThreadMessageBase* current() const { return iterator_.current(); }
    uint32_t next() { return iterator_.next(); }

    // Between two messages, on the walking thread, which holds the lock only through this
    // iterator: runs work with the lock released, so that work may wait for threads that post
    // into the pool. Their posts land behind the messages of this walk, which stay in place
    // until the iterator ends, and are walked too. The lock is taken again before work's
    // exception leaves.
    template <typename Work>
    void unlocked(Work&& work)
    {
        section_.unlock();
        const Relock relock{section_};
        work();
    }

private:
    struct Relock {
        CriticalSection& section;
        ~Relock() { section.lock(); }
    };

    CriticalSection& section_;
    CriticalSectionLock lock_;  // released after the iterator has destroyed the messages
    ThreadMessageIterator iterator_;
};

// A Thread with a 1024-byte message pool that others post into and execute() drains.
class MessageThread : public Thread {
public:
    static constexpr uint32_t kPoolCapacity = 1024;

    // Owner's thread. No-op while a thread exists (also a finished one).
    void start() { launch(); }
    // Owner's thread: sets the stop flag and waits for the thread.
    void stop() { join(); }

    ThreadMessagePool& pool() { return pool_; }

protected:
    MessageThread() : pool_(kPoolCapacity) {}
    ~MessageThread() = default;

private:
    ThreadMessagePool pool_;
};
