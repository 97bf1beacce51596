// The SoundV2 bytes and the payload queue, without sockets.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/kr_queue.h"
#include "audio/sound_v2.h"

namespace {

using sound_v2::Validation;

TEST(SoundV2, RequestCarriesTheTokenBigEndianAndTheDscpInLittleEndianFlags)
{
    struct Case {
        int32_t token;
        int dscp;
        std::array<uint8_t, 8> bytes;
    };
    const Case cases[] = {
        {0x01020304, 46, {0x01, 0x02, 0x03, 0x04, 0x71, 0x01, 0x00, 0x00}},  // 46 << 3 | 1 = 0x171
        {0x01020304, 0, {0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0x00, 0x00}},
        {-2, 0xFF, {0xFF, 0xFF, 0xFF, 0xFE, 0xF9, 0x01, 0x00, 0x00}},  // masked to 6 bits: 63
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_v2::build_request(c.token, c.dscp), c.bytes) << "dscp " << c.dscp;
}

TEST(SoundV2, HeaderNeedsEightBytes)
{
    const uint8_t datagram[] = {0x05, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xAA};
    const auto header = sound_v2::read_header(datagram, sizeof datagram);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sequence, 5);
    EXPECT_EQ(header->token, -2);
    EXPECT_FALSE(sound_v2::read_header(datagram, 7));
    EXPECT_FALSE(sound_v2::read_header(nullptr, 0));
}

TEST(SoundV2, ValidationOrder)
{
    struct Case {
        int32_t sequence, token, last;
        Validation expected;
    };
    const Case cases[] = {
        {3, 7, 2, Validation::Accepted},   {3, 8, 2, Validation::WrongToken}, {2, 8, 2, Validation::WrongToken},
        {2, 7, 2, Validation::Duplicate},  {1, 7, 2, Validation::Late},       {-5, 7, 0, Validation::Late},
        {0, 7, 0, Validation::Duplicate},  // a first datagram with sequence 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_v2::validate({c.sequence, c.token}, 7, c.last), c.expected)
            << c.sequence << "/" << c.token << "/" << c.last;
}

TEST(AudioQueue, PayloadsComeOutInOrderAndTheBufferStartsOverWhenDrained)
{
    kr_queue queue(16);
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5};
    ASSERT_TRUE(queue.enqueue(first, 3));
    ASSERT_TRUE(queue.enqueue(second, 2));

    const uint8_t* payload = nullptr;
    ASSERT_EQ(queue.lock(&payload), 3);
    EXPECT_EQ(std::vector<uint8_t>(payload, payload + 3), std::vector<uint8_t>(first, first + 3));
    EXPECT_EQ(queue.lock(&payload), -1) << "locked twice";
    queue.unlock();
    ASSERT_EQ(queue.lock(&payload), 2);
    EXPECT_EQ(payload[0], 4);
    queue.unlock();
    EXPECT_EQ(queue.lock(&payload), -1) << "empty";

    // Drained: the whole buffer is free again (a payload ending exactly at the end never fits).
    const uint8_t big[16] = {};
    EXPECT_FALSE(queue.enqueue(big, 16));
    EXPECT_TRUE(queue.enqueue(big, 15));
    EXPECT_FALSE(queue.enqueue(big, 1)) << "would end exactly at the buffer's end";
}

TEST(AudioQueue, EmptyPayloadAndUnlockWithoutLockChangeNothing)
{
    kr_queue queue(16);
    const uint8_t one[] = {9};
    EXPECT_FALSE(queue.enqueue(one, 0));
    ASSERT_TRUE(queue.enqueue(one, 1));
    queue.unlock();  // nothing was handed out: the payload stays queued
    const uint8_t* payload = nullptr;
    EXPECT_EQ(queue.lock(&payload), 1);
}

}  // namespace
