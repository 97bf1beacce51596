// The SoundV2 bytes and the payload queue, without sockets.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "audio/kr_queue.h"
#include "audio/sound_v2.h"

namespace {

using sound_v2::Validation;

// The request is 8 bytes: four of token, then four of flags holding the DSCP shifted left by 3
// with the lowest bit set, even when the DSCP is 0.
TEST(SoundV2, RequestCarriesTheTokenBigEndianAndTheDscpInLittleEndianFlags)
{
    struct Case {
        int32_t token;
        int dscp;
        std::array<uint8_t, 8> bytes;
    };
    // In the last case 63 << 3 | 1 = 0x1F9, stored low byte first as F9 01, while the token -2 is
    // FF FF FF FE with its high byte first.
    const Case cases[] = {
        {0x01020304, 46, {0x01, 0x02, 0x03, 0x04, 0x71, 0x01, 0x00, 0x00}},  // 46 << 3 | 1 = 0x171
        {0x01020304, 0, {0x01, 0x02, 0x03, 0x04, 0x01, 0x00, 0x00, 0x00}},
        {-2, 0xFF, {0xFF, 0xFF, 0xFF, 0xFE, 0xF9, 0x01, 0x00, 0x00}},  // masked to 6 bits: 63
    };
    for (const Case& c : cases)
        EXPECT_EQ(sound_v2::build_request(c.token, c.dscp), c.bytes) << "dscp " << c.dscp;
}

// The writer view builds the bytes the reader view reads: sequence, then token, little-endian.
TEST(SoundV2, OutboundBuildsTheDatagramTheInboundViewReads)
{
    // Room for the 8-byte header and 3 payload bytes.
    std::array<uint8_t, 11> bytes{};
    SoundV2DataOutboundBuffer out;
    out.attach(bytes.data(), 3);
    out.setSequence(5);
    out.setToken(-2);
    out.payload()[0] = 0xAA;
    EXPECT_EQ(out.size(), 11u) << "the writer's size is the whole datagram";
    // Returns the new size of the whole datagram, 8 + 2 = 10, which is the number of bytes to
    // send.
    EXPECT_EQ(out.setPayloadSize(2), 10u);
    EXPECT_EQ(out.rawBuffer(), bytes.data());
    EXPECT_EQ(out.data(), out.payload());
    EXPECT_EQ(bytes, (std::array<uint8_t, 11>{0x05, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xAA, 0, 0}));

    // Given only 9 of the 11 bytes, the reader must derive its payload size from the length passed
    // in: 9 - 8 = 1.
    SoundV2DataInboundBuffer in(bytes.data(), 9);
    EXPECT_EQ(in.sequence(), 5);
    EXPECT_EQ(in.token(), -2);
    EXPECT_EQ(in.size(), 1u) << "the reader's size is the payload";
    EXPECT_EQ(in.payload(), bytes.data() + 8);
    EXPECT_EQ(in.payload()[0], 0xAA);
}

// One byte short of the header, the view reads every field as 0 and the payload as null, so
// callers need no length check before using the getters.
TEST(SoundV2, ADatagramShorterThanTheHeaderHasNoFieldsAndNoPayload)
{
    std::array<uint8_t, 7> bytes{1, 2, 3, 4, 5, 6, 7};
    SoundV2DataInboundBuffer in(bytes.data(), bytes.size());
    EXPECT_EQ(in.sequence(), 0);
    EXPECT_EQ(in.token(), 0);
    EXPECT_EQ(in.size(), 0u);
    EXPECT_EQ(in.payload(), nullptr);
    // The sequence's four bytes would fit into these seven, but a write also needs the complete
    // header and is otherwise ignored.
    in.setSequence(-1);
    EXPECT_EQ(bytes, (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7})) << "nothing written past the datagram";
    EXPECT_EQ(SoundV2DataInboundBuffer(nullptr, 0).token(), 0);
}

// The token is checked before the sequence: 2 after 2 with token 8 is WrongToken, not Duplicate.
// With the right token, a sequence equal to the last is Duplicate and a lower one Late, compared
// as signed numbers, so -5 after 0 is Late.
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
    for (const Case& c : cases) {
        std::array<uint8_t, sound_v2::kHeaderSize> bytes{};
        SoundV2DataOutboundBuffer out;
        out.attach(bytes.data(), 0);
        out.setSequence(c.sequence);
        out.setToken(c.token);
        // 7 is the expected token in every case. A header without payload is enough to validate.
        EXPECT_EQ(SoundV2DataInboundBuffer(bytes.data(), bytes.size()).validate(7, c.last), c.expected)
            << c.sequence << "/" << c.token << "/" << c.last;
    }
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
    // Only one payload can be out at a time; the next is handed out after unlock, which also
    // removes the current one.
    EXPECT_EQ(queue.lock(&payload), -1) << "locked twice";
    queue.unlock();
    ASSERT_EQ(queue.lock(&payload), 2);
    EXPECT_EQ(payload[0], 4);
    queue.unlock();
    EXPECT_EQ(queue.lock(&payload), -1) << "empty";

    // Drained: the whole buffer is free again (a payload ending exactly at the end never fits).
    const uint8_t big[16] = {};
    EXPECT_FALSE(queue.enqueue(big, 16));
    // This fits only because draining moved the write position back to the start: behind the 5
    // bytes used earlier it would end at 20, beyond the 16 available.
    EXPECT_TRUE(queue.enqueue(big, 15));
    EXPECT_FALSE(queue.enqueue(big, 1)) << "would end exactly at the buffer's end";
}

// An unlock with no lock before it must not remove the head of the queue, or a payload nobody has
// read would be lost. An empty payload is refused, not stored as an entry of length 0.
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
