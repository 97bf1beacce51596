"""Little-endian words and bounded socket reads."""

import socket
import struct
import time

WORD = struct.Struct("<I")

# The largest frame body a peer accepts; a longer length word is refused before reading.
MAX_FRAME_LENGTH = 1 << 20


class FrameError(Exception):
    """Bytes that cannot be a frame of the link (bad length, padding or layout)."""


class LinkClosed(Exception):
    """The other side closed the connection or the wait ran out."""


def u32(value):
    return WORD.pack(value & 0xFFFFFFFF)


def read_u32(data, offset=0):
    if offset + 4 > len(data):
        raise FrameError("word at %d beyond %d bytes" % (offset, len(data)))
    return WORD.unpack_from(data, offset)[0]


def read_exact(sock, n, timeout=10.0):
    """Reads exactly n bytes or raises LinkClosed (end of stream or time-out)."""
    deadline = time.monotonic() + timeout
    chunks = []
    missing = n
    while missing > 0:
        left = deadline - time.monotonic()
        if left <= 0:
            raise LinkClosed("timed out with %d of %d bytes read" % (n - missing, n))
        sock.settimeout(left)
        try:
            chunk = sock.recv(min(missing, 65536))
        except socket.timeout as error:
            raise LinkClosed("timed out with %d of %d bytes read" % (n - missing, n)) from error
        except OSError as error:
            raise LinkClosed(str(error)) from error
        if not chunk:
            raise LinkClosed("end of stream with %d of %d bytes read" % (n - missing, n))
        chunks.append(chunk)
        missing -= len(chunk)
    return b"".join(chunks)


def read_frame(sock, timeout=10.0, max_length=MAX_FRAME_LENGTH):
    """One [length][body] frame; returns the body."""
    length = read_u32(read_exact(sock, 4, timeout))
    if length > max_length:
        raise FrameError("frame length %d above %d" % (length, max_length))
    return read_exact(sock, length, timeout)


def frame(body):
    return u32(len(body)) + body
