#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "common/video_data_buffer.h"

namespace {

constexpr uint32_t kCapacity = 1000;
constexpr uint32_t kWrapLimit = 700;

// Test records carry their size in the first four bytes and a fill byte after it.
bool write_record(video_data_buffer& buffer, uint32_t size, uint8_t fill = 0x5A)
{
    if (!buffer.begin_write(size))
        return false;
    std::vector<uint8_t> bytes(size, fill);
    std::memcpy(bytes.data(), &size, sizeof size);
    EXPECT_TRUE(buffer.write(bytes.data(), size));
    buffer.commit(size);
    return true;
}

// The size of the record read, or 0 when there was none.
uint32_t read_record(video_data_buffer& buffer, uint8_t* fill = nullptr)
{
    const uint8_t* record = nullptr;
    if (!buffer.begin_read(&record))
        return 0;
    uint32_t size = 0;
    std::memcpy(&size, record, sizeof size);
    if (fill)
        *fill = record[size - 1];
    buffer.end_read(size);
    return size;
}

TEST(VideoDataBuffer, NewBufferIsEmpty)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&buffer);
    EXPECT_TRUE(buffer.is_empty());
    EXPECT_FALSE(buffer.begin_read(&record));
    EXPECT_EQ(record, nullptr);
}

TEST(VideoDataBuffer, WriterBehindTheReaderNeedsStrictlyMoreRoom)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 300));
    ASSERT_EQ(read_record(buffer), 300u);  // read position 300
    ASSERT_TRUE(write_record(buffer, 400));  // 300..700: write position reaches the wrap limit
    ASSERT_TRUE(write_record(buffer, 100));  // wraps: 0..100
    EXPECT_FALSE(buffer.begin_write(200));   // write 100, read 300
    EXPECT_FALSE(write_record(buffer, 200));
    EXPECT_TRUE(write_record(buffer, 199));
}

TEST(VideoDataBuffer, WriterAheadOfTheReaderMayEndExactlyAtTheCapacity)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 300));
    ASSERT_EQ(read_record(buffer), 300u);  // both positions 300; 0..300 is free but unusable
    EXPECT_FALSE(buffer.begin_write(701));
    EXPECT_TRUE(write_record(buffer, 700));
    EXPECT_EQ(read_record(buffer), 700u);
}

TEST(VideoDataBuffer, CannotWrapWhileTheReaderIsAtZero)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 700));  // write position at the wrap limit, read position 0
    EXPECT_FALSE(write_record(buffer, 10));
    EXPECT_EQ(read_record(buffer), 0u);  // overflow: nothing for the reader
    EXPECT_TRUE(buffer.clear());
    EXPECT_TRUE(write_record(buffer, 10));  // both positions at 700: the record goes to 0
    EXPECT_EQ(read_record(buffer), 10u);
}

TEST(VideoDataBuffer, RecordAfterTheWrapLimitIsReadAtZero)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 750));
    const uint8_t* storage = nullptr;
    ASSERT_TRUE(buffer.begin_read(&storage));  // the first record lies at offset 0
    buffer.end_read(750);
    ASSERT_TRUE(buffer.begin_write(50));
    EXPECT_EQ(buffer.write_pointer(), storage);
    buffer.cancel_write();
    ASSERT_TRUE(write_record(buffer, 50, 0x77));
    const uint8_t* record = nullptr;
    ASSERT_TRUE(buffer.begin_read(&record));
    EXPECT_EQ(record, storage);
    EXPECT_EQ(record[49], 0x77);
    buffer.end_read(50);
    EXPECT_TRUE(buffer.is_empty());
}

TEST(VideoDataBuffer, ClearWhileReadingKeepsRecordsAndStarvesTheReader)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 100));
    ASSERT_TRUE(write_record(buffer, 100));
    const uint8_t* record = nullptr;
    ASSERT_TRUE(buffer.begin_read(&record));
    EXPECT_FALSE(buffer.clear());
    buffer.end_read(100);
    EXPECT_FALSE(buffer.is_empty());
    EXPECT_EQ(read_record(buffer), 0u);
    EXPECT_TRUE(buffer.clear());
    EXPECT_TRUE(buffer.is_empty());
}

// The reader is told how many bytes are stored from the record it holds on, the most the
// record's header may claim: a record that begins inside the buffer has less than the capacity.
TEST(VideoDataBuffer, TheReaderIsToldTheBytesStoredFromItsRecordOn)
{
    const auto skip = [](video_data_buffer& buffer) { ASSERT_NE(read_record(buffer), 0u); };
    const struct {
        const char* name;
        std::function<void(video_data_buffer&)> fill;
        uint32_t readable;
    } cases[] = {
        {"the first record", [](video_data_buffer& b) { write_record(b, 300); }, 300},
        {"a record inside the buffer, the writer after it",
         [&](video_data_buffer& b) {
             write_record(b, 300);
             skip(b);
             write_record(b, 200);  // 300..500
         },
         200},
        {"a record inside the buffer, the writer back at 0",
         [&](video_data_buffer& b) {
             write_record(b, 300);
             skip(b);
             write_record(b, 400);  // 300..700
             write_record(b, 100);  // 0..100
         },
         kCapacity - 300},
        {"the record at 0 after the wrap",
         [&](video_data_buffer& b) {
             write_record(b, 300);
             skip(b);
             write_record(b, 400);
             write_record(b, 100);
             skip(b);  // the reader reaches the wrap limit
         },
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        video_data_buffer buffer(kCapacity, kWrapLimit);
        c.fill(buffer);
        const uint8_t* record = nullptr;
        ASSERT_TRUE(buffer.begin_read(&record));
        EXPECT_EQ(buffer.readable_bytes(), c.readable);
        buffer.end_read(0);
    }
}

// The reader drops a record it cannot read, and every record after it, on its own side: the
// overflow the writer set meanwhile stays, and the writer goes on writing.
TEST(VideoDataBuffer, TheReaderDropsWhatItCannotReadAndTheWriterGoesOn)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    ASSERT_TRUE(write_record(buffer, 300));
    ASSERT_TRUE(write_record(buffer, 200));
    const uint8_t* record = nullptr;
    ASSERT_TRUE(buffer.begin_read(&record));
    EXPECT_FALSE(buffer.begin_write(600));  // refused: the writer's overflow
    buffer.end_read_dropping_all();
    EXPECT_TRUE(buffer.is_empty());
    EXPECT_EQ(read_record(buffer), 0u);
    EXPECT_TRUE(write_record(buffer, 100));
    EXPECT_EQ(read_record(buffer), 100u);
}

TEST(VideoDataBuffer, WritesBeyondTheAnnouncedSizeOrARefusalAreRefused)
{
    video_data_buffer buffer(kCapacity, kWrapLimit);
    const std::vector<uint8_t> bytes(kCapacity + 1, 1);
    EXPECT_FALSE(buffer.write(bytes.data(), 4));  // no begin_write
    ASSERT_TRUE(buffer.begin_write(10));
    EXPECT_FALSE(buffer.write(nullptr, 4));
    EXPECT_FALSE(buffer.write(bytes.data(), 0));
    EXPECT_TRUE(buffer.write(bytes.data(), 8));
    EXPECT_FALSE(buffer.write(bytes.data(), 3));  // would pass the announced 10 bytes
    EXPECT_TRUE(buffer.write(bytes.data(), 2));
    buffer.commit(10);
    EXPECT_FALSE(buffer.begin_write(kCapacity));
    EXPECT_FALSE(buffer.write(bytes.data(), 4));  // after a refusal
    ASSERT_TRUE(buffer.begin_write(kCapacity - 10));
    EXPECT_FALSE(buffer.write(bytes.data(), kCapacity - 9));
    buffer.cancel_write();
    EXPECT_FALSE(buffer.write(bytes.data(), 1));
}

// One writer, one reader, random sizes; the writer clears on overflow as the video service does
// when it starts afresh, then writes the record again. Every record the reader gets is whole and
// in order, and the reader gets the last one: a clear drops records, never the newest.
TEST(VideoDataBuffer, WriterAndReaderThreadsExchangeIntactRecords)
{
    constexpr uint32_t kRecords = 20000;
    video_data_buffer buffer(64 * 1024, 48 * 1024);
    std::atomic<bool> done{false};
    std::atomic<bool> corrupted{false};
    std::vector<uint32_t> received;  // the reader's alone until it is joined

    std::thread reader([&] {
        for (;;) {
            // Read before looking: once the writer is done, a refusal means nothing is left.
            const bool writer_done = done;
            const uint8_t* record = nullptr;
            if (!buffer.begin_read(&record)) {
                if (writer_done)
                    break;
                std::this_thread::yield();
                continue;
            }
            uint32_t size = 0, sequence = 0;
            std::memcpy(&size, record, 4);
            std::memcpy(&sequence, record + 4, 4);
            for (uint32_t i = 8; i < size; ++i)
                if (record[i] != static_cast<uint8_t>(sequence + i))
                    corrupted = true;
            received.push_back(sequence);
            buffer.end_read(size);
        }
    });

    std::mt19937 random(11);
    for (uint32_t sequence = 1; sequence <= kRecords; ++sequence) {
        const uint32_t size = 8 + random() % 3000;
        while (!buffer.begin_write(size)) {
            buffer.clear();
            std::this_thread::yield();
        }
        uint8_t* out = buffer.write_pointer();
        std::memcpy(out, &size, 4);
        std::memcpy(out + 4, &sequence, 4);
        for (uint32_t i = 8; i < size; ++i)
            out[i] = static_cast<uint8_t>(sequence + i);
        buffer.commit(size);
    }
    done = true;
    reader.join();
    EXPECT_FALSE(corrupted);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(std::adjacent_find(received.begin(), received.end(), std::greater_equal<uint32_t>()), received.end())
        << "records out of order or read twice";
    EXPECT_EQ(received.back(), kRecords);
}

}  // namespace
