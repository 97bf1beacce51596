#!/usr/bin/python3
"""The game server's side of the SoundV2 audio stream, on loopback.

Written from the stream's wire format: the client asks for the stream with an 8-byte request
(token big-endian, then flags little-endian); the server answers with datagrams of a signed
32-bit sequence number and the signed 32-bit audio token (both little-endian) followed by the
payload.

Each command-line argument is one step, run in order:
  request                   wait for a request; prints "REQUEST <hex>"
  send:SEQ:TOKEN:LEN        a datagram with LEN payload bytes to the client (payload byte i is
                            (SEQ * 7 + i) mod 256)
  stranger:SEQ:TOKEN:LEN    the same from a second socket (another port)
  raw:HEX                   these bytes as one datagram
  oversize:LEN[:stranger]   a datagram of LEN bytes with a header of sequence 99, from the
                            server's socket or the second one
  pause:MS                  sleep
  count:MS                  count the requests that arrive within MS; prints "REQUESTS <n>"
Prints "PORT <n>" first and "DONE" at the end. Every wait is bounded; the peer ends by itself.
"""

import socket
import struct
import sys
import time

REQUEST_WAIT_SECONDS = 5.0


def payload(sequence, length):
    return bytes((sequence * 7 + i) % 256 for i in range(length))


def stream_datagram(sequence, token, data):
    """One SoundV2 datagram: sequence and token (signed, little-endian), then the payload."""
    return struct.pack("<ii", sequence, token) + bytes(data)


def datagram(sequence, token, length):
    return stream_datagram(sequence, token, payload(sequence, length))


def parse_request(data):
    """(token, flags) of the client's 8-byte request (token big-endian, flags little-endian),
    or None for anything else."""
    if len(data) != 8:
        return None
    return struct.unpack_from(">i", data, 0)[0], struct.unpack_from("<I", data, 4)[0]


def wait_request(sock, seconds):
    sock.settimeout(seconds)
    try:
        return sock.recvfrom(64)
    except socket.timeout:
        return None, None


def main(steps):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 0))
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("127.0.0.1", 0))
    print("PORT %d" % server.getsockname()[1], flush=True)
    client = None
    for step in steps:
        kind, _, rest = step.partition(":")
        fields = rest.split(":") if rest else []
        if kind == "request":
            data, source = wait_request(server, REQUEST_WAIT_SECONDS)
            if data is None:
                print("NO REQUEST", flush=True)
                return 1
            client = source
            print("REQUEST %s" % data.hex(), flush=True)
        elif kind in ("send", "stranger"):
            sequence, token, length = (int(f) for f in fields)
            (server if kind == "send" else stranger).sendto(datagram(sequence, token, length), client)
        elif kind == "raw":
            server.sendto(bytes.fromhex(fields[0]), client)
        elif kind == "oversize":
            sender = stranger if fields[1:] == ["stranger"] else server
            sender.sendto(datagram(99, 0, int(fields[0]) - 8), client)
        elif kind == "pause":
            time.sleep(int(fields[0]) / 1000.0)
        elif kind == "count":
            deadline = time.monotonic() + int(fields[0]) / 1000.0
            count = 0
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                data, _ = wait_request(server, left)
                if data is not None:
                    count += 1
            print("REQUESTS %d" % count, flush=True)
        else:
            print("UNKNOWN STEP %s" % step, flush=True)
            return 2
    print("DONE", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
