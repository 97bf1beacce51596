#pragma once
// The server side of video transport version 4 for tests, fuzz seeds and benchmarks: cuts a
// frame into type 1 data packets, adds the redundancy packets of each FEC group with the
// reference encoder, and builds type 7 resent packets. Written from the packet layout, not
// from the receiver's code.

#include <cstddef>
#include <cstdint>
#include <vector>

using v4_datagram = std::vector<uint8_t>;

struct v4_test_frame {
    uint32_t frame_id = 1;
    std::vector<uint8_t> bytes;  // the frame; D = ceil(size / packet_size) data packets
    uint16_t packet_size = 16;   // a multiple of 8 when a group has two or more redundancy packets
    uint16_t redundancy = 0;     // R
    bool checksum = true;        // fill the CRC-16 field
    uint8_t frame_flags = 0;
    uint8_t redundancy_flags = 0;
    uint64_t t0 = 0, t1 = 0, t2 = 0;
    uint16_t server_delay = 0;
};

struct v4_frame_packets {
    uint16_t total = 0;   // T
    uint16_t data = 0;    // D
    uint16_t last_size = 0;
    std::vector<v4_datagram> packets;  // by packet index; sequence number first_sequence + index
};

// Sequence numbers run from first_sequence, wrapping at 65536.
v4_frame_packets v4_packetize(const v4_test_frame& frame, uint16_t first_sequence, uint32_t stream_id);

// The type 7 packet carrying data packet index of the frame.
v4_datagram v4_resent_packet(const v4_test_frame& frame, uint16_t index, uint16_t sequence, uint32_t stream_id);

// Rewrites the sequence number of a built datagram.
void v4_set_sequence(v4_datagram& datagram, uint16_t sequence);

// The CRC-16 of the frame's field (polynomial 0x8005, initial 0xFFFF, complemented), computed
// bit by bit here so that it does not lean on the receiver's table.
uint16_t v4_reference_crc16(const uint8_t* data, size_t length);
