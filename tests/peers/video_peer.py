#!/usr/bin/python3
"""The game server's video endpoint for tests: video transport version 4 over UDP on loopback.

Written from the transport's packet layout. It listens on 127.0.0.1, prints "PORT <n>", learns
the client's address from the client's first stream-configuration report (type 0), then plays a
script of steps given as JSON (--script), answering the client's resend requests (type 6) with
resent packets (type 7) all along. Every report it receives is printed as one line:
    CONFIG <flag word>                   (the first type 0 report only)
    REPORT <type> <frame id> [<detail>]  (types 2, 3, 5, 6; detail: complete flag or indexes)
It prints "DONE" after the last step and keeps answering for --linger seconds, then exits. Every
loop is bounded by --deadline.

Script steps (objects; unknown keys are refused):
  {"frame": id, "size": bytes, "packet": packet size, "redundancy": R, "toggle": 0|1,
   "idr": bool, "t0": n, "server_delay": ms, "qp": n, "echo": bool (t1 = the newest report's
   send time), "units": NAL units, "drop": [indexes], "late": [indexes sent after the rest],
   "duplicate": [indexes sent twice], "checksum": bool,
   "pause_after": [index, ms] (answers reports for ms after sending that index),
                  [index, "resends"] (answers reports after sending that index until every
                  dropped packet of the frame was asked for and resent, at most 5 s)}
  Dropped packets are not sent at first; a resend request still gets them.
  {"foreign": <a frame step>}   the frame sent from another address (127.0.0.2)
  {"other_port": <a frame step>}   the frame sent from another port of the endpoint's address
  {"sleep": ms}
  {"sequence": n}   the next packet's sequence number (a stream that starts anywhere)
  {"oversize": bytes}   one datagram of that many bytes with a valid header (longer than any packet)
  {"wait_report": type, "frame": id (optional), "timeout": ms}   waits until such a report came
"""

import argparse
import copy
import json
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import video_fec  # noqa: E402

HEADER = struct.Struct("<BBHHI")          # version, type, length, sequence, stream id
VIDEO = struct.Struct("<IHHHHBQQQHHBB")   # the 43-byte sub-header of type 1
RESEND = struct.Struct("<IH")             # the 6-byte sub-header of type 7
KEPT_FRAMES = 256                         # frames kept for resend answers

FRAME_KEYS = {"frame", "size", "packet", "redundancy", "toggle", "idr", "t0", "server_delay", "qp", "echo",
              "drop", "late", "duplicate", "checksum", "units", "pause_after"}


def frame_bytes(frame_id, size, idr, units=1):
    """An Annex-B access unit: a 4-byte start code, a NAL unit of type 5 (IDR) or 1, and a body
    that never holds two zero bytes in a row, so no start code appears inside it. With units > 1
    a further unit (00 00 01 41) begins every size / units bytes."""
    body = bytearray(b"\x00\x00\x00\x01" + (b"\x65" if idr else b"\x41"))
    i = 0
    while len(body) < size:
        body.append((frame_id * 31 + i * 7) % 255 + 1)
        i += 1
    for n in range(1, units):
        at = n * size // units
        body[at:at + 4] = b"\x00\x00\x01\x41"
    return bytes(body[:size])


class Frame:
    """One frame cut into data packets and the redundancy of its FEC groups.

    The frame's bytes are `data` when given (an encoded access unit), otherwise the synthetic
    bytes of frame_bytes for the step's size, kind and units."""

    def __init__(self, step, data=None):
        unknown = set(step) - FRAME_KEYS
        if unknown:
            raise ValueError("unknown frame keys %s" % sorted(unknown))
        self.id = step["frame"]
        self.packet = step.get("packet", 64)
        if data is None:
            data = frame_bytes(self.id, step.get("size", 300), step.get("idr", False), step.get("units", 1))
        self.data = bytes(data)
        self.redundancy = step.get("redundancy", 0)
        self.step = step
        d = (len(self.data) + self.packet - 1) // self.packet
        self.pieces = [self.data[i * self.packet:(i + 1) * self.packet] for i in range(d)]
        self.total = d + self.redundancy
        self.recovery = self._redundancy()
        self.crc = video_fec.crc16(self.data) if step.get("checksum", True) else 0

    def renumbered(self, frame_id):
        """The same packets under another frame id (the cut and the redundancy are kept)."""
        frame = copy.copy(self)
        frame.id = frame_id
        return frame

    def _redundancy(self):
        if self.redundancy == 0:
            return []
        d = len(self.pieces)
        groups = ((self.total - 1) >> 8) + 1
        padded = [p + bytes(self.packet - len(p)) for p in self.pieces]
        out = []
        first = 0
        for g in range(groups):
            k = d // groups + (1 if g < d % groups else 0)
            m = self.redundancy // groups + (1 if g < self.redundancy % groups else 0)
            if m:
                out += video_fec.encode(m, padded[first:first + k])
            first += k
        return out

    def packet_bytes(self, index, sequence, stream_id, t1, t2):
        d = len(self.pieces)
        payload = self.pieces[index] if index < d else self.recovery[index - d]
        flags = (self.step.get("toggle", 0) & 1) | ((self.step.get("qp", 0) & 0x3F) << 2)
        video = VIDEO.pack(self.id, index, self.total, self.redundancy, len(self.pieces[-1]),
                           0 if index < d else 1, self.step.get("t0", 0), t1, t2, self.crc,
                           self.step.get("server_delay", 0), flags, 0)
        header = HEADER.pack(4, 1, VIDEO.size + len(payload), sequence, stream_id)
        return header + video + payload


class Peer:
    """The endpoint's socket and report handling. `out` receives every line the peer reports
    (print by default)."""

    def __init__(self, stream_id, deadline, out=None):
        self._out = out
        self.stream_id = stream_id
        self.deadline = time.monotonic() + deadline
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.client = None
        self.sequence = 0
        self.frames = {}
        self.reports = []          # (type, frame id)
        self.last_send_time = 0    # of the newest frame report, echoed as t1
        self.last_report_at = 0.0
        self.config_seen = False
        self.resent = {}           # frame id -> the packet indexes resent

    def out(self, text):
        if self._out:
            self._out(text)
        else:
            print(text, flush=True)

    def next_sequence(self):
        s = self.sequence
        self.sequence = (self.sequence + 1) & 0xFFFF
        return s

    def send(self, datagram, sock=None):
        (sock or self.sock).sendto(datagram, self.client)

    def serve(self, seconds):
        """Receives and answers reports for the given time (bounded by the deadline)."""
        end = min(time.monotonic() + seconds, self.deadline)
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.sock], [], [], left)
            if ready:
                self.receive()

    def receive(self):
        datagram, source = self.sock.recvfrom(65536)
        if len(datagram) < HEADER.size:
            return
        version, kind, length, _seq, stream = HEADER.unpack_from(datagram)
        if version != 4 or length + HEADER.size != len(datagram) or stream != self.stream_id:
            self.out("BAD %s" % datagram[:HEADER.size].hex())
            return
        if kind == 0:
            self.client = source
            if not self.config_seen:
                self.config_seen = True
                self.out("CONFIG %d" % struct.unpack_from("<H", datagram, 10))
            return
        if self.client is None or source != self.client:
            return
        frame_id, send_time = struct.unpack_from("<IQ", datagram, 10)
        self.last_send_time = send_time
        self.last_report_at = time.monotonic()
        detail = ""
        if kind == 5:
            detail = " %d" % datagram[30]
        elif kind == 6:
            (count,) = struct.unpack_from("<H", datagram, 30)
            indexes = struct.unpack_from("<%dH" % count, datagram, 32)
            detail = " " + ",".join(str(i) for i in indexes)
            self.resend(frame_id, indexes)
        self.reports.append((kind, frame_id))
        self.out("REPORT %d %d%s" % (kind, frame_id, detail))

    def resend(self, frame_id, indexes):
        frame = self.frames.get(frame_id)
        if frame is None:
            return
        for index in indexes:
            if index >= len(frame.pieces):
                continue
            data = frame.pieces[index]
            header = HEADER.pack(4, 7, RESEND.size + len(data), self.next_sequence(), self.stream_id)
            self.send(header + RESEND.pack(frame_id, index) + data)
            self.resent.setdefault(frame_id, set()).add(index)

    def send_frame(self, step, sock=None, frame=None):
        """Sends a frame as the step says (drops, late and duplicate packets, echo); `frame` is
        the prepared frame of the step, built from it when not given."""
        frame = frame or Frame(step)
        self.frames[frame.id] = frame
        # Resend requests come for recent frames only; a looping stream must not grow without end.
        while len(self.frames) > KEPT_FRAMES:
            del self.frames[next(iter(self.frames))]
        t1, t2 = 0, 0
        if step.get("echo") and self.last_send_time:
            t1 = self.last_send_time
            t2 = int((time.monotonic() - self.last_report_at) * 1e6)
        drop = set(step.get("drop", []))
        late = [i for i in step.get("late", []) if i not in drop]
        first = self.sequence
        self.sequence = (self.sequence + frame.total) & 0xFFFF
        # Sequence numbers follow the packet index whether a packet is sent or not.
        packets = {i: frame.packet_bytes(i, (first + i) & 0xFFFF, self.stream_id, t1, t2) for i in range(frame.total)}
        pause_index, pause_ms = step.get("pause_after", [-1, 0])
        for index in range(frame.total):
            if index not in drop and index not in late:
                self.send(packets[index], sock)
                if index in step.get("duplicate", []):
                    self.send(packets[index], sock)
            if index == pause_index:
                if pause_ms == "resends":
                    self.serve_until_resent(frame.id, drop)
                else:
                    self.serve(pause_ms / 1000.0)
        for index in late:
            self.send(packets[index], sock)

    def serve_until_resent(self, frame_id, indexes, timeout_s=5.0):
        """Answers reports until every one of the indexes of the frame was resent: the rest of the
        frame then comes after the resent packets, however slowly the client asks for them."""
        end = min(time.monotonic() + timeout_s, self.deadline)
        while time.monotonic() < end and not set(indexes) <= self.resent.get(frame_id, set()):
            self.serve(0.01)

    def wait_report(self, kind, frame_id, timeout_ms):
        end = min(time.monotonic() + timeout_ms / 1000.0, self.deadline)
        while time.monotonic() < end:
            if any(k == kind and (frame_id is None or f == frame_id) for k, f in self.reports):
                return True
            self.serve(0.01)
        return False

    def run(self, script, linger):
        while self.client is None and time.monotonic() < self.deadline:
            self.serve(0.05)
        if self.client is None:
            self.out("NO CLIENT")
            return 1
        for step in script:
            self.serve(0)
            if "sleep" in step:
                self.serve(step["sleep"] / 1000.0)
            elif "sequence" in step:
                self.sequence = step["sequence"] & 0xFFFF
            elif "foreign" in step or "other_port" in step:
                address = "127.0.0.2" if "foreign" in step else "127.0.0.1"
                stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                stranger.bind((address, 0))
                self.send_frame(step.get("foreign") or step["other_port"], stranger)
                stranger.close()
            elif "oversize" in step:
                size = step["oversize"]
                self.send(HEADER.pack(4, 1, size - HEADER.size, self.next_sequence(), self.stream_id)
                          + bytes(size - HEADER.size))
            elif "wait_report" in step:
                if not self.wait_report(step["wait_report"], step.get("frame"), step.get("timeout", 5000)):
                    self.out("TIMEOUT %d" % step["wait_report"])
            elif "frame" in step:
                self.send_frame(step)
            else:
                raise ValueError("unknown step %r" % step)
        self.out("DONE")
        self.serve(linger)
        return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stream-id", type=int, required=True)
    parser.add_argument("--script", default="[]")
    parser.add_argument("--linger", type=float, default=2.0)
    parser.add_argument("--deadline", type=float, default=30.0)
    args = parser.parse_args()
    peer = Peer(args.stream_id, args.deadline)
    peer.out("PORT %d" % peer.sock.getsockname()[1])
    return peer.run(json.loads(args.script), args.linger)


if __name__ == "__main__":
    sys.exit(main())
