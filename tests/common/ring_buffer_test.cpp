/*
 * Checks the byte ring and the notifier that lets a thread wait for a signal. The ring keeps at
 * least one byte free, so a write is accepted whole when it is smaller than the free space and
 * otherwise stores nothing, while reads and skips are cut to what is stored. Data can also be
 * placed ahead of the write position and published later in one step, which the threaded test
 * relies on to pass whole records. The notifier tests cover signals that come before, during and
 * without a wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "common/ring_buffer.h"
#include "common/ring_notifier.h"

namespace {

std::vector<uint8_t> sequence(size_t n, uint8_t first = 1)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(RingBuffer, CreateRefusesZeroSizeAndSizeTwoHoldsOneByte)
{
    EXPECT_EQ(ring_buffer_create(0), nullptr);
    ring_buffer_ptr ring(ring_buffer_create(2));
    const uint8_t bytes[2] = {7, 8};
    // Two bytes are not less than the two that are free, so nothing is stored, not even the first
    // byte. One byte then fits and leaves one free, which the third write cannot use.
    EXPECT_EQ(ring_buffer_write(ring.get(), bytes, 2), 0u);
    EXPECT_EQ(ring_buffer_write(ring.get(), bytes, 1), 1u);
    EXPECT_EQ(ring_buffer_write(ring.get(), bytes + 1, 1), 0u);
    // Freeing a null ring is allowed.
    ring_buffer_free(nullptr);
}

TEST(RingBuffer, WriteBoundaryIsStrictlyLessThanFree)
{
    struct Case {
        uint32_t preload;  // bytes written and read first, to move the positions
        uint32_t stored;   // bytes left stored
        uint32_t write;
        bool accepted;
    };
    // Each pair of rows tries the exact free space and one byte less. With 5 stored in 16, 11 are
    // free: 11 is refused and 10 accepted. The last pair starts at position 12 with 3 stored, so
    // the accepted 12 bytes put 1 byte at the end of the storage and 11 at its start.
    const Case cases[] = {
        {0, 0, 16, false},  // exactly free
        {0, 0, 15, true},   // free - 1 fills the ring to size - 1
        {0, 5, 11, false},
        {0, 5, 10, true},
        {12, 3, 13, false},  // positions near the end: the same rule after wrapping
        {12, 3, 12, true},
    };
    for (const Case& c : cases) {
        ring_buffer_ptr ring(ring_buffer_create(16));
        std::vector<uint8_t> scratch(32);
        // Writing and reading back the same number of bytes empties the ring again but leaves both
        // positions moved on by that number.
        ring_buffer_write(ring.get(), scratch.data(), c.preload);
        ring_buffer_read(ring.get(), scratch.data(), c.preload);
        ring_buffer_write(ring.get(), scratch.data(), c.stored);
        const uint32_t free = 16 - c.stored;
        // is_full() asks whether a write of that many bytes would be refused. It must agree with
        // the write rule, as a producer uses it to decide whether to wait.
        EXPECT_EQ(ring_buffer_is_full(ring.get(), free), true);
        EXPECT_EQ(ring_buffer_is_full(ring.get(), free - 1), false);
        const auto data = sequence(c.write);
        EXPECT_EQ(ring_buffer_write(ring.get(), data.data(), c.write), c.accepted ? c.write : 0u)
            << "preload " << c.preload << " stored " << c.stored << " write " << c.write;
        EXPECT_EQ(ring_buffer_used(ring.get()), c.stored + (c.accepted ? c.write : 0u));
    }
}

TEST(RingBuffer, WrappedWriteReadsBackInOrder)
{
    ring_buffer_ptr ring(ring_buffer_create(10));
    std::vector<uint8_t> scratch(10);
    // Both positions move to 7 of 10, so the 8 bytes below fill the last 3 places and go on in the
    // first 5.
    ring_buffer_write(ring.get(), scratch.data(), 7);
    ring_buffer_read(ring.get(), scratch.data(), 7);
    const auto data = sequence(8, 100);  // crosses the end of the storage
    ASSERT_EQ(ring_buffer_write(ring.get(), data.data(), 8), 8u);

    std::vector<uint8_t> peeked(3);
    // Offset 2 counts from the read position, so the bytes come from places 9, 0 and 1 and hold
    // 102, 103 and 104. The peek consumes nothing: the read below still gets all 8.
    EXPECT_EQ(ring_buffer_peek(ring.get(), 2, peeked.data(), 3), 3u);  // the peek crosses the end too
    EXPECT_EQ(peeked, std::vector<uint8_t>(data.begin() + 2, data.begin() + 5));

    std::vector<uint8_t> back(20);
    EXPECT_EQ(ring_buffer_read(ring.get(), back.data(), 20), 8u);  // asks for more than stored
    back.resize(8);
    EXPECT_EQ(back, data);
    EXPECT_TRUE(ring_buffer_is_empty(ring.get()));
    EXPECT_EQ(ring_buffer_read(ring.get(), back.data(), 1), 0u);
}

TEST(RingBuffer, PeekBeyondStoredAndReadAll)
{
    ring_buffer_ptr ring(ring_buffer_create(8));
    const auto data = sequence(5);
    ring_buffer_write(ring.get(), data.data(), 5);
    uint8_t byte = 0;
    // Offset 5 is just past the 5 stored bytes and 9 is past the whole storage. Both must return
    // 0, without a wrap to older data.
    EXPECT_EQ(ring_buffer_peek(ring.get(), 5, &byte, 1), 0u);
    EXPECT_EQ(ring_buffer_peek(ring.get(), 9, &byte, 1), 0u);
    std::vector<uint8_t> all(5);
    // read_all() takes no length, so the destination must have room for everything stored.
    EXPECT_EQ(ring_buffer_read_all(ring.get(), all.data()), 5u);
    EXPECT_EQ(all, data);
    EXPECT_TRUE(ring_buffer_is_empty(ring.get()));
}

TEST(RingBuffer, SkipPastStoredBytesStopsAtTheWriter)
{
    ring_buffer_ptr ring(ring_buffer_create(8));
    const auto data = sequence(3);
    ring_buffer_write(ring.get(), data.data(), 3);
    // If the skip were not cut to 3, the read position would pass the write position and the used
    // count would be wrong from then on.
    EXPECT_EQ(ring_buffer_skip(ring.get(), 100), 3u);
    EXPECT_TRUE(ring_buffer_is_empty(ring.get()));
    // The ring is still sound: the full capacity is available and reads back correctly.
    const auto more = sequence(7, 50);
    EXPECT_EQ(ring_buffer_write(ring.get(), more.data(), 7), 7u);
    std::vector<uint8_t> back(7);
    EXPECT_EQ(ring_buffer_read(ring.get(), back.data(), 7), 7u);
    EXPECT_EQ(back, more);
}

TEST(RingBuffer, WriteAtPublishesOnlyOnAdvance)
{
    ring_buffer_ptr ring(ring_buffer_create(16));
    const uint8_t header[2] = {1, 2};
    const uint8_t body[3] = {3, 4, 5};
    // The body goes in before the header to show that write_at() goes by its offset and moves no
    // position. The ring still counts as empty after both calls.
    EXPECT_EQ(ring_buffer_write_at(ring.get(), 2, body, 3), 3u);
    EXPECT_EQ(ring_buffer_write_at(ring.get(), 0, header, 2), 2u);
    EXPECT_TRUE(ring_buffer_is_empty(ring.get()));
    // Nothing is published yet, so all 16 bytes are free, and 11 + 5 reaches 16. A body of 4 bytes
    // would end at 15 and fit.
    EXPECT_EQ(ring_buffer_write_at(ring.get(), 11, body, 5), 0u);  // offset + n >= free
    // A single advance makes header and body visible together, so the reader cannot see one
    // without the other.
    ring_buffer_advance_write(ring.get(), 5);
    uint8_t back[5] = {};
    EXPECT_EQ(ring_buffer_read(ring.get(), back, 5), 5u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// One producer writes variable-length records (length, payload, checksum) built with write_at and
// advance_write; one consumer reads them back. Run under ThreadSanitizer as well.
TEST(RingBuffer, SingleProducerSingleConsumerRecordsArriveIntact)
{
    constexpr int kRecords = 20000;
    ring_buffer_ptr ring(ring_buffer_create(4096));
    std::atomic<bool> failed{false};

    std::thread producer([&] {
        std::mt19937 random(7);
        std::vector<uint8_t> payload;
        for (int i = 0; i < kRecords; ++i) {
            // Payloads run from 1 to 700 bytes, so the largest record is 2 + 700 + 4 = 706 bytes.
            // That is well below the ring size, so the wait for space can always end.
            const uint16_t length = static_cast<uint16_t>(1 + random() % 700);
            payload.resize(length);
            uint32_t sum = 0;
            for (auto& b : payload) {
                b = static_cast<uint8_t>(random());
                sum += b;
            }
            // The wait covers the whole record. Only this thread adds data, so the free space
            // cannot shrink afterwards and the three writes below need no check of their result.
            while (ring_buffer_is_full(ring.get(), 2u + length + 4u))
                std::this_thread::yield();
            ring_buffer_write_at(ring.get(), 0, &length, 2);
            ring_buffer_write_at(ring.get(), 2, payload.data(), length);
            ring_buffer_write_at(ring.get(), 2u + length, &sum, 4);
            ring_buffer_advance_write(ring.get(), 2u + length + 4u);
        }
    });

    std::vector<uint8_t> payload(1024);
    for (int i = 0; i < kRecords && !failed; ++i) {
        uint16_t length = 0;
        // The peek leaves a partly available length in place and tries again. Once both bytes are
        // there the rest of the record is too, since the producer publishes it in one step, so the
        // reads below do not have to wait.
        while (ring_buffer_peek(ring.get(), 0, &length, 2) < 2)
            std::this_thread::yield();
        ring_buffer_skip(ring.get(), 2);
        uint32_t expected = 0;
        if (ring_buffer_read(ring.get(), payload.data(), length) != length ||
            ring_buffer_read(ring.get(), &expected, 4) != 4) {
            failed = true;
            break;
        }
        uint32_t sum = 0;
        for (uint16_t k = 0; k < length; ++k)
            sum += payload[k];
        if (sum != expected)
            failed = true;
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_TRUE(ring_buffer_is_empty(ring.get()));
}

TEST(RingNotifier, PendingSignalsCollapseIntoOne)
{
    ring_notifier notifier(30);
    // Both signals arrive before anyone waits. They are kept as one pending signal: the first wait
    // takes it, and the second runs through the full 30 ms.
    notifier.notify();
    notifier.notify();
    EXPECT_TRUE(notifier.wait());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(notifier.wait());
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

TEST(RingNotifier, NotifyFromAnotherThreadWakesTheWaiterEarly)
{
    ring_notifier notifier(10000);
    std::thread notifier_thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        notifier.notify();
    });
    // If the signal comes before the wait begins, it stays pending and the wait still returns
    // true, so the test does not depend on which thread is faster.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(notifier.wait());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    notifier_thread.join();
}

TEST(RingNotifier, ZeroTimeoutDoesNotWait)
{
    // With no time to wait, wait() only reports whether a signal is pending, and takes it.
    ring_notifier notifier(0);
    EXPECT_FALSE(notifier.wait());
    notifier.notify();
    EXPECT_TRUE(notifier.wait());
}

}  // namespace
