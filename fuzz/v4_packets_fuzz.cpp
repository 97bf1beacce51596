// Feeds arbitrary datagrams to the video transport's parsers. Every view they hand back must
// lie inside the datagram (AddressSanitizer checks each byte read) and agree with the header.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "video/v4_packets.h"

namespace {

uint32_t stream_id_of(const uint8_t* data, size_t size)
{
    // Half of the inputs expect the stream id they carry, so that they get past that check.
    if (size < kV4HeaderSize || (data[1] & 0x80))
        return 0x01020304;
    return data[6] | data[7] << 8 | data[8] << 16 | static_cast<uint32_t>(data[9]) << 24;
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
    if (v4_parse_header(data, size, stream_id_of(data, size), &header) != V4_STATUS_HEADER_VALID)
        return 0;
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
