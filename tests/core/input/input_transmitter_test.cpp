// The input transmitters' bytes under a fixed key stream, their batches, resends and the
// release of everything held.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "fake_packet_link.h"
#include "input/input_transmitter.h"

namespace {

// Drives the two transmitters through batches of events and checks the exact bytes they hand to a
// recording link. Events go in through `add_batch`, which opens and closes the batch, and come out
// when `flush` is called; the captured writes are then compared as hex or read back at fixed
// offsets. Version 1 writes plain 38-byte records, while version 2 writes a compressed snapshot
// holding the newest 20 events, which is resent until acknowledged. Time comes from a hand-moved
// clock, so resend moments are exact and no test sleeps.
constexpr uint64_t kTime = 0x1122334455667788ull;

std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Reads four bytes in little-endian order. The offset must lie inside the buffer, because the
// remaining size is an unsigned subtraction and would wrap.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t offset)
{
    ByteReader reader(bytes.data() + offset, bytes.size() - offset);
    return reader.u32le();
}

// A version 2 datagram: [compressed length][3880][zlib of the 763-byte packet].
std::vector<uint8_t> unpack(const std::vector<uint8_t>& datagram)
{
    // EXPECT is used because ASSERT needs a function returning void, so a failed check here does
    // not stop the lines below.
    EXPECT_GE(datagram.size(), 8u);
    EXPECT_EQ(u32_at(datagram, 0), datagram.size() - 8);
    EXPECT_EQ(u32_at(datagram, 4), 3880u);
    std::vector<uint8_t> packet(763);
    // In and out value: the room available before the call, the number of bytes unpacked after it.
    uLongf length = packet.size();
    EXPECT_EQ(uncompress(packet.data(), &length, datagram.data() + 8, datagram.size() - 8), Z_OK);
    EXPECT_EQ(length, 763u);
    return packet;
}

// One nanosecond counter behind both clocks, so the resend timer and the event times move
// together. The returned functions hold a pointer to this object, which is why tests declare it
// before the transmitter that uses them.
class FakeClocks {
public:
    resend_timer timer(uint64_t base_ms) { return resend_timer(base_ms, [this] { return now_ns; }); }
    InputBaseTransmitter::Clock micros() { return [this] { return static_cast<uint64_t>(now_ns / 1000); }; }
    void advance_ms(double ms) { now_ns += static_cast<int64_t>(ms * 1e6); }
    int64_t now_ns = 1000000000;
};

// Event ids follow the order of this list, starting at 1 for a new transmitter. An event that is
// neither keyboard nor joystick is taken as a mouse event. The closing `update(false)` is
// required: a flush sends nothing while the batch is open.
void add_batch(InputBaseTransmitter& transmitter, const std::vector<InputEvent>& events)
{
    transmitter.update(true);
    for (const InputEvent& e : events) {
        if (e.is_keyboard())
            transmitter.AddKeyboard(e);
        else if (e.is_joystick_button() || e.is_joystick_value())
            transmitter.AddJoystick(e);
        else
            transmitter.AddMouse(e);
    }
    transmitter.update(false);
}

std::pair<int, int> flush(InputBaseTransmitter& transmitter, bool force = false)
{
    // Starting from -1 tells an output that was never written from a real result of 0. The first
    // number counts records in version 1 and packets in version 2.
    int count = -1, bytes = -1;
    transmitter.Flush(force, count, bytes);
    return {count, bytes};
}

TEST(InputTransmitterV1, GoldenRecordsUnderAFixedKeyStream)
{
    FakePacketLink link;
    InputTransmitterV1 transmitter(link, 0);
    transmitter.update(true);
    transmitter.AddKeyboard(InputEvent::key(true, 30, 0x02, kTime));
    transmitter.AddMouse(InputEvent::mouse_move({-2, 3, 1, -4, 6}, 5));
    transmitter.AddJoystick(InputEvent::joystick_axis(21, 1, -1000, 7));
    transmitter.AddLayout({'e', 'n', '-', 'U', 'S'});
    transmitter.AddKeyboard(InputEvent::key(false, 0, 0x04, kTime));  // key 0: no time
    transmitter.update(false);
    EXPECT_EQ(flush(transmitter), std::make_pair(5, 5 * 38));

    ASSERT_EQ(link.sent.size(), 1u) << "all records in one write";
    const std::string records = hex(link.sent[0]);
    ASSERT_EQ(records.size(), 5u * 76);
    // Numbers are little-endian, so `kTime` appears as 88 77 up to 22 11; its eight different
    // bytes would expose a wrong order. Key 30 becomes 1e XOR 0b = 15, and its three zero bytes
    // show the stream itself.
    const char* expected[] = {
        // key 30 (1e) XOR stream 0..3 (0b 30 55 7a), locks 2
        "22000000110f00000a000000" "1530557a" "02" "0000000000" "00000000" "8877665544332211" "ffffffff",
        // dx -2, dy 3, wheel 1 x 120, accelerated -4 and 6
        "22000000030f000000000000" "feff03007800fcff0600" "00000000" "0500000000000000" "ffffffff",
        // gamepad 21, axis ordinal 1, value -1000
        "22000000230f000015000000" "0100000018fcffff0000" "00000000" "0700000000000000" "ffffffff",
        // layout text, device 0, no time
        "2200000007030000" "00000000" "656e2d55530000000000" "00000000" "0000000000000000" "ffffffff",
        // key 0 XOR stream 4..7 (9f c4 e9 0e), locks 4, time cleared
        "22000000120f00000a000000" "9fc4e90e" "04" "0000000000" "00000000" "0000000000000000" "ffffffff",
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(records.substr(i * 76, 76), expected[i]) << "record " << i;
    // Two keyboard records take four stream bytes each. The mouse, gamepad and layout records take
    // none, or the second key would be XORed with the wrong bytes.
    EXPECT_EQ(link.carriage, 8u);
}

TEST(InputTransmitterV1, FlushWhileOpenOrBlockedSendsNothingAndKeepsTheRecords)
{
    FakePacketLink link;
    InputTransmitterV1 transmitter(link, 0);
    transmitter.update(true);
    transmitter.AddKeyboard(InputEvent::key(true, 5, 0, kTime));
    EXPECT_EQ(flush(transmitter), std::make_pair(0, 0)) << "batch open";
    transmitter.update(false);
    transmitter.setBlocked(true);
    EXPECT_EQ(flush(transmitter), std::make_pair(0, 0)) << "blocked";
    transmitter.setBlocked(false);
    EXPECT_EQ(flush(transmitter), std::make_pair(1, 38));
    // The refused flushes did not even make an empty write.
    EXPECT_EQ(link.sent.size(), 1u);
}

TEST(InputTransmitterV1, ForcedFlushReleasesWhatIsHeldButNotAnAxisBackAtRest)
{
    FakePacketLink link;
    FakeClocks clocks;
    InputTransmitterV1 transmitter(link, 0, clocks.micros());
    // Six events leave four things held: axis 0 went to 500 and came back to 0, so it needs no
    // release, while the hat stays at 9000.
    add_batch(transmitter, {InputEvent::key(true, 30, 0, kTime), InputEvent::mouse_button(true, 2, kTime),
                            InputEvent::joystick_button(true, 22, 4, kTime), InputEvent::joystick_axis(22, 0, 500, kTime),
                            InputEvent::joystick_axis(22, 0, 0, kTime), InputEvent::joystick_pov(22, 9000, kTime)});
    flush(transmitter);
    // Drops the ordinary records so that `sent[0]` below is the forced write.
    link.sent.clear();

    EXPECT_EQ(flush(transmitter, true).first, 4);
    ASSERT_EQ(link.sent.size(), 1u);
    std::vector<uint32_t> types;
    for (size_t i = 0; i < 4; ++i)
        types.push_back(u32_at(link.sent[0], i * 38 + 4));
    // Keys, then mouse buttons, then the gamepad's entries in the order they were taken.
    EXPECT_EQ(types, (std::vector<uint32_t>{3858, 3842, 3874, 3876}));
    // Record 3 starts at byte 114, and the value lies 16 bytes into it, as in the axis record of
    // the golden test.
    EXPECT_EQ(static_cast<int32_t>(u32_at(link.sent[0], 3 * 38 + 16)), 0) << "the hat back to rest";
    EXPECT_EQ(flush(transmitter, true).first, 0) << "nothing held any more";
}

// The expected packet, written field by field from the packet layout.
std::vector<uint8_t> expected_packet(uint32_t number)
{
    std::vector<uint8_t> p(763, 0);
    ByteWriter(p.data(), 4).u32le(number);
    p[38] = 10;
    // The four gamepad blocks are 28 bytes long and keep their number in the last byte: 20 at
    // offset 69, then 21 at 97, 22 at 125 and 23 at 153.
    for (int g = 0; g < 4; ++g)
        p[42 + 28 * g + 27] = static_cast<uint8_t>(20 + g);
    return p;
}

// Fills the first 20 bytes of a 30-byte slot. The event's own data starts at byte 20 and is left
// to the caller. Slots 0 to 19 cover bytes 162 to 761, leaving byte 762 as the packet's last.
void put_slot(std::vector<uint8_t>& p, int slot, uint32_t id, uint32_t type, uint32_t device, uint64_t time)
{
    ByteWriter w(p.data() + 162 + 30 * slot, 30);
    w.u32le(id);
    w.u32le(type);
    w.u32le(device);
    w.u64le(time);
}

TEST(InputTransmitterV2, GoldenPacketUnderAFixedKeyStreamAndTheXorRoundTrip)
{
    FakePacketLink link;
    FakeClocks clocks;
    InputTransmitterV2 transmitter(link, 0, clocks.micros(), clocks.timer(20));
    add_batch(transmitter, {InputEvent::key(true, 30, 0x02, kTime), InputEvent::mouse_button(true, 1, kTime)});
    EXPECT_EQ(flush(transmitter).first, 1);
    ASSERT_EQ(link.sent.size(), 1u);
    // The clock has not moved since the send, so the 20 ms resend wait still holds the packet
    // back.
    EXPECT_EQ(flush(transmitter, false).second, 0) << "just sent";

    std::vector<uint8_t> plain = expected_packet(1);
    // Byte 11, bit 6: one bit per key, 30 bytes in all.
    plain[8 + 30 / 8] = 1 << (30 % 8);  // key 30 held
    plain[39] = 1 << 1;                 // mouse button 1 held
    // Slots run from newest to oldest, so the mouse press with id 2 comes before the key press
    // with id 1.
    put_slot(plain, 0, 2, 3841, 0, kTime);
    plain[162 + 20] = 1;
    put_slot(plain, 1, 1, 3857, 10, kTime);
    plain[162 + 30 + 20] = 30;
    plain[162 + 30 + 21] = 0x02;
    plain[762] = 0x02;

    // Sent: the keyboard bits XOR stream 0..29 (offset 0 recorded at 4), then the one keyboard
    // slot's key byte XOR stream 30.
    std::vector<uint8_t> scrambled = plain;
    for (unsigned i = 0; i < 30; ++i)
        scrambled[8 + i] ^= FakePacketLink::stream_byte(i);
    // The mouse slot's data stays plain, so the key in slot 1 takes the very next stream byte.
    scrambled[162 + 30 + 20] ^= FakePacketLink::stream_byte(30);
    const std::vector<uint8_t> received = unpack(link.sent[0]);
    EXPECT_EQ(hex(received), hex(scrambled));
    // The compressed bytes are exactly those of zlib's compress().
    std::vector<uint8_t> compressed(compressBound(763));
    uLongf compressed_length = compressed.size();
    ASSERT_EQ(compress(compressed.data(), &compressed_length, scrambled.data(), scrambled.size()), Z_OK);
    compressed.resize(compressed_length);
    EXPECT_EQ(hex(std::vector<uint8_t>(link.sent[0].begin() + 8, link.sent[0].end())), hex(compressed));

    // The receiver's side: XOR from the recorded offset gives the plain packet back.
    std::vector<uint8_t> decoded = received;
    // The offset travels in the packet unscrambled, so a receiver can decode this datagram even if
    // earlier ones were lost.
    const unsigned offset = u32_at(decoded, 4);
    for (unsigned i = 0; i < 30; ++i)
        decoded[8 + i] ^= FakePacketLink::stream_byte(offset + i);
    decoded[162 + 30 + 20] ^= FakePacketLink::stream_byte(offset + 30);
    EXPECT_EQ(hex(decoded), hex(plain));
}

TEST(InputTransmitterV2, TwentyFiveEventsGoOutAsTwoPacketsAndOnlyTheSecondIsKept)
{
    FakePacketLink link;
    FakeClocks clocks;
    InputTransmitterV2 transmitter(link, 0, clocks.micros(), clocks.timer(20));
    std::vector<InputEvent> events;
    // The times differ by one per event, so no two events are identical.
    for (uint32_t i = 0; i < 25; ++i)
        events.push_back(InputEvent::mouse_button(i % 2 == 0, 3, kTime + i));
    add_batch(transmitter, events);
    EXPECT_EQ(flush(transmitter).first, 2);
    ASSERT_EQ(link.sent.size(), 2u);
    const auto first = unpack(link.sent[0]);
    const auto second = unpack(link.sent[1]);
    EXPECT_EQ(u32_at(first, 0), 1u);
    EXPECT_EQ(u32_at(first, 162), 20u);
    EXPECT_EQ(u32_at(second, 0), 2u);
    EXPECT_EQ(u32_at(second, 162), 25u);
    // The second packet holds ids 25 down to 6, since 25 - 19 = 6. It repeats 6 to 20 from the
    // first packet, and only 1 to 5 depend on that first one.
    EXPECT_EQ(u32_at(second, 162 + 19 * 30), 6u) << "slot 19 holds event 6";

    clocks.advance_ms(20);
    EXPECT_EQ(flush(transmitter).first, 1) << "the kept packet is resent";
    const auto third = unpack(link.sent[2]);
    // A resend takes a new packet number but carries the same events, so the number alone does not
    // mean new input.
    EXPECT_EQ(u32_at(third, 0), 3u);
    EXPECT_EQ(u32_at(third, 162), 25u);
}

TEST(InputTransmitterV2, ResendsFollowTheDoublingTimerUntilAcknowledged)
{
    FakePacketLink link;
    FakeClocks clocks;
    InputTransmitterV2 transmitter(link, 0, clocks.micros(), clocks.timer(5));
    add_batch(transmitter, {InputEvent::key(true, 17, 0, kTime)});
    ASSERT_EQ(flush(transmitter).first, 1);

    // Base 5 ms: the same packet again after 5, 10, 20, 40, then every 40 ms.
    for (double period : {5.0, 10.0, 20.0, 40.0, 40.0}) {
        // Checks just short of the deadline and then exactly on it. Each send that succeeds starts
        // the next, longer wait.
        clocks.advance_ms(period - 0.1);
        EXPECT_EQ(flush(transmitter).first, 0) << "before " << period << " ms";
        clocks.advance_ms(0.1);
        EXPECT_EQ(flush(transmitter).first, 1) << "at " << period << " ms";
    }

    transmitter.setAcknowledgedEventId(1);
    // Longer than the 40 ms maximum wait, so the silence comes from the acknowledgement and not
    // from the timer.
    clocks.advance_ms(100);
    EXPECT_EQ(flush(transmitter).first, 0) << "acknowledged: nothing more";

    add_batch(transmitter, {InputEvent::key(false, 17, 0, kTime)});
    EXPECT_EQ(flush(transmitter).first, 1) << "a new event goes out at once";
}

TEST(ResendTimer, BaseAboveTheCapAlwaysGivesTheCap)
{
    FakeClocks clocks;
    resend_timer timer = clocks.timer(50);
    timer.recordSend(1);
    clocks.advance_ms(39.9);
    EXPECT_TRUE(timer.isWaiting(1));
    // The wait belongs to the id that was sent; another id is free to go at once.
    EXPECT_FALSE(timer.isWaiting(2));
    clocks.advance_ms(0.1);
    EXPECT_FALSE(timer.isWaiting(1));
}

// A forced release of more held keys than one packet has slots for: every release reaches the
// server, in more than one packet, instead of the oldest being pushed out unsent.
TEST(InputTransmitterV2, ForcedReleaseOfMoreThanTwentyKeysLosesNone)
{
    FakePacketLink link;
    FakeClocks clocks;
    InputTransmitterV2 transmitter(link, 0, clocks.micros(), clocks.timer(20));
    std::vector<InputEvent> presses;
    for (uint32_t key = 1; key <= 25; ++key)
        presses.push_back(InputEvent::key(true, key, 0, kTime));
    add_batch(transmitter, presses);
    flush(transmitter);
    link.sent.clear();

    // The 25 releases get ids 26 to 50, which cannot fit in 20 slots, so at least two packets are
    // needed.
    EXPECT_GE(flush(transmitter, true).first, 2);
    std::set<uint32_t> ids;
    std::vector<uint8_t> last;
    for (const auto& datagram : link.sent) {
        last = unpack(datagram);
        const uint32_t newest = u32_at(last, 162);
        // Ids start at 1, so the newest id is also the number of events so far; the second
        // condition skips slots that were never filled. The set absorbs ids repeated between
        // packets.
        for (uint32_t slot = 0; slot < 20 && slot < newest; ++slot)
            ids.insert(u32_at(last, 162 + 30 * slot));
    }
    for (uint32_t id = 26; id <= 50; ++id)
        EXPECT_TRUE(ids.count(id)) << "release event " << id << " never sent";
    // `last` is the final datagram. The loop changes bytes 8 to 37 only, so the offset read from
    // byte 4 stays the same throughout.
    for (int byte = 8; byte < 38; ++byte)
        last[byte] ^= FakePacketLink::stream_byte(u32_at(last, 4) + byte - 8);
    for (int byte = 8; byte < 38; ++byte)
        EXPECT_EQ(last[byte], 0) << "every key released in the newest state";
}

}  // namespace
