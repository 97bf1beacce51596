/*
 * Exercises the message pool, its iterators and the worker thread that owns a pool. Messages are
 * built inside a pool by post(), visited in posting order through an iterator, and must be
 * destroyed once whether they are handled, moved to another pool or left over. The small message
 * type records its destruction in a vector supplied by the test, so a lost or doubled destructor
 * call shows up. The thread tests post from outside while the worker drains its own pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "poll_until.h"
#include "thread_messaging/thread_message.h"

namespace {

// The smallest message: the vtable pointer and the type.
class SmallMessage : public ThreadMessage<SmallMessage> {
public:
    explicit SmallMessage(int32_t type, std::vector<int>* destroyed = nullptr)
        : ThreadMessage(type), destroyed_(destroyed)
    {
    }
    // The source gives up its pointer, so destroying the moved-from object records nothing and
    // each message appears in the list once.
    SmallMessage(SmallMessage&& other) noexcept : ThreadMessage(other.type()), destroyed_(other.destroyed_)
    {
        other.destroyed_ = nullptr;
    }
    ~SmallMessage() override
    {
        if (destroyed_)
            destroyed_->push_back(type());
    }

private:
    std::vector<int>* destroyed_;
};

// Holds strings short enough to live inside the object (libstdc++ points them at themselves).
class TextMessage : public ThreadMessage<TextMessage> {
public:
    TextMessage(std::string a, std::string b) : ThreadMessage(7), first(std::move(a)), second(std::move(b)) {}
    std::string first;
    std::string second;
};

// Visiting the messages also uses them up: a second drain of the same pool finds nothing, which
// several tests use to show that a pool is empty.
std::vector<int> drain(ThreadMessagePool& pool)
{
    std::vector<int> handled;
    ThreadMessageLockedIterator it(pool);
    for (; it.valid(); it.next())
        handled.push_back(it.current()->type());
    return handled;
}

TEST(ThreadMessagePool, MessageThatExactlyFillsThePoolIsRefused)
{
    LogCapture log;
    constexpr uint32_t kSize = sizeof(SmallMessage);
    // This is the largest number of messages that stays below the pool capacity. The pool below is
    // one message larger, so after that many posts exactly one slot is free, and the post that
    // would fill it must be refused.
    const uint32_t fitting = (MessageThread::kPoolCapacity - 1) / kSize;
    ThreadMessagePool pool(fitting * kSize + kSize);  // the last slot would leave no free byte
    for (uint32_t i = 0; i < fitting; ++i)
        ASSERT_TRUE(pool.post<SmallMessage>(static_cast<int32_t>(i)));
    EXPECT_FALSE(pool.post<SmallMessage>(99));
    log.flush();
    EXPECT_EQ(log.matching("EE ").size(), 1u);
    EXPECT_EQ(log.matching("Not enough memory in pool for message").size(), 1u);
    // The error line has to name the message class, so that a full pool can be traced to its
    // sender.
    EXPECT_EQ(log.matching("SmallMessage").size(), 1u);
    EXPECT_EQ(drain(pool).size(), fitting);
}

TEST(ThreadMessagePool, DrainHandlesInOrderIncludingPostsFromHandlersAndDestroysOnce)
{
    std::vector<int> destroyed;
    ThreadMessagePool pool(1024);
    pool.post<SmallMessage>(1, &destroyed);
    pool.post<SmallMessage>(2, &destroyed);
    std::vector<int> handled;
    {
        ThreadMessageLockedIterator it(pool);
        // Message 3 is posted while message 1 is being handled, and the running loop still reaches
        // it, after 2. The end of the messages must therefore be looked up anew on each step and
        // not fixed at the start.
        for (; it.valid(); it.next()) {
            handled.push_back(it.current()->type());
            if (it.current()->type() == 1)
                pool.post<SmallMessage>(3, &destroyed);  // same thread re-enters the pool lock
        }
    }
    EXPECT_EQ(handled, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(drain(pool).empty());
}

TEST(ThreadMessagePool, PoolDestroysUnhandledMessages)
{
    std::vector<int> destroyed;
    {
        // The inner block ends the pool before the check, with message 5 never visited. The entry
        // in the list can then only come from the pool's destructor.
        ThreadMessagePool pool(256);
        pool.post<SmallMessage>(5, &destroyed);
    }
    EXPECT_EQ(destroyed, std::vector<int>{5});
}

TEST(ThreadMessagePool, TakeAllMovesMessagesHoldingStrings)
{
    ThreadMessagePool source(1024);
    ThreadMessagePool taken(1024);
    taken.take_all(source);  // empty source: both stay empty
    EXPECT_TRUE(drain(taken).empty());

    // The strings cover both storage forms: short ones inside the object and a long one on the
    // heap. A plain byte copy between pools would leave a short string pointing into the source
    // pool, so the move has to go through the constructors.
    source.post<TextMessage>("short", std::string(100, 'x'));
    source.post<TextMessage>("", "tiny");
    taken.take_all(source);
    EXPECT_TRUE(drain(source).empty());
    std::vector<std::string> texts;
    {
        ThreadMessageIterator it(taken);
        for (; it.valid(); it.next()) {
            // The cast is unchecked and holds because only TextMessage objects were posted to this
            // pool.
            auto* message = static_cast<TextMessage*>(it.current());
            texts.push_back(message->first + "|" + message->second);
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"short|" + std::string(100, 'x'), "|tiny"}));
}

class DrainingThread : public MessageThread {
public:
    // The worker must stop before this class is torn down, since execute() uses its counters and
    // is itself an override. In a base class destructor it would be too late for both.
    ~DrainingThread() { stop(); }
    std::atomic<int> handled{0};
    std::atomic<int> bodies{0};

private:
    void execute() override
    {
        ++bodies;
        while (!is_stop_requested()) {
            {
                // The inner block ends the iterator, and with it the pool lock, before the sleep.
                // Otherwise a posting thread would have to wait through the sleep as well.
                ThreadMessageLockedIterator it(pool());
                for (; it.valid(); it.next())
                    ++handled;
            }
            sleep_milliseconds(1);
        }
    }
};

TEST(MessageThread, StartTwiceRunsOneThreadAndStopWithoutStartReturns)
{
    // Stops run on a thread of their own with a bound: a stop that never returns fails the test
    // instead of hanging it.
    auto idle = std::make_shared<DrainingThread>();
    // The lambda holds its own shared pointer, so the object outlives the test body if stop() is
    // still running when the time is up.
    EXPECT_TRUE(kr_test::finishes_within([idle] { idle->stop(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(idle->bodies.load(), 0);

    auto thread = std::make_shared<DrainingThread>();
    thread->start();
    thread->start();
    for (int i = 0; i < 10; ++i)
        thread->pool().post<SmallMessage>(i);
    // Posting returns before the messages are handled, so the test waits for the count before it
    // stops the worker, which may leave its loop with messages still in the pool.
    EXPECT_TRUE(kr_test::poll_until([&] { return thread->handled.load() == 10; }));
    ASSERT_TRUE(kr_test::finishes_within([thread] { thread->stop(); }));
    // The counter goes up once for each run of execute(), so 1 shows that the second start() began
    // no second worker.
    EXPECT_EQ(thread->bodies.load(), 1);
    EXPECT_EQ(thread->handled.load(), 10);
}

}  // namespace
