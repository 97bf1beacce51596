// Feeds arbitrary datagrams to the video transport's parsers. Every view they hand back must
// lie inside the datagram (AddressSanitizer checks each byte read) and agree with the header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "video/v4_packets.h"

namespace {

constexpr uint32_t kOtherStream = 0x01020304;

uint32_t carried_stream_id(const uint8_t* data)
{
    return data[6] | data[7] << 8 | data[8] << 16 | static_cast<uint32_t>(data[9]) << 24;
}

// Half of the inputs expect the stream id they carry, so that they get past that check; the
// other half expect another one and reach the wrong-stream branch. The choice rides on the low
// bit of the sequence number, which no check reads, so both halves hold every packet type.
uint32_t expected_stream_id(const uint8_t* data, size_t size)
{
    if (size < kV4HeaderSize || (data[4] & 1) != 0)
        return kOtherStream;
    return carried_stream_id(data);
}

volatile uint8_t g_sink;

void touch(const uint8_t* bytes, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum ^= bytes[i];
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    v4_header_view header;
    const uint32_t expected = expected_stream_id(data, size);
    const v4_status status = v4_parse_header(data, size, expected, &header);
    if (status == V4_STATUS_BAD_STREAM && carried_stream_id(data) == expected)
        std::abort();
    if (status != V4_STATUS_HEADER_VALID)
        return 0;
    if (header.header.stream_id != expected)
        std::abort();
    if (header.length != size || header.header.length + kV4HeaderSize != size)
        std::abort();

    v4_video_packet_view video;
    if (v4_parse_video_packet(header, &video) == V4_STATUS_PAYLOAD_VALID) {
        if (video.data_length + kV4HeaderSize + kV4VideoHeaderSize != size)
            std::abort();
        touch(video.data, video.data_length);
    }
    v4_resend_packet_view resend;
    if (v4_parse_resend_packet(header, &resend) == V4_STATUS_PAYLOAD_VALID) {
        if (resend.data_length + kV4HeaderSize + kV4ResendHeaderSize != size)
            std::abort();
        touch(resend.data, resend.data_length);
    }
    return 0;
}
