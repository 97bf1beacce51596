/*
 * Sends and receives typed messages over a Network, each a 36-byte header followed by its payload.
 * Sending places the payload behind the header area of the say buffer, writes the header in front
 * of it and hands both to the network in one call. Receiving takes two steps: receive_first_part()
 * fetches the start of a message, then hear_total() checks it, grows the hear buffer if need be
 * and reads the remainder. coms_hear() first polls the sockets of several channels and then takes
 * the same two steps on one of them.
 */
#include "krnet/kr_com.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/byte_cursor.h"
#include "krnet/krnet_log.h"

namespace krnet {

namespace {

constexpr uint32_t kFourcc = 0x4B524E53u;  // "KRNS"
constexpr size_t kMaxPolledSockets = 64;
constexpr int64_t kWaitRoundMs = 10;

// Capacity counts payload bytes, while the buffer also holds the header: a fresh buffer has 14036
// bytes, so a request for 14000 changes nothing and one for 14001 resizes it to 14037.
bool grow(std::vector<uint8_t>& buffer, size_t capacity)
{
    if (capacity + kKrnsHeaderSize <= buffer.size())
        return true;
    try {
        buffer.resize(capacity + kKrnsHeaderSize);
    } catch (const std::bad_alloc&) {
        KRNET_LOG(LEVEL_ERROR, "out of memory");
        return false;
    }
    return true;
}

}  // namespace

// The size check comes first because the later reads rely on 36 bytes being there. The header
// argument is filled along the way, so only Ok means that it is complete.
HeaderCheck parse_krns_header(const uint8_t* data, size_t size, KrnsHeader& header)
{
    if (size < kKrnsHeaderSize)
        return HeaderCheck::TooShort;
    ByteReader reader(data, kKrnsHeaderSize);
    if (reader.u32be() != kFourcc)
        return HeaderCheck::BadFourcc;
    // The payload always starts at byte 36; a header that says otherwise is not ours.
    if (reader.u16be() != kKrnsHeaderSize)
        return HeaderCheck::BadHeaderSize;
    // Reserved fields have to be read too, or the following ones would be taken from the wrong
    // offsets.
    reader.u16be();  // reserved
    header.payload_length = reader.u32be();
    if (header.payload_length > kKrnsMaxPayload)
        return HeaderCheck::PayloadTooLarge;
    header.sequence = reader.u16be();
    reader.u16be();  // reserved
    header.type = reader.u16be();
    header.kind = reader.u16be();
    header.send_time = kr_time_read_net(reader.bytes(8));
    header.receive_time = kr_time_read_net(reader.bytes(8));
    return HeaderCheck::Ok;
}

void write_krns_header(const KrnsHeader& header, uint8_t out[kKrnsHeaderSize])
{
    ByteWriter writer(out, kKrnsHeaderSize);
    writer.u32be(kFourcc);
    writer.u16be(kKrnsHeaderSize);
    writer.u16be(0);
    writer.u32be(header.payload_length);
    writer.u16be(header.sequence);
    writer.u16be(0);
    writer.u16be(header.type);
    writer.u16be(header.kind);
    // The fields so far fill 4 + 2 + 2 + 4 + 2 + 2 + 2 + 2 = 20 bytes, so the two 8-byte times
    // land at 20 and 28 and end the header at 36. They bypass the writer: a change to the fields
    // before them means changing these offsets as well.
    kr_time_write_net(header.send_time, out + 20);
    kr_time_write_net(header.receive_time, out + 28);
}

Channel::Channel(Network* network, kr_time receive_timeout)
    : network_(network),
      receive_timeout_(receive_timeout),
      say_(kInitialPayloadCapacity + kKrnsHeaderSize),
      hear_(kInitialPayloadCapacity + kKrnsHeaderSize)
{
}

std::unique_ptr<Channel> Channel::create(Network* network, kr_time receive_timeout)
{
    if (!network) {
        KRNET_LOG(LEVEL_ERROR, "argument [net] is required");
        return nullptr;
    }
    try {
        // The constructor is private, which rules out std::make_unique. It also allocates both
        // buffers, so the catch covers them too.
        return std::unique_ptr<Channel>(new Channel(network, receive_timeout));
    } catch (const std::bad_alloc&) {
        KRNET_LOG(LEVEL_ERROR, "out of memory");
        return nullptr;
    }
}

int Channel::grow_hear(size_t capacity) { return grow(hear_, capacity) ? 0 : -1; }

int Channel::grow_say(size_t capacity) { return grow(say_, capacity) ? 0 : -1; }

// Growing here does not make an earlier write past the buffer's end valid: a caller with more than
// say_capacity() bytes has to call grow_say() before writing them.
int Channel::say_ext(uint16_t type, uint32_t length, uint16_t kind)
{
    if (length > say_capacity() && grow_say(length) != 0) {
        KRNET_LOG(LEVEL_ERROR, "message data is too large[%u] or buffer size is too small[%u]", length,
                  static_cast<unsigned>(say_capacity()));
        return -1;
    }
    KrnsHeader header;
    header.payload_length = length;
    // Counted up before use, so a channel's first message carries 1. The number is used up even
    // when the send fails.
    header.sequence = ++sequence_;  // 16 bits: 65535 is followed by 0
    header.type = type;
    header.kind = kind;
    header.send_time = kr_time_get();
    write_krns_header(header, say_.data());

    const size_t total = kKrnsHeaderSize + length;
    const int sent = network_->send(say_.data(), total);
    if (sent == 0) {
        KRNET_LOG(LEVEL_INFO, "send = %d", sent);
        return 0;
    }
    if (sent == -1) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_send failed with code [%d]", sent);
        return -1;
    }
    if (sent != static_cast<int>(total)) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_send failed to sent [%d] bytes, was sent [%d] bytes", static_cast<int>(total),
                  sent);
        return -1;
    }
    return sent;
}

// A null data pointer is fine with length 0, because the copy is skipped. The source must not lie
// in the say buffer: growing may move that buffer, and memcpy() allows no overlap.
bool Channel::copy_to_say(const uint8_t* data, uint32_t length)
{
    if (length > say_capacity() && grow_say(length) != 0) {
        KRNET_LOG(LEVEL_ERROR, "message is too large[%u] or buffer size is too small[%u]", length,
                  static_cast<unsigned>(say_capacity()));
        return false;
    }
    if (length > 0)
        std::memcpy(say_payload(), data, length);
    return true;
}

int Channel::say_text(uint16_t type, const char* text)
{
    // The text must not be null. "ping" gives a length of 5 and, with the header, 41 bytes on the
    // wire.
    const auto length = static_cast<uint32_t>(std::strlen(text) + 1);  // the NUL travels too
    if (!copy_to_say(reinterpret_cast<const uint8_t*>(text), length))
        return -1;
    return say_ext(type, length, KR_MSG_KIND_TEXT);
}

int Channel::say_data(uint16_t type, const uint8_t* data, uint32_t length)
{
    if (!copy_to_say(data, length))
        return -1;
    return say_ext(type, length, KR_MSG_KIND_DATA);
}

int Channel::receive_first_part()
{
    // TCP asks for the header alone, so that nothing behind it is taken before the length is
    // known. UDP offers the whole buffer, because the unread rest of a datagram is lost;
    // Network::recv() drops one larger than the buffer and the wait goes on.
    const size_t wanted = network_->is_udp() ? hear_.size() : kKrnsHeaderSize;
    const int received = network_->try_recv(hear_.data(), wanted, receive_timeout_);
    if (received == 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_network_try_recv failed, time out expired");
        return -1;
    }
    if (received < 0)
        KRNET_LOG(LEVEL_ERROR, "kr_network_try_recv failed, error occurred");
    return received;
}

int Channel::hear(uint16_t expected, uint32_t* payload_length)
{
    const int received = receive_first_part();
    if (received < 0)
        return received;
    return hear_total(expected, payload_length, received);
}

// heard_ and *payload_length are written only after all checks have passed. After a failure
// heard() therefore still describes the earlier message, although the buffer may already hold
// bytes of the refused one.
int Channel::hear_total(uint16_t expected, uint32_t* payload_length, int received)
{
    // Taken before the remainder is read, so the receive time marks the arrival of the first part
    // and not the end of a long payload.
    const kr_time arrived = kr_time_get();
    KrnsHeader header;
    switch (parse_krns_header(hear_.data(), static_cast<size_t>(received), header)) {
    case HeaderCheck::Ok:
        break;
    case HeaderCheck::TooShort:
        KRNET_LOG(LEVEL_ERROR, "message is to small to have message header [%d] - %d", received,
                  static_cast<int>(kKrnsHeaderSize));
        return -1;
    case HeaderCheck::BadFourcc:
        KRNET_LOG(LEVEL_ERROR, "invalid message fourcc expected[%u], received[%u]", kFourcc,
                  ByteReader(hear_.data(), 4).u32be());
        return -1;
    case HeaderCheck::BadHeaderSize:
        KRNET_LOG(LEVEL_ERROR, "message header size[%u] is not %u", ByteReader(hear_.data() + 4, 2).u16be(),
                  static_cast<unsigned>(kKrnsHeaderSize));
        return -1;
    case HeaderCheck::PayloadTooLarge:
        KRNET_LOG(LEVEL_ERROR, "message payload length[%u] exceeds the limit[%u]",
                  ByteReader(hear_.data() + 8, 4).u32be(), kKrnsMaxPayload);
        return -1;
    }
    // No overflow: the payload length is capped far below the size type's range.
    const size_t total = kKrnsHeaderSize + header.payload_length;
    // On TCP at most 36 bytes have been read, so this can only catch a datagram longer than its
    // header announces. Together with the next check, a UDP message has to match exactly and the
    // read loop has nothing left to do.
    if (total < static_cast<size_t>(received)) {
        KRNET_LOG(LEVEL_ERROR, "message header size[%u] conflicts received size[%d]", static_cast<unsigned>(total),
                  received);
        return -1;
    }
    if (network_->is_udp() && total != static_cast<size_t>(received)) {
        // A datagram is a whole message: appending the next datagram would mix two messages.
        KRNET_LOG(LEVEL_ERROR, "message size[%u] exceeds the datagram[%d]", static_cast<unsigned>(total), received);
        return -1;
    }
    // Room must exist before the loop writes behind the header, and the resize keeps the header
    // bytes. A TCP payload of 100000 bytes grows a fresh buffer from 14036 to 100036 bytes and
    // leaves 100000 to read.
    if (header.payload_length > hear_capacity() && grow_hear(header.payload_length) != 0) {
        KRNET_LOG(LEVEL_ERROR, "kr_com_set_buffer_length_hear failed");
        return -1;
    }
    size_t have = static_cast<size_t>(received);
    while (have < total) {
        // Each pass starts a new time-out, so a slow sender may take longer in total than
        // receive_timeout_; only a pass without a single byte gives up.
        const int part = network_->try_recv(hear_.data() + have, total - have, receive_timeout_);
        if (part == 0) {
            KRNET_LOG(LEVEL_ERROR, "failed to receive message part, time out expired");
            return -1;
        }
        if (part < 0) {
            KRNET_LOG(LEVEL_ERROR, "failed to receive message part, error occurred");
            return part;
        }
        have += static_cast<size_t>(part);
    }
    // Checked only now, so that a refused message has been read whole and the stream stays
    // aligned.
    if (expected != 0 && header.type != expected) {
        KRNET_LOG(LEVEL_ERROR, "incorrect message type received");
        return -1;
    }
    header.receive_time = arrived;
    heard_ = header;
    if (payload_length)
        *payload_length = header.payload_length;
    return static_cast<int>(total);
}

int coms_hear(Channel* const* channels, size_t count, uint16_t expected, uint32_t* payload_length, kr_time timeout,
              size_t* delivered)
{
    pollfd fds[kMaxPolledSockets];
    size_t polled = 0;
    for (size_t i = 0; i < count; ++i) {
        Network& network = channels[i]->network();
        network.has_data = false;
        // Networks accepted on UDP share the listener's socket, so a descriptor is listed once
        // however many channels use it.
        const bool listed = std::any_of(fds, fds + polled, [&](const pollfd& p) { return p.fd == network.fd(); });
        if (!listed && polled < kMaxPolledSockets)
            fds[polled++] = pollfd{network.fd(), POLLIN, 0};
    }
    // Waits in short rounds, so that the abort flag ends a long wait within one round.
    const int64_t deadline = kr_monotonic_ns() + kr_time_to_usec(timeout) * 1000;
    for (;;) {
        // Only the first channel's flag is read here, so channels waited on together are expected
        // to share one abort flag.
        if (count > 0 && channels[0]->network().aborted())
            return -2;
        // Rounded up, so that a rest below one millisecond is still waited for: 2300000 ns left
        // gives 3, and 0 is reached only at the deadline.
        const int64_t left_ms = (deadline - kr_monotonic_ns() + 999999) / 1000000;
        if (left_ms <= 0) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_try_recv failed, time out expired");
            return 0;
        }
        const int ready = ::poll(fds, polled, static_cast<int>(std::min<int64_t>(left_ms, kWaitRoundMs)));
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR) {
            KRNET_LOG(LEVEL_ERROR, "kr_network_try_recv failed, error occurred");
            return -1;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        Channel& channel = *channels[i];
        // poll() reports POLLERR and POLLHUP unasked; they count as ready so that the receive call
        // picks up the error or the end of the stream. Channels with the same descriptor find the
        // same entry, and the earliest in the list takes the message.
        const pollfd* entry = std::find_if(fds, fds + polled, [&](const pollfd& p) { return p.fd == channel.network().fd(); });
        if (entry == fds + polled || (entry->revents & (POLLIN | POLLERR | POLLHUP)) == 0)
            continue;
        channel.network().has_data = true;
        // Set before the receive, so that the caller also learns which channel failed.
        if (delivered)
            *delivered = i;
        const int received = channel.receive_first_part();
        if (received < 0)
            return received;
        return channel.hear_total(expected, payload_length, received);
    }
    return 0;
}

}  // namespace krnet
