/*
 * Decodes received datagrams and encodes the client's reports, with multi-byte fields in
 * little-endian order. Receiving takes two steps: the header parser checks the datagram and fills
 * a view, which the payload parser for that type then reads. The views point into the caller's
 * buffer, so it must outlive them. Each report writer puts down the common header, then its own
 * fields in wire order, and ends with a size check that turns an incomplete datagram into 0.
 */
#include "v4_packets.h"

#include "common/byte_cursor.h"

namespace {

// Whole datagram sizes, header included: 12 is 10 + 2 for the flags, 22 is 10 + 4 for the frame id
// + 8 for the time, and 31 is 22 + 8 for the fraction + 1 for the complete flag. A field added to
// a writer needs its constant changed as well, or finish returns 0.
constexpr size_t kStreamConfigSize = 12;
constexpr size_t kFrameFailureSize = 22;
constexpr size_t kFrameAckSize = 31;

void write_header(ByteWriter& out, v4_packet_type type, size_t datagram_size, uint16_t sequence, uint32_t stream_id)
{
    out.u8(kV4Version);
    out.u8(type);
    // The length field leaves out the header itself: a 31-byte acknowledgement carries 21.
    out.u16le(static_cast<uint16_t>(datagram_size - kV4HeaderSize));
    out.u16le(sequence);
    out.u32le(stream_id);
}

size_t finish(const ByteWriter& out, size_t datagram_size)
{
    return out.ok() && out.position() == datagram_size ? datagram_size : 0;
}

}  // namespace

v4_status v4_parse_header(const uint8_t* datagram, size_t length, uint32_t expected_stream_id, v4_header_view* view)
{
    if (datagram == nullptr || view == nullptr)
        return V4_STATUS_NO_BUFFER;
    if (length == 0)
        return V4_STATUS_EMPTY;
    // Needs only the first byte, so it comes before the size check: a 3-byte datagram starting
    // with 5 gives V4_STATUS_BAD_VERSION, one starting with 4 gives V4_STATUS_BAD_LENGTH.
    if (datagram[0] != kV4Version)
        return V4_STATUS_BAD_VERSION;
    if (length < kV4HeaderSize)
        return V4_STATUS_BAD_LENGTH;
    ByteReader in(datagram, length);
    v4_header header;
    header.version = in.u8();
    header.type = in.u8();
    header.length = in.u16le();
    header.sequence = in.u16le();
    header.stream_id = in.u32le();
    // The match must be exact, so truncated and padded datagrams both fail: a length field of 100
    // needs 110 bytes.
    if (size_t{header.length} + kV4HeaderSize != length)
        return V4_STATUS_BAD_LENGTH;
    if (header.type > kV4HighestType)
        return V4_STATUS_BAD_TYPE;
    if (header.stream_id != expected_stream_id)
        return V4_STATUS_BAD_STREAM;
    // Written only after the last check, so a failing call leaves the caller's view as it was.
    view->header = header;
    view->datagram = datagram;
    view->length = length;
    return V4_STATUS_HEADER_VALID;
}

v4_status v4_parse_video_packet(const v4_header_view& header, v4_video_packet_view* view)
{
    if (header.header.type != V4_VIDEO_DATA)
        return V4_STATUS_BAD_TYPE;
    // Exactly 43 passes and gives an empty data part. Anything less has to stop here, because the
    // subtraction for data_length below would wrap round.
    if (header.header.length < kV4VideoHeaderSize)
        return V4_STATUS_SHORT_PAYLOAD;
    // The datagram length was checked against the length field by v4_parse_header; the
    // reader checks it again so that a view not made by it cannot lead out of bounds.
    ByteReader in(header.datagram, header.length);
    // Skips the header that was already decoded. The reads that follow are the wire layout and add
    // up to 43 bytes, so changing their order or width shifts every later field.
    in.bytes(kV4HeaderSize);
    v4_video_header video;
    video.frame_id = in.u32le();
    video.index = in.u16le();
    video.total = in.u16le();
    video.redundancy = in.u16le();
    video.last_size = in.u16le();
    video.kind = in.u8();
    video.t0 = in.u64le();
    video.t1 = in.u64le();
    video.t2 = in.u64le();
    video.crc = in.u16le();
    video.server_delay = in.u16le();
    video.frame_flags = in.u8();
    video.redundancy_flags = in.u8();
    const size_t data_length = header.header.length - kV4VideoHeaderSize;
    const uint8_t* data = in.bytes(data_length);
    if (!in.ok())
        return V4_STATUS_SHORT_PAYLOAD;
    view->video = video;
    view->data = data;
    view->data_length = data_length;
    return V4_STATUS_PAYLOAD_VALID;
}

v4_status v4_parse_resend_packet(const v4_header_view& header, v4_resend_packet_view* view)
{
    if (header.header.type != V4_RESEND_DATA)
        return V4_STATUS_BAD_TYPE;
    // As for video packets, this keeps the data_length subtraction from wrapping; the six bytes
    // are the frame id and the index.
    if (header.header.length < kV4ResendHeaderSize)
        return V4_STATUS_SHORT_PAYLOAD;
    ByteReader in(header.datagram, header.length);
    in.bytes(kV4HeaderSize);
    v4_resend_header resend;
    resend.frame_id = in.u32le();
    resend.index = in.u16le();
    const size_t data_length = header.header.length - kV4ResendHeaderSize;
    const uint8_t* data = in.bytes(data_length);
    if (!in.ok())
        return V4_STATUS_SHORT_PAYLOAD;
    view->resend = resend;
    view->data = data;
    view->data_length = data_length;
    return V4_STATUS_PAYLOAD_VALID;
}

uint16_t v4_stream_config_flags(int quality, bool use_checksum, int dscp)
{
    // Bits 0-1 hold the quality code, bit 2 the checksum choice and bits 3-8 the DSCP value:
    // quality 2 with checksum and dscp 46 gives 1 + 4 + 368 = 373.
    const unsigned quality_code = quality == 1 ? 0 : quality == 2 ? 1 : 2;
    unsigned flags = quality_code;
    if (use_checksum)
        flags |= 1u << 2;
    flags |= (static_cast<unsigned>(dscp) & 0x3F) << 3;
    return static_cast<uint16_t>(flags);
}

size_t v4_write_stream_config(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id, uint16_t flags)
{
    ByteWriter writer(out, capacity);
    write_header(writer, V4_STREAM_CONFIG, kStreamConfigSize, sequence, stream_id);
    writer.u16le(flags);
    return finish(writer, kStreamConfigSize);
}

size_t v4_write_frame_failure(uint8_t* out, size_t capacity, v4_packet_type type, uint16_t sequence,
                              uint32_t stream_id, uint32_t frame_id, uint64_t send_time)
{
    // Both failure reports share one layout and differ only in the type byte; any other type is
    // refused before a byte is written.
    if (type != V4_FAILED_TO_COLLECT && type != V4_FAILED_TO_DECODE)
        return 0;
    ByteWriter writer(out, capacity);
    write_header(writer, type, kFrameFailureSize, sequence, stream_id);
    writer.u32le(frame_id);
    writer.u64le(send_time);
    return finish(writer, kFrameFailureSize);
}

size_t v4_write_frame_ack(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id, uint32_t frame_id,
                          uint64_t send_time, float lost_fraction, bool complete)
{
    ByteWriter writer(out, capacity);
    write_header(writer, V4_FRAME_ACK, kFrameAckSize, sequence, stream_id);
    writer.u32le(frame_id);
    writer.u64le(send_time);
    // The float is widened to the eight bytes the wire format has for it.
    writer.f64le(lost_fraction);
    writer.u8(complete ? 1 : 0);
    return finish(writer, kFrameAckSize);
}

size_t v4_write_resend_request(uint8_t* out, size_t capacity, uint16_t sequence, uint32_t stream_id,
                               uint32_t frame_id, uint64_t send_time, float lost_fraction, const uint16_t* indexes,
                               size_t count)
{
    // A count of 0 may come with a null pointer and gives a 32-byte request. The limit, 32737,
    // also keeps the count and the length field within 16 bits, as 32 + 2 * 32737 = 65506.
    if (count > kV4MaxResendIndexes || (count > 0 && indexes == nullptr))
        return 0;
    const size_t size = kV4ResendRequestFixedSize + 2 * count;
    ByteWriter writer(out, capacity);
    write_header(writer, V4_RESEND_REQUEST, size, sequence, stream_id);
    writer.u32le(frame_id);
    writer.u64le(send_time);
    writer.f64le(lost_fraction);
    writer.u16le(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i)
        writer.u16le(indexes[i]);
    return finish(writer, size);
}
