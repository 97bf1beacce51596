// Frame buffers, the three preparers (golden bytes) and the collector fed through a scripted
// byte source.

#include <gtest/gtest.h>

#include <deque>
#include <numeric>

#include "framing_fixtures.h"
#include "log_capture.h"
#include "network.pb.h"
#include "transport/aes_crypto_adapter.h"
#include "transport/byte_array.h"
#include "transport/message_preparers.h"
#include "transport/protobuf_message_collector.h"
#include "transport/rsa_crypto_adapter.h"
#include "transport/transport_message.h"

namespace protocol = jx::network::protocol;

namespace {

constexpr int kKeepAlive = 4;

Bytes bytes_of(const DataMessage& message) { return Bytes(message.GetBuffer(), message.GetBuffer() + message.GetSize()); }

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The length word counts the type word and the body but not itself: a 6-byte body gives 10, and an
// empty one gives 4.
Bytes plain_frame(uint32_t type, const Bytes& body) { return concat({word(static_cast<uint32_t>(body.size() + 4)), word(type), body}); }

// An 8-byte body: field 1 varint (2 bytes) and field 2 "abcd" (6 bytes).
protocol::Notification eight_byte_notification()
{
    protocol::Notification note;
    note.set_notification_type(protocol::NOTIFY_INFORMATION);
    note.set_message("abcd");
    return note;
}

// The bytes a connection's receive ring would hand out, one receive event at a time.
class ScriptedLink {
public:
    void arrive(const Bytes& chunk) { waiting_.insert(waiting_.end(), chunk.begin(), chunk.end()); }
    // Hands out at most maximum bytes and returns fewer, down to 0, when the script has run dry.
    // That short read is what the collector sees when a frame has only partly arrived.
    unsigned read(uint8_t* destination, int maximum)
    {
        unsigned n = 0;
        while (n < static_cast<unsigned>(maximum) && !waiting_.empty()) {
            destination[n++] = waiting_.front();
            waiting_.pop_front();
        }
        return n;
    }

private:
    std::deque<uint8_t> waiting_;
};

struct Received {
    uint32_t type;
    Bytes payload;
    bool operator==(const Received& other) const { return type == other.type && payload == other.payload; }
};

// A collector on a scripted link that records every callback.
struct CollectorRig {
    // Both callbacks capture this, so a rig must not be copied or moved. The first argument, 0, is
    // the connection number that the oversized-frame test later looks for in the log.
    explicit CollectorRig(std::shared_ptr<AbstractAdapter> adapter = nullptr)
        : collector(0, [this](uint8_t* d, int n) { return link.read(d, n); },
                    [this](ProtobufMessage& m) { received.push_back({m.GetType(), bytes_of(m)}); })
    {
        collector.SetAdapter(std::move(adapter));
    }
    // Delivers the chunks as separate receive events; returns the callbacks per event.
    std::vector<size_t> feed(const std::vector<Bytes>& chunks)
    {
        std::vector<size_t> counts;
        for (const Bytes& chunk : chunks) {
            // Taking the difference around one Collect call shows in which event a message was
            // completed, not just that it came through.
            const size_t before = received.size();
            link.arrive(chunk);
            collector.Collect();
            counts.push_back(received.size() - before);
        }
        return counts;
    }

    ScriptedLink link;
    std::vector<Received> received;
    ProtobufMessageCollector collector;
};

// A delivered message keeps its type word in front of the body, but the frame's length word is
// gone.
Received expect_payload(uint32_t type, const Bytes& body) { return {type, concat({word(type), body})}; }

}  // namespace

TEST(DataMessage, CursorRules)
{
    DataMessage message;
    EXPECT_FALSE(message.IsComplete());
    // The position counts from the offset: of 10 bytes with offset 4, 6 remain, and the overlong
    // Advance below stops at 6 rather than 10.
    message.SetSizeAndOffset(10, 4);
    EXPECT_EQ(message.GetRemaining(), 6u);
    message.Advance(100);  // never past the end
    EXPECT_EQ(message.GetPosition(), 6u);
    EXPECT_EQ(message.GetRemaining(), 0u);
    message.Resize(10);  // same size: nothing changes
    EXPECT_EQ(message.GetPosition(), 6u);
    // A real change of size starts the message over at position 0, unlike the call with the same
    // size above.
    message.Resize(12);
    EXPECT_EQ(message.GetPosition(), 0u);
    message.Clear();
    EXPECT_EQ(message.GetSize(), 0u);
    message.Advance(3);  // no buffer: nothing moves
    EXPECT_EQ(message.GetPosition(), 0u);

    ProtobufMessage typed;
    EXPECT_EQ(typed.GetType(), 0u);
    typed.Resize(6);
    // The length is given explicitly because the text contains zero bytes. Its first four bytes
    // are the little-endian type, 0x11 = 17, and "zz" is the body.
    std::memcpy(typed.GetCurrent(), "\x11\x00\x00\x00zz", 6);
    // All four type bytes are in by now, yet GetType still gives 0, because a type is reported
    // only when the whole message has arrived.
    typed.Advance(5);
    EXPECT_EQ(typed.GetType(), 0u);  // unfinished
    typed.Advance(1);
    EXPECT_EQ(typed.GetType(), 17u);
    const ProtobufMessage copy = typed;
    EXPECT_EQ(bytes_of(copy), bytes_of(typed));
}

TEST(Preparers, PlainKeepAliveIsEightGoldenBytes)
{
    const ProtobufMessagePreparer preparer;
    const auto frame = preparer.Prepare(kKeepAlive, nullptr);
    // The first word is the length, 4, covering just the type; the second is the type itself,
    // which also happens to be 4.
    EXPECT_EQ(bytes_of(*frame), (Bytes{0x04, 0, 0, 0, 0x04, 0, 0, 0}));
    EXPECT_TRUE(frame->IsComplete());
    EXPECT_EQ(frame->GetData(), frame->GetBuffer());
}

TEST(Preparers, EncryptedEightByteBodyIsA36ByteFrame)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    const auto note = eight_byte_notification();
    ASSERT_EQ(note.ByteSizeLong(), 8u);
    const auto frame = preparer.Prepare(protocol::M_NOTIFICATION, &note);
    const Bytes bytes = bytes_of(*frame);
    // The plaintext is inner length (4), type (4) and body (8), 16 bytes in all. Padding adds a
    // full block to make 32, and the clear length header brings the frame to 36.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x20, 0, 0, 0}));
    EXPECT_TRUE(frame->IsComplete());

    Bytes plain(32);
    adapter->key().Decrypt(bytes.data() + 4, plain.data(), 32);
    // The inner length is 12, the type word plus the 8-byte body. It lets the receiver find the
    // end of the body without the padding.
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 8), concat({word(12), word(protocol::M_NOTIFICATION)}));
    // Decrypt leaves the padding in its output: 16 bytes, each with the value 16.
    EXPECT_EQ(Bytes(plain.begin() + 16, plain.end()), Bytes(16, 16));
}

TEST(Preparers, InputFrameOfAnEmptyBodyIs28Bytes)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    input_message_preparer preparer;
    preparer.SetAdapter(adapter);
    const auto frame = preparer.Prepare(3843, nullptr);
    const Bytes bytes = bytes_of(*frame);
    ASSERT_EQ(bytes.size(), 28u);
    // The type travels in the clear here, unlike in the ordinary encrypted frame. The length 0x18
    // = 24 covers the two words after it and one 16-byte cipher block.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12), concat({word(0x18), word(0), word(3843)}));
    Bytes plain(16);
    adapter->key().Decrypt(bytes.data() + 12, plain.data(), 16);
    // An empty body still encrypts to one block, made of padding alone.
    EXPECT_EQ(plain, Bytes(16, 16));
    EXPECT_TRUE(frame->IsComplete());
}

TEST(Preparers, WithoutTheirAdapterInputAndKeyFramesRefuse)
{
    // ProtobufMessagePreparer falls back to plain frames when it has no adapter. These two
    // preparers throw instead, so input and key material cannot go out unencrypted by omission.
    EXPECT_THROW(input_message_preparer().Prepare(1, nullptr), std::logic_error);
    const uint8_t key[32] = {};
    EXPECT_THROW(DataMessagePreparer().Prepare(key, 32), std::logic_error);
}

TEST(Preparers, KeyFramesOpenWithThePrivateKey)
{
    const TestRsaKey rsa = generate_test_rsa_key();
    ASSERT_FALSE(rsa.modulus_base64.empty());
    const AESCryptoAdapter session;
    DataMessagePreparer preparer;
    preparer.SetAdapter(std::make_shared<RSACryptoAdapter>(rsa.modulus_base64, "AQAB"));
    // The pointers refer to memory inside session, which therefore has to outlive the loop.
    for (const auto& [material, length] : {std::pair{session.key().GetKey(), 32u}, std::pair{session.key().GetIV(), 16u}}) {
        const auto frame = preparer.Prepare(material, length);
        const Bytes bytes = bytes_of(*frame);
        ASSERT_EQ(bytes.size(), 132u);
        // 0x80 is 128, the size of the RSA block, and is the same for the 32-byte key and the
        // 16-byte IV.
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0x80, 0, 0, 0}));
        const auto opened = openssl_rsa_decrypt(rsa, bytes.data() + 4, 128);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(*opened, Bytes(material, material + length));
    }
}

TEST(Collector, ReassemblesPlainFramesAcrossReceiveEvents)
{
    // Frame a is 14 bytes long: the length word 10, the type and six body bytes. Frame b is 8
    // bytes long and has no body.
    const Bytes a = plain_frame(7, {1, 2, 3, 4, 5, 6});
    const Bytes b = plain_frame(9, {});
    struct Case {
        const char* name;
        std::vector<Bytes> chunks;
        std::vector<size_t> callbacks_per_event;
        std::vector<Received> expected;
    };
    // The first case cuts frame a into pieces of 1, 3, 2, 3 and 5 bytes, so both the header and
    // the type word are split, and only the last event completes it. The last two cases show
    // lengths that yield no callback at all: a zero header, and a length of 3, which cannot hold a
    // type. In both, the frame that follows must still be read from its proper start.
    const Case cases[] = {
        {"header 1 + 3 bytes, body in three chunks",
         {{a[0]}, {a[1], a[2], a[3]}, {a[4], a[5]}, {a[6], a[7], a[8]}, {a.begin() + 9, a.end()}},
         {0, 0, 0, 0, 1},
         {expect_payload(7, {1, 2, 3, 4, 5, 6})}},
        {"two frames in one chunk", {concat({a, b})}, {2}, {expect_payload(7, {1, 2, 3, 4, 5, 6}), expect_payload(9, {})}},
        {"a zero header between two frames", {concat({a, word(0), b})}, {2},
         {expect_payload(7, {1, 2, 3, 4, 5, 6}), expect_payload(9, {})}},
        {"a plain frame too short for its type is skipped", {concat({word(3), {1, 2, 3}, b})}, {1}, {expect_payload(9, {})}},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps a half-read frame from carrying over into the next one.
        CollectorRig rig;
        EXPECT_EQ(rig.feed(c.chunks), c.callbacks_per_event) << c.name;
        EXPECT_EQ(rig.received, c.expected) << c.name;
    }
}

TEST(Collector, OversizedFrameIsSkippedUnallocatedAndTheStreamStaysAligned)
{
    LogCapture log;
    CollectorRig rig;
    constexpr uint32_t kAnnounced = 2000000;
    // The header arrives alone, followed by 20 chunks of 100,000 bytes, exactly the 2,000,000
    // announced. The small frame at the end is readable only if the collector skipped that many
    // bytes, no more and no fewer.
    std::vector<Bytes> chunks = {word(kAnnounced)};
    for (uint32_t sent = 0; sent < kAnnounced; sent += 100000) {
        chunks.push_back(Bytes(100000, 0xAB));
    }
    chunks.push_back(plain_frame(5, {42}));
    const auto counts = rig.feed(chunks);
    EXPECT_EQ(counts.back(), 1u);
    // Together with the check above, a total of 1 proves that no earlier event produced a
    // callback.
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), size_t(0)), 1u);
    EXPECT_EQ(rig.received, (std::vector<Received>{expect_payload(5, {42})}));
    EXPECT_TRUE(log.wait_for("2000000 bytes on connection 0"));
}

TEST(Collector, DecryptsFramesAndRefusesBadOnesWithoutLosingAlignment)
{
    auto adapter = std::make_shared<AESCryptoAdapter>();
    ProtobufMessagePreparer preparer;
    preparer.SetAdapter(adapter);
    const auto note = eight_byte_notification();
    const Bytes good = bytes_of(*preparer.Prepare(protocol::M_NOTIFICATION, &note));
    // Wraps any plaintext in a correctly encrypted and correctly announced frame, so that only the
    // inner length is wrong in the cases that use it.
    const auto encrypted = [&](const Bytes& plain) {
        Bytes cipher_text(static_cast<size_t>(adapter->GetEncryptedSize(static_cast<int>(plain.size()))));
        adapter->key().Encrypt(plain.data(), cipher_text.data(), static_cast<int>(plain.size()));
        return concat({word(static_cast<uint32_t>(cipher_text.size())), cipher_text});
    };
    struct Case {
        const char* name;
        Bytes bad_frame;
        const char* warning;
    };
    // In the first case 16 plain bytes encrypt to 32, which leaves 28 after the inner length word,
    // so 29 is just one too many. In the second, 3 is below the 4 bytes of the type. In the third,
    // the length header matches the 20 bytes sent, but 20 is not a multiple of 16.
    const Case cases[] = {
        {"inner length beyond the ciphertext", encrypted(concat({word(29), word(1), Bytes(8)})),
         "Decrypt message size > general size"},
        {"inner length below the type", encrypted(concat({word(3), word(1)})), "Decrypt message size > general size"},
        {"not whole AES blocks", concat({word(20), Bytes(20, 1)}), "not a whole number of AES blocks"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        CollectorRig rig(adapter);
        // Both frames arrive in one event, so the good one must be found directly after the
        // refused one.
        rig.feed({concat({c.bad_frame, good})});
        ASSERT_EQ(rig.received.size(), 2u) << c.name;
        // A refused encrypted frame still reaches the callback, as an empty message of type 0. A
        // plain frame that is too short, by contrast, is dropped silently.
        EXPECT_EQ(rig.received[0].type, 0u) << c.name;
        EXPECT_TRUE(rig.received[0].payload.empty()) << c.name;
        EXPECT_EQ(rig.received[1].type, static_cast<uint32_t>(protocol::M_NOTIFICATION)) << c.name;
        EXPECT_TRUE(log.wait_for(c.warning)) << c.name;
    }

    CollectorRig rig(adapter);
    rig.feed({good});
    protocol::Notification parsed;
    ProtobufMessage received;
    // Rebuilds the message from the recorded bytes, which start with the type word as
    // ProtobufMessage expects.
    received.Resize(static_cast<uint32_t>(rig.received[0].payload.size()));
    std::memcpy(received.GetCurrent(), rig.received[0].payload.data(), rig.received[0].payload.size());
    // Moving to the end marks the message as complete; until then it would report type 0.
    received.Advance(received.GetSize());
    ASSERT_TRUE(received.Parse(parsed));
    EXPECT_EQ(parsed.message(), "abcd");
}

TEST(Collector, ACallbackThatThrowsDoesNotStallTheLink)
{
    ScriptedLink link;
    int calls = 0;
    ProtobufMessageCollector collector(
        2, [&](uint8_t* d, int n) { return link.read(d, n); },
        [&](ProtobufMessage&) {
            if (++calls == 1) {
                throw std::runtime_error("handler failed");
            }
        });
    link.arrive(concat({plain_frame(1, {}), plain_frame(2, {})}));
    // The exception passes through Collect to its caller, with the second frame still undelivered.
    EXPECT_THROW(collector.Collect(), std::runtime_error);
    // No new bytes have arrived, so this call must go on from what was left. A total of two calls
    // means that the second frame was delivered and the first was not repeated.
    collector.Collect();
    EXPECT_EQ(calls, 2);
}

TEST(TransportMessage, SplitsTypeAndBody)
{
    const Bytes body = concat({word(1036), {9, 8, 7}});
    const TransportMessage message(body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(message.GetType(), 1036u);
    EXPECT_EQ(Bytes(message.GetData(), message.GetData() + message.GetSize()), (Bytes{9, 8, 7}));
    // Three bytes cannot hold the type word, so type and size both read as 0 and nothing is
    // thrown.
    const TransportMessage short_body(body.data(), 3);
    EXPECT_EQ(short_body.GetType(), 0u);
    EXPECT_EQ(short_body.GetSize(), 0u);
}

TEST(ByteArray, AppendAndWordConversions)
{
    // The word is stored low byte first, so 0x04030201 becomes the bytes 1, 2, 3, 4. Reading words
    // back uses the same order, which makes the bytes 5 to 8 into 0x08070605.
    ByteArray joined = byte_array_of(0x04030201);
    joined.Append(ByteArray(reinterpret_cast<const uint8_t*>("\x05\x06\x07\x08"), 4));
    EXPECT_EQ(Bytes(joined.data(), joined.data() + joined.count()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    const Array<uint32_t> words = to_word_array(joined);
    ASSERT_EQ(words.count(), 2u);
    EXPECT_EQ(words[1], 0x08070605u);
    EXPECT_EQ(to_byte_array(words).count(), 8u);
    // Three bytes do not make a whole 4-byte word, and the conversion throws instead of rounding.
    EXPECT_THROW(to_word_array(ByteArray(3)), std::bad_cast);
}
