#!/usr/bin/python3
"""Video stream redundancy for the test peers: the server's Cauchy Reed-Solomon encoder in its
XOR form and the frame checksum, written from the video transport's description.

The code matrix comes from tools/crs_tables.py, the single definition of its tables.

A block of B bytes (B a multiple of 8 when m >= 2) is eight sub-blocks S_0 .. S_7 of B / 8
bytes. e * block has as sub-block i the XOR of the S_n for which bit n of e * 2^i (field
multiplication) is 1. Recovery block j = sum over x of M[j][x] * data block x; with one data
block every recovery block is a copy of it.

Run directly for a self-check; with --vectors SEED it prints encoded test vectors:
  "case K M B" then K lines of data and M lines of recovery blocks, in hexadecimal.
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import crs_tables  # noqa: E402

gf_mul = crs_tables.gf_mul_fast
gf_div = crs_tables.gf_div


def multiply_block(e, block):
    sub = len(block) // 8
    subs = [int.from_bytes(block[n * sub:(n + 1) * sub], "little") for n in range(8)]
    out = bytearray()
    for i in range(8):
        row = gf_mul(e, 1 << i)
        acc = 0
        for n in range(8):
            if row >> n & 1:
                acc ^= subs[n]
        out += acc.to_bytes(sub, "little")
    return bytes(out)


def xor_blocks(a, b):
    return (int.from_bytes(a, "little") ^ int.from_bytes(b, "little")).to_bytes(len(a), "little")


def encode(m, data):
    """The m recovery blocks of the data blocks (a list of equally long bytes)."""
    k = len(data)
    if k == 1:
        return [bytes(data[0]) for _ in range(m)]
    rows = crs_tables.matrix(k, m)
    recovery = []
    for j in range(m):
        acc = bytes(len(data[0]))
        for x in range(k):
            e = rows[j][x]
            acc = xor_blocks(acc, data[x] if e == 1 else multiply_block(e, data[x]))
        recovery.append(acc)
    return recovery


_CRC_TABLE = []
for _byte in range(256):
    _crc = _byte << 8
    for _ in range(8):
        _crc = ((_crc << 1) ^ 0x8005) if _crc & 0x8000 else (_crc << 1)
    _CRC_TABLE.append(_crc & 0xFFFF)


def crc16(data):
    """CRC-16: polynomial 0x8005, not reflected, initial 0xFFFF, result complemented."""
    crc = 0xFFFF
    for byte in data:
        crc = ((crc << 8) ^ _CRC_TABLE[(crc >> 8) ^ byte]) & 0xFFFF
    return crc ^ 0xFFFF


# ---------------------------------------------------------------------------------------------
# Self-check

def _decode(k, m, data, recovery, lost, used):
    """Rebuilds the lost data rows from the recovery rows `used` by solving over GF(2^8)."""
    rows = crs_tables.matrix(k, m) if k > 1 else [[1]] * m
    known = [x for x in range(k) if x not in lost]
    rhs = []
    for j in used:
        acc = recovery[j]
        for x in known:
            acc = xor_blocks(acc, multiply_block(rows[j][x], data[x]))
        rhs.append(acc)
    a = [[rows[j][x] for x in lost] for j in used]
    size = len(lost)
    for col in range(size):
        pivot = next(r for r in range(col, size) if a[r][col])
        a[col], a[pivot] = a[pivot], a[col]
        rhs[col], rhs[pivot] = rhs[pivot], rhs[col]
        inverse = gf_div(1, a[col][col])
        a[col] = [gf_mul(inverse, v) for v in a[col]]
        rhs[col] = multiply_block(inverse, rhs[col])
        for r in range(size):
            if r != col and a[r][col]:
                f = a[r][col]
                a[r] = [v ^ gf_mul(f, w) for v, w in zip(a[r], a[col])]
                rhs[r] = xor_blocks(rhs[r], multiply_block(f, rhs[col]))
    return rhs


def self_check():
    assert crc16(b"123456789") == 0x5118
    assert crc16(b"") == 0x0000
    rng = random.Random(7)
    block = bytes(rng.randrange(256) for _ in range(64))
    for _ in range(50):
        a, b = rng.randrange(256), rng.randrange(256)
        # the bit-matrix product is a ring homomorphism
        assert multiply_block(a, multiply_block(b, block)) == multiply_block(gf_mul(a, b), block)
        assert xor_blocks(multiply_block(a, block), multiply_block(b, block)) == multiply_block(a ^ b, block)
    assert multiply_block(1, block) == block
    for k, m in [(1, 3), (2, 2), (5, 3), (10, 6), (12, 7), (30, 9)]:
        data = [bytes(rng.randrange(256) for _ in range(40)) for _ in range(k)]
        recovery = encode(m, data)
        assert recovery[0] == _xor_all(data)
        erasures = rng.randint(1, min(k, m))
        lost = sorted(rng.sample(range(k), erasures))
        used = rng.sample(range(m), erasures)
        assert _decode(k, m, data, recovery, lost, used) == [data[x] for x in lost], (k, m)
    print("video_fec: self-check passed")


def _xor_all(blocks):
    acc = bytes(len(blocks[0]))
    for b in blocks:
        acc = xor_blocks(acc, b)
    return acc


def print_vectors(seed):
    rng = random.Random(seed)
    for k, m, size in [(1, 2, 16), (2, 1, 24), (3, 3, 8), (6, 6, 96), (9, 7, 64), (40, 20, 48), (120, 100, 16)]:
        data = [bytes(rng.randrange(256) for _ in range(size)) for _ in range(k)]
        print("case %d %d %d" % (k, m, size))
        for block in data + encode(m, data):
            print(block.hex())


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--vectors":
        print_vectors(int(sys.argv[2]))
    else:
        self_check()
