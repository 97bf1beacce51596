"""Unit files of the media maker (tests/tools/make_test_media): encoded media for the peers.

    8 bytes "KRUNITS1", u32 rate, u32 scale (units per second = rate / scale), then per unit
    u32 length and that many bytes; all integers little-endian.

A video unit is one Annex B access unit, an audio unit one ADTS frame.
"""

import struct

MAGIC = b"KRUNITS1"
HEADER = struct.Struct("<II")
# A unit longer than this is refused: no test stream comes near it.
MAX_UNIT = 4 << 20


class UnitFile:
    def __init__(self, rate, scale, units):
        self.rate = rate
        self.scale = scale
        self.units = units

    @property
    def period(self):
        """Seconds between two units at the stream's own pace."""
        return self.scale / self.rate


def read_units(path):
    with open(path, "rb") as handle:
        data = handle.read()
    return parse_units(data)


def parse_units(data):
    if data[:len(MAGIC)] != MAGIC or len(data) < len(MAGIC) + HEADER.size:
        raise ValueError("not a unit file")
    rate, scale = HEADER.unpack_from(data, len(MAGIC))
    if rate == 0 or scale == 0:
        raise ValueError("unit rate %d/%d" % (rate, scale))
    units = []
    at = len(MAGIC) + HEADER.size
    while at < len(data):
        if at + 4 > len(data):
            raise ValueError("unit length cut off at %d" % at)
        (length,) = struct.unpack_from("<I", data, at)
        at += 4
        if length == 0 or length > MAX_UNIT or at + length > len(data):
            raise ValueError("unit of %d bytes at %d does not fit" % (length, at))
        units.append(data[at:at + length])
        at += length
    if not units:
        raise ValueError("no units")
    return UnitFile(rate, scale, units)


def unit_file_bytes(rate, scale, units):
    """The bytes of a unit file (the media maker's format), for peers' self-tests."""
    out = bytearray(MAGIC + HEADER.pack(rate, scale))
    for unit in units:
        out += struct.pack("<I", len(unit)) + bytes(unit)
    return bytes(out)
