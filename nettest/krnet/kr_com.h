#pragma once
// kr_com: the framed-message channel of the bandwidth tests. Typed messages with the 36-byte
// big-endian "KRNS" header over one Network: on UDP one message is one datagram, on TCP the
// header and the payload follow each other on the stream. A channel owns a say buffer (the
// outgoing message) and a hear buffer (the last received one), each growing on demand.
// Results: a byte count or 0 on success, -1 on failure (logged), -2 when the abort flag was
// seen. Threading: a channel belongs to the thread that created it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "krnet/kr_network.h"

namespace krnet {

enum MessageType : uint16_t {
    KR_MSG_TYPE_HELLO = 1,
    KR_MSG_TYPE_BYE = 2,
    KR_MSG_TYPE_SETTINGS = 5,
    KR_MSG_TYPE_BEGIN = 7,
    KR_MSG_TYPE_PAYLOAD = 8,
    KR_MSG_TYPE_END = 9,
    KR_MSG_TYPE_REPORT = 10,
};

enum PayloadKind : uint16_t { KR_MSG_KIND_NONE = 0, KR_MSG_KIND_TEXT = 1, KR_MSG_KIND_DATA = 2 };

constexpr size_t kKrnsHeaderSize = 36;
// The largest payload a receiver accepts. The wire field is 32 bits and the hear buffer grows
// to what a peer announces, so the announcement is capped well above the tests' own sizes
// (100000 bytes for TCP, 1310 for UDP).
constexpr uint32_t kKrnsMaxPayload = 8u * 1024 * 1024;
constexpr size_t kInitialPayloadCapacity = 14000;

struct KrnsHeader {
    uint32_t payload_length = 0;
    uint16_t sequence = 0;
    uint16_t type = 0;
    uint16_t kind = KR_MSG_KIND_NONE;
    kr_time send_time{0, 0};
    kr_time receive_time{0, 0};  // the receiver's local time; zero as sent
};

enum class HeaderCheck { Ok, TooShort, BadFourcc, BadHeaderSize, PayloadTooLarge };

// Reads and checks the header at the start of the bytes. Pure; any thread.
HeaderCheck parse_krns_header(const uint8_t* data, size_t size, KrnsHeader& header);
// Writes the 36 header bytes (fourcc, header size 36, reserved fields 0).
void write_krns_header(const KrnsHeader& header, uint8_t out[kKrnsHeaderSize]);

class Channel {
public:
    // network: not owned, outlives the channel. null when the network is missing.
    static std::unique_ptr<Channel> create(Network* network, kr_time receive_timeout);

    Network& network() { return *network_; }

    // The payload areas; valid until the buffer grows.
    uint8_t* say_payload() { return say_.data() + kKrnsHeaderSize; }
    size_t say_capacity() const { return say_.size() - kKrnsHeaderSize; }
    const uint8_t* hear_payload() const { return hear_.data() + kKrnsHeaderSize; }
    size_t hear_capacity() const { return hear_.size() - kKrnsHeaderSize; }
    // The header of the last message heard, in host order.
    const KrnsHeader& heard() const { return heard_; }

    // Grow to hold capacity payload bytes, keeping the content; smaller requests do nothing.
    // A failed growth leaves the old buffer.
    int grow_hear(size_t capacity);
    int grow_say(size_t capacity);

    // Sends the message whose payload already lies in the say buffer: 36 + length, 0 when the
    // network took nothing, -1.
    int say_ext(uint16_t type, uint32_t length, uint16_t kind);
    int say(uint16_t type, uint32_t length) { return say_ext(type, length, KR_MSG_KIND_NONE); }
    int say_text(uint16_t type, const char* text);
    int say_data(uint16_t type, const uint8_t* data, uint32_t length);

    // Receives one whole message (expected type 0: any) with the channel's time-out: the bytes
    // received and the payload length; -1 on time-out, a malformed message or another type.
    int hear(uint16_t expected, uint32_t* payload_length);

private:
    friend int coms_hear(Channel* const* channels, size_t count, uint16_t expected, uint32_t* payload_length,
                         kr_time timeout, size_t* delivered);
    Channel(Network* network, kr_time receive_timeout);
    bool copy_to_say(const uint8_t* data, uint32_t length);
    // Reads the first part of a message: the header on TCP, the whole datagram on UDP.
    int receive_first_part();
    // Completes and checks a message whose first bytes lie in the hear buffer.
    int hear_total(uint16_t expected, uint32_t* payload_length, int received);

    Network* network_;
    kr_time receive_timeout_;
    uint16_t sequence_ = 0;
    std::vector<uint8_t> say_;
    std::vector<uint8_t> hear_;
    KrnsHeader heard_;
};

// Waits on several channels at once and receives one message (expected type 0: any) from the
// first ready channel in list order, whose index goes to *delivered. The bytes received, 0 on
// time-out, negative on failure. Sets has_data on the delivering network, clears it on the
// others.
int coms_hear(Channel* const* channels, size_t count, uint16_t expected, uint32_t* payload_length, kr_time timeout,
              size_t* delivered);

}  // namespace krnet
