#pragma once
// The datagrams and TCP messages of the echo tests, built and parsed only here, through the
// bounds-checked byte cursors (all fields big-endian). Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "krnet/krnet.h"

namespace krnet {

// Version 1 (UDP): start, ping, completed from the client; the server's answers and echoes.
enum EchoV1Type : uint32_t { ECHO_V1_START = 1, ECHO_V1_PING = 2, ECHO_V1_COMPLETED = 3 };
constexpr size_t kEchoV1StartSize = 8;
constexpr size_t kEchoV1PingSize = 44;
constexpr size_t kEchoV1CompletedSize = 296;
constexpr size_t kEchoV1ServerRecordSize = 288;
// The largest datagram the version 1 client receives.
constexpr size_t kEchoV1MaxReply = kEchoV1CompletedSize;

std::vector<uint8_t> build_echo_v1_start(uint32_t server_index);
std::vector<uint8_t> build_echo_v1_ping(uint32_t server_index, uint32_t ping_number, kr_time sent);
std::vector<uint8_t> build_echo_v1_completed(uint32_t server_index, const krnet_echo_server& server);

struct EchoV1Reply {
    uint32_t type = 0;
    uint32_t server_index = 0;
    // Echoes only:
    uint32_t ping_number = 0;
    kr_time client_sent{0, 0};
    kr_time server_received{0, 0};
    kr_time server_sent{0, 0};
};
// False for a datagram too short for its type (8 bytes for answers, 44 for echoes).
bool parse_echo_v1_reply(const uint8_t* data, size_t size, EchoV1Reply& reply);

// Version 2: hello and bye on TCP, pings and echoes on UDP.
enum EchoV2Type : uint8_t {
    ECHO_V2_HELLO = 0,
    ECHO_V2_HELLO_ANSWER = 1,
    ECHO_V2_PING = 2,
    ECHO_V2_BYE = 3,
    ECHO_V2_BYE_ANSWER = 4,
};
constexpr size_t kEchoV2HelloSize = 19;
constexpr size_t kEchoV2ShortHeaderSize = 3;  // type and a 16-bit number: the answers' heads
constexpr size_t kEchoV2PingSize = 35;
constexpr size_t kEchoV2RecordSize = 35;

std::vector<uint8_t> build_echo_v2_hello(uint16_t ping_count, kr_time client_ping_wait, kr_time client_bye_wait);
std::vector<uint8_t> build_echo_v2_ping(uint16_t id, kr_time sent);
std::vector<uint8_t> build_echo_v2_bye(const std::vector<uint16_t>& missing_ids);

// The head of the hello answer (number: the UDP data port) and of the bye answer (number: the
// count of records that follow). False when short or of another type.
bool parse_echo_v2_head(const uint8_t* data, size_t size, EchoV2Type expected, uint16_t& number);

struct EchoV2Echo {
    uint16_t id = 0;
    kr_time client_sent{0, 0};
};
// False unless exactly one 35-byte echo.
bool parse_echo_v2_echo(const uint8_t* data, size_t size, EchoV2Echo& echo);

}  // namespace krnet
