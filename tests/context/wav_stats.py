#!/usr/bin/env python3
"""Prints what a test needs to know of a 16-bit PCM WAV file, read independently of the code
under test: "channels=<n> rate=<hz> bits=<b> frames=<n> peak=<largest absolute sample>".

Plain PCM and WAVE_FORMAT_EXTENSIBLE headers are accepted. The data chunk runs to the end of the
file when its size field is short or unset (a writer that was not closed cleanly)."""
import struct
import sys


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit("not a WAV file")
    offset = 12
    fmt = None
    samples = b""
    while offset + 8 <= len(data):
        chunk_id, size = struct.unpack_from("<4sI", data, offset)
        body = offset + 8
        if chunk_id == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", data, body)
        elif chunk_id == b"data":
            end = len(data) if size == 0 or body + size > len(data) else body + size
            samples = data[body:end]
            break
        offset = body + size + (size & 1)
    if fmt is None:
        sys.exit("no fmt chunk")
    tag, channels, rate, _, block_align, bits = fmt
    if tag not in (1, 0xFFFE) or bits != 16:
        sys.exit("not 16-bit PCM: tag %d, %d bits" % (tag, bits))
    count = len(samples) // 2
    values = struct.unpack_from("<%dh" % count, samples)
    peak = max((abs(v) for v in values), default=0)
    print("channels=%d rate=%d bits=%d frames=%d peak=%d" % (channels, rate, bits, len(samples) // block_align, peak))


if __name__ == "__main__":
    main(sys.argv[1])
