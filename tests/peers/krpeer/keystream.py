"""The input key stream: 32,768 bytes expanded from the session key with SHA-256.

Each expansion pass keeps one SHA-256 context for the whole pass: block k feeds `step` source
bytes and finalises, and finalising leaves the chaining value at the digest and keeps the byte
count. Python's hashlib cannot continue a finalised context, so the compression function
(FIPS 180-4) is written out here.

Command line (reference for other programs' tests):
    python3 -m krpeer.keystream KEY_HEX POSITION LENGTH   -> stream bytes in hex
"""

import struct
import sys

_K = [
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
]
_H0 = [0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19]
_MASK = 0xFFFFFFFF

STREAM_LENGTH = 32768
KEY_STREAM_STEP = 1
DIGEST = 32


def _rotr(x, n):
    return ((x >> n) | (x << (32 - n))) & _MASK


def compress(state, block):
    """One SHA-256 compression of a 64-byte block into the 8-word state; returns the new state."""
    w = list(struct.unpack(">16I", block))
    for t in range(16, 64):
        s0 = _rotr(w[t - 15], 7) ^ _rotr(w[t - 15], 18) ^ (w[t - 15] >> 3)
        s1 = _rotr(w[t - 2], 17) ^ _rotr(w[t - 2], 19) ^ (w[t - 2] >> 10)
        w.append((w[t - 16] + s0 + w[t - 7] + s1) & _MASK)
    a, b, c, d, e, f, g, h = state
    for t in range(64):
        t1 = (h + (_rotr(e, 6) ^ _rotr(e, 11) ^ _rotr(e, 25)) + ((e & f) ^ (~e & g)) + _K[t] + w[t]) & _MASK
        t2 = ((_rotr(a, 2) ^ _rotr(a, 13) ^ _rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & _MASK
        h, g, f, e, d, c, b, a = g, f, e, (d + t1) & _MASK, c, b, a, (t1 + t2) & _MASK
    return [(x + y) & _MASK for x, y in zip(state, [a, b, c, d, e, f, g, h])]


class ContinuingSha256:
    """A SHA-256 context whose finalise does not reset it."""

    def __init__(self):
        self.state = list(_H0)
        self.pending = b""
        self.total = 0

    def update(self, data):
        self.total += len(data)
        self.pending += bytes(data)
        while len(self.pending) >= 64:
            self.state = compress(self.state, self.pending[:64])
            self.pending = self.pending[64:]

    def finalise(self):
        tail = self.pending + b"\x80"
        tail += b"\x00" * ((56 - len(tail)) % 64)
        tail += struct.pack(">Q", self.total * 8)
        for i in range(0, len(tail), 64):
            self.state = compress(self.state, tail[i:i + 64])
        self.pending = b""
        return struct.pack(">8I", *self.state)


def expand_sha256(source, output_length, step=KEY_STREAM_STEP):
    """One pass: min(output_length, len(source) * 32 // step) bytes."""
    count = min(output_length, len(source) * DIGEST // step)
    context = ContinuingSha256()
    out = bytearray()
    k = 0
    while DIGEST * k < count and (k + 1) * step <= len(source):
        context.update(source[k * step:(k + 1) * step])
        out += context.finalise()
        k += 1
    return bytes(out[:output_length])


def derive_key_stream(source, output_length=STREAM_LENGTH, step=KEY_STREAM_STEP):
    """Expands source until a pass can fill output_length bytes."""
    a = len(source)
    e = a * DIGEST // step
    if e >= output_length:
        return expand_sha256(source, output_length, step)
    work_length = step * (output_length // DIGEST)
    work = bytearray(max(work_length, a))
    work[:a] = source
    while True:
        out = expand_sha256(bytes(work[:a]), e, step)
        if work_length < e:
            work[:work_length] = out[:work_length]
            e = work_length
            break
        work[:e] = out[:e]
        f = e * (DIGEST // step)
        if f >= output_length or f <= e:
            break
        a, e = e, f
    return expand_sha256(bytes(work[:e]), output_length, step)


class KeyStream:
    """The derived stream with its running position (carriage)."""

    def __init__(self, key):
        self.stream = derive_key_stream(bytes(key))
        self.carriage = 0

    def xor(self, data, position=None):
        """XORs data at the carriage (or at position) and advances the carriage past it."""
        if position is not None:
            self.carriage = position % STREAM_LENGTH
        out = bytearray(data)
        for i in range(len(out)):
            out[i] ^= self.stream[(self.carriage + i) % STREAM_LENGTH]
        self.carriage = (self.carriage + len(out)) % STREAM_LENGTH
        return bytes(out)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write("usage: python3 -m krpeer.keystream KEY_HEX POSITION LENGTH\n")
        return 2
    stream = KeyStream(bytes.fromhex(argv[1]))
    sys.stdout.write(stream.xor(bytes(int(argv[3])), int(argv[2])).hex() + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
