#pragma once
// Video transport version 4: the datagrams between the game server's video endpoint and the
// client's video socket. Received datagrams are validated and decoded here, reports are
// encoded here; all bytes go through ByteReader / ByteWriter. Pure functions, any thread.

#include <cstddef>
#include <cstdint>

// Result of the parsers and of packet placement in a frame. Logged with "%d".
enum v4_status : int8_t {
    V4_STATUS_NO_BUFFER = 0,
    V4_STATUS_EMPTY = 1,
    V4_STATUS_BAD_VERSION = 2,
    V4_STATUS_BAD_LENGTH = 3,           // shorter than the header, or length field disagrees
    V4_STATUS_BAD_TYPE = 4,             // above 7, or not the type the payload parser expects
    V4_STATUS_BAD_STREAM = 5,
    V4_STATUS_SHORT_PAYLOAD = 6,
    V4_STATUS_FRAME_MISMATCH = 8,       // packet disagrees with its frame
    V4_STATUS_NOT_STORED = 9,
    V4_STATUS_OLD_FRAME = 10,
    V4_STATUS_DUPLICATE = 11,
    V4_STATUS_RESEND_NOT_ASSEMBLING = 12,
    V4_STATUS_DUPLICATE_RESEND = 13,
    V4_STATUS_HEADER_VALID = 14,
    V4_STATUS_PAYLOAD_VALID = 15,       // also: packet stored
    V4_STATUS_NONE = -1,                // the byte 255: no status yet
};

enum v4_packet_type : uint8_t {
    V4_STREAM_CONFIG = 0,
    V4_VIDEO_DATA = 1,
    V4_FAILED_TO_COLLECT = 2,
    V4_FAILED_TO_DECODE = 3,
    V4_FRAME_ACK = 5,
    V4_RESEND_REQUEST = 6,
    V4_RESEND_DATA = 7,
};

constexpr uint8_t kV4Version = 4;
constexpr uint8_t kV4HighestType = 7;
constexpr size_t kV4HeaderSize = 10;
constexpr size_t kV4VideoHeaderSize = 43;
constexpr size_t kV4ResendHeaderSize = 6;
// The largest UDP payload over IPv4; a resend request never lists more indexes than fit.
constexpr size_t kV4MaxDatagram = 65507;
constexpr size_t kV4ResendRequestFixedSize = 32;
constexpr size_t kV4MaxResendIndexes = (kV4MaxDatagram - kV4ResendRequestFixedSize) / 2;

struct v4_header {
    uint8_t version = 0;
    uint8_t type = 0;
    uint16_t length = 0;     // bytes after the header
    uint16_t sequence = 0;
    uint32_t stream_id = 0;
};

// A validated datagram; the bytes stay owned by the caller.
struct v4_header_view {
    v4_header header;
    const uint8_t* datagram = nullptr;
    size_t length = 0;
};

struct v4_video_header {
    uint32_t frame_id = 0;
    uint16_t index = 0;          // data packets 0 .. D-1, then redundancy packets D .. T-1
    uint16_t total = 0;          // T
    uint16_t redundancy = 0;     // R; D = T - R
    uint16_t last_size = 0;      // bytes of data packet D-1
    uint8_t kind = 0;            // 0 data, 1 redundancy
    uint64_t t0 = 0;             // client clock echoed for the input latency; 0 when absent
    uint64_t t1 = 0;             // echoed send time of one of the client's reports
    uint64_t t2 = 0;             // microseconds the server held that report
    uint16_t crc = 0;            // CRC-16 of the assembled frame; 0 = none
    uint16_t server_delay = 0;   // ms
    uint8_t frame_flags = 0;
    uint8_t redundancy_flags = 0;

    bool buffer_toggle() const { return frame_flags & 1; }
    uint8_t quantiser() const { return frame_flags >> 2; }
    bool high_redundancy() const { return redundancy_flags & 1; }
};

struct v4_video_packet_view {
    v4_video_header video;
    const uint8_t* data = nullptr;
    size_t data_length = 0;
};

struct v4_resend_header {
    uint32_t frame_id = 0;
    uint16_t index = 0;  // data packet index
};

struct v4_resend_packet_view {
    v4_resend_header resend;
    const uint8_t* data = nullptr;
    size_t data_length = 0;
};

// V4_STATUS_HEADER_VALID with the view filled, or the first failing check's status.
v4_status v4_parse_header(const uint8_t* datagram, size_t length, uint32_t expected_stream_id,
                          v4_header_view* view);
// Type 1: V4_STATUS_PAYLOAD_VALID with the view filled, else V4_STATUS_BAD_TYPE or
// V4_STATUS_SHORT_PAYLOAD. The header must have been validated by v4_parse_header.
v4_status v4_parse_video_packet(const v4_header_view& header, v4_video_packet_view* view);
// Type 7, likewise.
v4_status v4_parse_resend_packet(const v4_header_view& header, v4_resend_packet_view* view);

// Reports. Each writer returns the datagram's size, or 0 (nothing usable written) when the
// buffer is too small.

// quality is KR_VIDEO_SERVER_QUALITY (1 -> 0, 2 -> 1, anything else -> 2), dscp the
// KR_NETWORK_VIDEO_DSCP setting (its low six bits are sent).
uint16_t v4_stream_config_flags(int quality, bool use_checksum, int dscp);
size_t v4_write_stream_config(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id,
                              uint16_t flags);
// type is V4_FAILED_TO_COLLECT or V4_FAILED_TO_DECODE.
size_t v4_write_frame_failure(uint8_t* out, size_t capacity, v4_packet_type type, uint16_t sequence,
                              uint32_t stream_id, uint32_t frame_id, uint64_t send_time);
size_t v4_write_frame_ack(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id,
                          uint32_t frame_id, uint64_t send_time, float lost_fraction, bool complete);
// At most kV4MaxResendIndexes indexes; more give 0.
size_t v4_write_resend_request(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id,
                               uint32_t frame_id, uint64_t send_time, float lost_fraction,
                               const uint16_t* indexes, size_t count);
