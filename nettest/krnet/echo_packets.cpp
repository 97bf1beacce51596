/*
 * Converts between the echo tests' values and their wire bytes. The builders size a zero-filled
 * packet first and then write its fields in wire order through one cursor, so the order of the
 * calls is the format. The parsers read in that same order, and their output may be partly filled
 * when they return false. Checking that a reply comes from the expected server is left to the
 * callers.
 */
#include "krnet/echo_packets.h"

#include <algorithm>

#include "common/byte_cursor.h"

namespace krnet {

namespace {

void write_time(ByteWriter& writer, kr_time time)
{
    writer.u32be(time.sec);
    writer.u32be(static_cast<uint32_t>(time.usec));
}

// The cast back to a signed value undoes the one in write_time, so a negative microsecond part
// survives the round trip.
kr_time read_time(ByteReader& reader)
{
    const uint32_t sec = reader.u32be();
    return kr_time{sec, static_cast<int32_t>(reader.u32be())};
}

}  // namespace

std::vector<uint8_t> build_echo_v1_start(uint32_t server_index)
{
    std::vector<uint8_t> packet(kEchoV1StartSize);
    ByteWriter writer(packet.data(), packet.size());
    writer.u32be(ECHO_V1_START);
    writer.u32be(server_index);
    return packet;
}

std::vector<uint8_t> build_echo_v1_ping(uint32_t server_index, uint32_t ping_number, kr_time sent)
{
    std::vector<uint8_t> packet(kEchoV1PingSize);  // the 24 trailing bytes stay zero
    ByteWriter writer(packet.data(), packet.size());
    writer.u32be(ECHO_V1_PING);
    writer.u32be(server_index);
    writer.u32be(ping_number);
    write_time(writer, sent);
    return packet;
}

// Expects the final counts: run_echo_v1 sets lost and average only after the receive thread has
// been joined.
std::vector<uint8_t> build_echo_v1_completed(uint32_t server_index, const krnet_echo_server& server)
{
    std::vector<uint8_t> packet(kEchoV1CompletedSize);
    ByteWriter writer(packet.data(), packet.size());
    writer.u32be(ECHO_V1_COMPLETED);
    writer.u32be(server_index);
    // The whole fixed array is sent, not just the text up to its terminator, which keeps the later
    // fields at constant offsets.
    writer.bytes(reinterpret_cast<const uint8_t*>(server.host), sizeof server.host);
    // The id travels as the client stores it: little-endian.
    writer.u64le(static_cast<uint64_t>(server.server_id));
    writer.u16be(server.port);
    writer.u16be(server.sent);
    writer.u16be(server.received);
    writer.u16be(server.lost);
    writer.u64be(server.ping_sum);
    writer.u32be(server.average);
    writer.u8(server.tested);
    writer.u8(server.start_answered);
    writer.u8(server.completion_answered);
    writer.u8(server.spare);
    return packet;
}

bool parse_echo_v1_reply(const uint8_t* data, size_t size, EchoV1Reply& reply)
{
    ByteReader reader(data, size);
    reply.type = reader.u32be();
    reply.server_index = reader.u32be();
    if (reply.type == ECHO_V1_PING) {
        // The fields read below end at byte 36 (12 + 3 * 8), so the cursor alone would accept an
        // echo cut to 36 bytes.
        if (size < kEchoV1PingSize)
            return false;
        reply.ping_number = reader.u32be();
        reply.client_sent = read_time(reader);
        reply.server_received = read_time(reader);
        reply.server_sent = read_time(reader);
    }
    return reader.ok();
}

std::vector<uint8_t> build_echo_v2_hello(uint16_t ping_count, kr_time client_ping_wait, kr_time client_bye_wait)
{
    std::vector<uint8_t> packet(kEchoV2HelloSize);
    ByteWriter writer(packet.data(), packet.size());
    writer.u8(ECHO_V2_HELLO);
    writer.u16be(ping_count);
    write_time(writer, client_ping_wait);
    write_time(writer, client_bye_wait);
    return packet;
}

std::vector<uint8_t> build_echo_v2_ping(uint16_t id, kr_time sent)
{
    std::vector<uint8_t> packet(kEchoV2PingSize);  // the 24 trailing bytes stay zero
    ByteWriter writer(packet.data(), packet.size());
    writer.u8(ECHO_V2_PING);
    writer.u16be(id);
    write_time(writer, sent);
    return packet;
}

// With no missing ids the message is the 3-byte head alone; three ids make 3 + 2 * 3 = 9 bytes.
std::vector<uint8_t> build_echo_v2_bye(const std::vector<uint16_t>& missing_ids)
{
    // A test sends at most 65535 pings, so the list always fits its 16-bit count.
    const auto count = static_cast<uint16_t>(std::min<size_t>(missing_ids.size(), UINT16_MAX));
    std::vector<uint8_t> packet(kEchoV2ShortHeaderSize + 2u * count);
    ByteWriter writer(packet.data(), packet.size());
    writer.u8(ECHO_V2_BYE);
    writer.u16be(count);
    for (size_t i = 0; i < count; ++i)
        writer.u16be(missing_ids[i]);
    return packet;
}

// Bytes after the head are ignored, and number is written even when the type is wrong, so test the
// result first.
bool parse_echo_v2_head(const uint8_t* data, size_t size, EchoV2Type expected, uint16_t& number)
{
    ByteReader reader(data, size);
    const uint8_t type = reader.u8();
    number = reader.u16be();
    return reader.ok() && type == expected;
}

// The id is not checked against the pings sent, and the 24 bytes after the send time are not read.
bool parse_echo_v2_echo(const uint8_t* data, size_t size, EchoV2Echo& echo)
{
    if (size != kEchoV2PingSize)
        return false;
    ByteReader reader(data, size);
    if (reader.u8() != ECHO_V2_PING)
        return false;
    echo.id = reader.u16be();
    echo.client_sent = read_time(reader);
    return reader.ok();
}

}  // namespace krnet
