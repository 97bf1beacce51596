/*
 * Turns a frame into ready-made datagrams in two passes. The first cuts the bytes into payloads
 * and computes each group's redundancy from zero-padded copies; the second puts the headers in
 * front, which repeat the frame's totals and checksum in every packet. Resent packets are cut from
 * the frame directly and carry a shorter header.
 */
#include "v4_frame_packetizer.h"

#include <algorithm>

#include "common/byte_cursor.h"
#include "crs_reference_encoder.h"

namespace {

// Type, version, length, sequence and stream id take 1 + 1 + 2 + 2 + 4 bytes. This size and the
// two below must match the writes that fill them, since payloads are copied to these offsets.
constexpr size_t kHeaderSize = 10;
constexpr size_t kVideoHeaderSize = 43;
constexpr size_t kResendHeaderSize = 6;

void write_header(ByteWriter& out, uint8_t type, size_t payload, uint16_t sequence, uint32_t stream_id)
{
    out.u8(4);
    out.u8(type);
    // The length counts everything after these ten bytes, so callers add their own second header
    // to it.
    out.u16le(static_cast<uint16_t>(payload));
    out.u16le(sequence);
    out.u32le(stream_id);
}

}  // namespace

uint16_t v4_reference_crc16(const uint8_t* data, size_t length)
{
    unsigned crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        // Each byte enters at the top, so bits are taken highest first. Empty input gives 0, as
        // the final complement undoes the start value.
        crc ^= unsigned{data[i]} << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc ^ 0xFFFF);
}

void v4_set_sequence(v4_datagram& datagram, uint16_t sequence)
{
    // Offsets 4 and 5 are where write_header puts the sequence, low byte first.
    datagram[4] = static_cast<uint8_t>(sequence);
    datagram[5] = static_cast<uint8_t>(sequence >> 8);
}

v4_frame_packets v4_packetize(const v4_test_frame& frame, uint16_t first_sequence, uint32_t stream_id)
{
    v4_frame_packets out;
    const size_t ps = frame.packet_size;
    // Rounds up: 100 bytes in packets of 16 give 7 packets, the last holding 4 bytes. An exact
    // multiple such as 96 gives 6, with a full last packet.
    const size_t data = (frame.bytes.size() + ps - 1) / ps;
    out.data = static_cast<uint16_t>(data);
    out.total = static_cast<uint16_t>(data + frame.redundancy);
    out.last_size = static_cast<uint16_t>(frame.bytes.size() - (data - 1) * ps);
    const uint16_t crc = frame.checksum ? v4_reference_crc16(frame.bytes.data(), frame.bytes.size()) : 0;

    // Payloads by index: data packets, then each group's redundancy (the last data packet is
    // padded with zeros to the packet size for the code).
    std::vector<crs_block_bytes> payloads(out.total);
    std::vector<crs_block_bytes> padded(data, crs_block_bytes(ps, 0));
    for (size_t i = 0; i < data; ++i) {
        // The last packet is sent short; only its copy for the code has full size.
        const size_t length = i + 1 == data ? out.last_size : ps;
        std::copy_n(frame.bytes.begin() + i * ps, length, padded[i].begin());
        payloads[i].assign(frame.bytes.begin() + i * ps, frame.bytes.begin() + i * ps + length);
    }
    if (frame.redundancy > 0) {
        // Up to 256 packets form one group and 257 form two. With 200 data and 57 redundancy
        // packets, the groups get 100 and 100 data packets and 29 and 28 redundancy packets, as
        // earlier groups take the remainder.
        const size_t groups = ((out.total - 1u) >> 8) + 1;
        size_t first_data = 0, first_redundancy = 0;
        for (size_t g = 0; g < groups; ++g) {
            const size_t k = data / groups + (g < data % groups ? 1 : 0);
            const size_t m = frame.redundancy / groups + (g < frame.redundancy % groups ? 1 : 0);
            if (m > 0 && k > 0) {
                const std::vector<crs_block_bytes> group(padded.begin() + first_data, padded.begin() + first_data + k);
                std::vector<crs_block_bytes> recovery;
                if (m == 1) {
                    // Row 0 is the plain XOR; it also covers groups too large for the code.
                    recovery.assign(1, crs_block_bytes(ps, 0));
                    for (const auto& block : group)
                        for (size_t b = 0; b < ps; ++b)
                            recovery[0][b] ^= block[b];
                } else {
                    recovery = crs_reference_encode(static_cast<int>(m), group);
                }
                for (size_t j = 0; j < m; ++j)
                    payloads[data + first_redundancy + j] = recovery[j];
            }
            // Advances even for a group without redundancy, so later groups still start at their
            // own packets.
            first_data += k;
            first_redundancy += m;
        }
    }

    for (size_t index = 0; index < out.total; ++index) {
        const crs_block_bytes& payload = payloads[index];
        v4_datagram datagram(kHeaderSize + kVideoHeaderSize + payload.size());
        ByteWriter w(datagram.data(), datagram.size());
        write_header(w, 1, kVideoHeaderSize + payload.size(), static_cast<uint16_t>(first_sequence + index), stream_id);
        w.u32le(frame.frame_id);
        w.u16le(static_cast<uint16_t>(index));
        w.u16le(out.total);
        w.u16le(frame.redundancy);
        w.u16le(out.last_size);
        w.u8(index < data ? 0 : 1);
        w.u64le(frame.t0);
        w.u64le(frame.t1);
        w.u64le(frame.t2);
        w.u16le(crc);
        w.u16le(frame.server_delay);
        w.u8(frame.frame_flags);
        w.u8(frame.redundancy_flags);
        std::copy(payload.begin(), payload.end(), datagram.begin() + kHeaderSize + kVideoHeaderSize);
        out.packets.push_back(std::move(datagram));
    }
    return out;
}

v4_datagram v4_resent_packet(const v4_test_frame& frame, uint16_t index, uint16_t sequence, uint32_t stream_id)
{
    const size_t ps = frame.packet_size;
    const size_t data = (frame.bytes.size() + ps - 1) / ps;
    // The index must be that of a data packet, because the payload is read straight from the
    // frame's bytes.
    const size_t length = index + 1u == data ? frame.bytes.size() - (data - 1) * ps : ps;
    v4_datagram datagram(kHeaderSize + kResendHeaderSize + length);
    ByteWriter w(datagram.data(), datagram.size());
    write_header(w, 7, kResendHeaderSize + length, sequence, stream_id);
    w.u32le(frame.frame_id);
    w.u16le(index);
    std::copy_n(frame.bytes.begin() + index * ps, length, datagram.begin() + kHeaderSize + kResendHeaderSize);
    return datagram;
}
