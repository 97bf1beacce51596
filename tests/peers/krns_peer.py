#!/usr/bin/python3
"""Test servers of the client's network tests, on loopback.

Written from the wire formats of the network-test protocol:

  bandwidth  the "KRNS" bandwidth-test server in the direction the client receives: TCP control
             link with HELLO, SETTINGS, BEGIN, the PAYLOAD stream (on the control link for TCP,
             on UDP at the same port number for UDP), END, REPORT and BYE. Every header field is
             big-endian; SETTINGS and REPORT payloads are little-endian records.
  echo1      the version 1 UDP echo server: answers start (1) and completed (3) datagrams with
             their type and index, and echoes pings (2) with its receive and send times.
  echo2      the version 2 echo server: a TCP info port takes the hello and names a UDP data
             port, pings are echoed there, and the bye's list of missing ids is answered with one
             record for each listed ping that did reach the server.

Prints "PORT <n>" once it listens, then one line per event the test may check (see each
mode). Every loop is bounded by --timeout seconds of silence; the peer ends by itself.
"""

import argparse
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer.wire import LinkClosed, read_exact  # noqa: E402

HEADER = struct.Struct(">4sHHIHHHHIIII")  # fourcc .. receive time: 36 bytes
HELLO, BYE, SETTINGS, BEGIN, PAYLOAD, END, REPORT = 1, 2, 5, 7, 8, 9, 10
KIND_NONE, KIND_TEXT, KIND_DATA = 0, 1, 2
SETTINGS_RECORD = struct.Struct("<IIIHHIIddII8s")  # 56 bytes
REPORT_RECORD = struct.Struct("<III")
CONNECTION_WORD = struct.pack(">I", 0x4B524E43)
MAX_PAYLOAD = 1 << 20


def now_pair():
    t = time.time()
    return int(t), int((t - int(t)) * 1000000)


class KrnsLink:
    """One side of a KRNS channel over a TCP socket or a UDP socket with a fixed peer."""

    def __init__(self, sock, peer=None, timeout=5.0):
        self.sock, self.peer, self.timeout, self.sequence = sock, peer, timeout, 0

    def message(self, kind_type, payload=b"", kind=KIND_NONE):
        self.sequence = (self.sequence + 1) & 0xFFFF
        sec, usec = now_pair()
        return HEADER.pack(b"KRNS", 36, 0, len(payload), self.sequence, 0, kind_type, kind, sec, usec, 0, 0) + payload

    def say(self, kind_type, payload=b"", kind=KIND_NONE):
        data = self.message(kind_type, payload, kind)
        if self.peer is None:
            self.sock.sendall(data)
        else:
            self.sock.sendto(data, self.peer)
        return len(data)

    def hear(self, expected):
        head = read_exact(self.sock, 36, self.timeout)
        fourcc, size, _, length, _, _, kind_type, _, _, _, _, _ = HEADER.unpack(head)
        if fourcc != b"KRNS" or size != 36 or length > MAX_PAYLOAD:
            raise LinkClosed("bad header")
        payload = read_exact(self.sock, length, self.timeout) if length else b""
        if kind_type != expected:
            raise LinkClosed("expected type %d, got %d" % (expected, kind_type))
        return payload


def serve_bandwidth(args, listener, udp):
    listener.settimeout(args.timeout)
    conn, _ = listener.accept()
    control = KrnsLink(conn, timeout=args.timeout)
    text = control.hear(HELLO)
    print("HELLO %s" % text.rstrip(b"\0").decode(), flush=True)
    control.say(HELLO, b"client connection accepted\0", KIND_TEXT)
    client = SETTINGS_RECORD.unpack(control.hear(SETTINGS))
    print("SETTINGS direction=%d protocol=%d" % (client[1], client[2]), flush=True)
    port = listener.getsockname()[1]
    control.say(SETTINGS, SETTINGS_RECORD.pack(2, 2, 2 if udp is None else 1, port, 0, 0, 0, args.rate,
                                               args.duration, 0, args.packet_size, bytes(8)), KIND_DATA)
    stream = control
    if udp is not None:
        udp.settimeout(args.timeout)
        word, peer = udp.recvfrom(64)
        if word != CONNECTION_WORD:
            raise LinkClosed("bad connection word")
        stream = KrnsLink(udp, peer)
    control.say(BEGIN)
    control.hear(BEGIN)
    # Paced by a fixed interval: enough for a one-second test on loopback.
    sent = sent_bytes = 0
    interval = (args.packet_size + 36) * 8.0 / (args.rate * 1024.0)
    end = time.monotonic() + args.duration
    next_send = time.monotonic()
    filler = bytes(args.packet_size)
    while time.monotonic() < end:
        sent_bytes += stream.say(PAYLOAD, filler)
        sent += 1
        next_send += interval
        delay = next_send - time.monotonic()
        if delay > 0:
            time.sleep(min(delay, 0.05))
    control.say(END)
    control.hear(END)
    packets, _, out_of_order = REPORT_RECORD.unpack(control.hear(REPORT))
    if args.report is not None:
        reported = tuple(int(v) for v in args.report.split(","))
    else:
        reported = (sent, max(0, sent - packets), out_of_order)
    control.say(REPORT, REPORT_RECORD.pack(*reported), KIND_DATA)
    control.hear(BYE)
    control.say(BYE)
    print("SENT packets=%d bytes=%d client_packets=%d" % (sent, sent_bytes, packets), flush=True)
    conn.close()


def server_times():
    sec, usec = now_pair()
    return struct.pack(">II", sec, usec)


def serve_echo1(args, udp):
    answer_from = udp
    if args.other_socket:
        answer_from = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        answer_from.bind(("127.0.0.1", 0))
    udp.settimeout(args.timeout)
    while True:
        try:
            data, peer = udp.recvfrom(2048)
        except socket.timeout:
            break
        received = server_times()
        if len(data) < 8:
            continue
        kind, index = struct.unpack_from(">II", data)
        print("ECHO1 type=%d index=%d" % (kind, index), flush=True)
        if args.silent:
            continue
        index = (index + args.index_offset) & 0xFFFFFFFF
        if kind in (1, 3):
            answer_from.sendto(struct.pack(">II", kind, index), peer)
        elif kind == 2 and len(data) >= 44:
            answer_from.sendto(struct.pack(">II", kind, index) + data[8:20] + received + server_times() + bytes(8),
                               peer)
        if kind == 3:
            break


def serve_echo2(args, listener):
    listener.settimeout(args.timeout)
    conn, _ = listener.accept()
    hello = read_exact(conn, 19, args.timeout)
    kind, count = struct.unpack_from(">BH", hello)
    print("HELLO2 type=%d count=%d" % (kind, count), flush=True)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    conn.sendall(struct.pack(">BH", 1, udp.getsockname()[1]))
    drop = {int(v) for v in args.drop.split(",") if v} if args.drop else set()
    stranger = None
    if args.stranger:
        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind(("127.0.0.1", 0))
    seen = set()
    while True:
        ready, _, _ = select.select([udp, conn], [], [], args.timeout)
        if not ready or conn in ready:
            break  # silence, or the bye has arrived
        data, peer = udp.recvfrom(2048)
        if len(data) != 35 or data[0] != 2:
            continue
        ping_id = struct.unpack_from(">H", data, 1)[0]
        seen.add(ping_id)
        if stranger is not None:
            stranger.sendto(data[:11] + bytes(24), peer)  # a well-formed echo from elsewhere
        if ping_id not in drop:
            udp.sendto(data[:11] + bytes(8) + server_times() + server_times(), peer)
    kind, missing_count = struct.unpack(">BH", read_exact(conn, 3, args.timeout))
    missing = list(struct.unpack(">%dH" % missing_count, read_exact(conn, 2 * missing_count, args.timeout)))
    print("BYE2 type=%d missing=%s" % (kind, ",".join(str(i) for i in missing)), flush=True)
    records = [i for i in missing if i in seen] + [0] * args.extra_records
    conn.sendall(struct.pack(">BH", 4, len(records)) + bytes(35 * len(records)))
    conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["bandwidth", "echo1", "echo2"])
    parser.add_argument("--protocol", choices=["tcp", "udp"], default="tcp")
    parser.add_argument("--duration", type=float, default=1.0)
    parser.add_argument("--rate", type=float, default=4000.0, help="kbit/s of 1024 bits")
    parser.add_argument("--packet-size", type=int, default=1310)
    parser.add_argument("--report", help="packets,errors,out_of_order to report instead of the real counts")
    parser.add_argument("--silent", action="store_true", help="echo1: answer nothing")
    parser.add_argument("--index-offset", type=int, default=0, help="echo1: answer for another index")
    parser.add_argument("--other-socket", action="store_true", help="echo1: answer from another port")
    parser.add_argument("--drop", help="echo2: ids whose echo is not sent (the ping is still seen)")
    parser.add_argument("--stranger", action="store_true",
                        help="echo2: another port sends an echo for every ping")
    parser.add_argument("--extra-records", type=int, default=0,
                        help="echo2: records in the bye answer beyond the listed pings")
    parser.add_argument("--timeout", type=float, default=5.0)
    args = parser.parse_args()

    if args.mode == "echo1":
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", 0))
        print("PORT %d" % udp.getsockname()[1], flush=True)
        serve_echo1(args, udp)
        return 0
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    udp = None
    if args.mode == "bandwidth" and args.protocol == "udp":
        # Bound before the port is announced, so that the client's connection word is not lost.
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("127.0.0.1", port))
    print("PORT %d" % port, flush=True)
    try:
        if args.mode == "bandwidth":
            serve_bandwidth(args, listener, udp)
        else:
            serve_echo2(args, listener)
    except (LinkClosed, OSError) as error:
        print("FAILED %s" % error, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
