#!/usr/bin/python3
"""The game server's side of the input link, on loopback.

Written from the input link's wire formats:
  init phase (TCP)  the client's two key frames (RSA of the AES key and IV, opened with
                    --private-key), then M_ACCEPT -> M_CAPABILITIES (client) -> M_CAPABILITIES
                    (server: "UDP_INPUTS" with --udp) -> M_TOKEN -> M_TOKEN_ACCEPTED ->
                    CS_DEVICE_LIST -> M_DEVICE_LIST_ACCEPTED. The client sends input frames
                    [E+8][n][type][AES(protobuf)], the server encrypted frames.
  work phase, TCP   38-byte version 1 records ([34][type][device][data][0][time][-1]; the key
                    index at 12 XORed with the key stream at its running position) between the
                    client's input frames (clipboard, reports).
  work phase, UDP   [L][3880][zlib of a 763-byte version 2 packet] (keyboard bits at 8 XORed
                    with the key stream from the offset at 4, then the key byte of each keyboard
                    slot, newest first), and the client's input frames as datagrams.
The key stream is the one derived from the AES key (krpeer.keystream).

Prints "PORT <n>", then "CAPS <names>", "TOKEN <n>", "DEVICES <ids>" or "NO DEVICES", "WORK tcp"
or "WORK udp", and in the work phase "V1 <type> <device> <index> <locks> <value>" per record,
followed for a mouse move by "MOUSE MOVE <dx> <dy> <wheel> <accelerated dx> <accelerated dy>",
"V2 <number> <newest event id> <held keys>" per packet, "EVENT <id> <type> <device> <index>"
per event the first time it is seen, "CLIPBOARD <id> <text hex>" and "REPORT <id>" per client
message; "DONE" at the end. Every wait is bounded by --timeout / --work; the peer ends by itself.
"""

import argparse
import os
import socket
import struct
import sys
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer import framing  # noqa: E402
from krpeer import link as links  # noqa: E402
from krpeer.cipher import load_private_key  # noqa: E402
from krpeer.keystream import KeyStream  # noqa: E402
from krpeer.wire import LinkClosed, read_exact, read_u32  # noqa: E402

M_ERROR, M_ACCEPT, M_TOKEN, M_TOKEN_ACCEPTED = 2, 3, 10, 11
M_DEVICE_LIST_ACCEPTED, M_CAPABILITIES = 16, 17
CS_DEVICE_LIST = 774
SC_SEND_CLIPBOARD_DATA, SC_INPUT_STREAM_STATS, SC_INPUT_REPORT = 1034, 1049, 1061
CS_SEND_CLIPBOARD_DATA, CS_INPUT_MESSAGE_V2, CS_INPUT_REPORT = 3877, 3880, 3881
CS_MOUSE_MOVE = 3843
KEYBOARD_TYPES = (3857, 3858)
V1_SIZE, V2_SIZE = 38, 763
SLOTS, SLOT_SIZE, SLOTS_AT = 20, 30, 162


def say(text):
    print(text, flush=True)


def bind_pair():
    """A TCP listener and a UDP socket on the same port number."""
    for _ in range(50):
        listener = links.Listener()
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            udp.bind(("127.0.0.1", listener.port))
            return listener, udp
        except OSError:
            udp.close()
            listener.close()
    raise SystemExit("no port free for both TCP and UDP")


class Server:
    """The server's side of one accepted input link. `args` carries the options of the command
    line (udp, error, ack, confirm_clipboard, stats, clipboard, timeout, device_wait); `out`
    receives every reported line (say by default)."""

    def __init__(self, args, link, udp, out=say):
        self.say = out
        import network_pb2
        from network import client_server_pb2, server_client_pb2
        self.pb, self.cs, self.sc = network_pb2, client_server_pb2, server_client_pb2
        self.args = args
        self.link = link
        self.udp = udp
        self._stream = None
        self.client_udp = None
        self.seen_events = 0
        self.confirmed_clipboard = 0

    @property
    def stream(self):
        """The key stream, derived when the work phase first needs it (it takes a while)."""
        if self._stream is None:
            self._stream = KeyStream(self.link.session.key)
        return self._stream

    # ---- init phase ----
    def expect(self, wanted, seconds):
        self.link.timeout = seconds
        message_type, body = self.link.receive()
        if message_type != wanted:
            self.say("UNEXPECTED %d" % message_type)
            raise SystemExit(1)
        return body

    def init_phase(self):
        if self.args.error:
            error = self.pb.Error(error_type=1, error_message="input refused", user_message="u", title_message="t")
            self.link.send(M_ERROR, error)
            self.say("SENT M_ERROR")
            return False
        self.link.send(M_ACCEPT)
        caps = self.pb.Capabilities()
        caps.ParseFromString(self.expect(M_CAPABILITIES, self.args.timeout))
        self.say("CAPS %s" % (",".join(caps.capabilities) or "-"))
        answer = self.pb.Capabilities(capabilities=["UDP_INPUTS"] if self.args.udp else [])
        self.link.send(M_CAPABILITIES, answer)
        token = self.pb.Token()
        token.ParseFromString(self.expect(M_TOKEN, self.args.timeout))
        self.say("TOKEN %d" % token.token)
        self.link.send(M_TOKEN_ACCEPTED)
        self.link.timeout = self.args.device_wait
        try:
            message_type, body = self.link.receive()
        except (LinkClosed, socket.timeout):
            message_type = None
        if message_type != CS_DEVICE_LIST:
            self.say("NO DEVICES")
            return False
        devices = self.cs.Devices()
        devices.ParseFromString(body)
        self.say("DEVICES %s" % ",".join(str(d.id) for d in devices.device))
        self.link.send(M_DEVICE_LIST_ACCEPTED)
        return True

    # ---- work phase ----
    def send_to_client(self, message_type, message):
        frame = framing.encrypted_frame(self.link.session, message_type, message)
        if self.args.udp:
            if self.client_udp:
                self.udp.sendto(frame, self.client_udp)
        else:
            self.link.send_raw(frame)

    def send_opening(self):
        """What the server sends once the client can receive: statistics, clipboard texts."""
        if self.args.stats:
            stats = self.pb.InputStats(count_messages=1, count_events=2, lost_messages=0, lost_events=0,
                                       reordered_messages=0)
            self.send_to_client(SC_INPUT_STREAM_STATS, stats)
        if self.args.partial_stats:
            # Two of the five required fields: the body is incomplete by the schema.
            self.send_to_client(SC_INPUT_STREAM_STATS, self.pb.InputStats(count_messages=4, count_events=9))
        for entry in self.args.clipboard:
            clip_id, _, text = entry.partition(":")
            self.send_to_client(SC_SEND_CLIPBOARD_DATA,
                                self.sc.ClipboardData(id=int(clip_id), content=text.encode()))

    def report(self, last_event_id):
        self.send_to_client(SC_INPUT_REPORT, self.sc.InputReport(last_clipboard_id=self.confirmed_clipboard,
                                                                  last_event_id=last_event_id))

    def on_frame(self, message_type, body):
        if message_type == CS_SEND_CLIPBOARD_DATA:
            data = self.cs.ClipboardData()
            data.ParseFromString(body)
            self.say("CLIPBOARD %d %s" % (data.id, data.content.hex()))
            if self.args.confirm_clipboard:
                self.confirmed_clipboard = data.id
                self.report(self.seen_events)
        elif message_type == CS_INPUT_REPORT:
            report = self.cs.InputReport()
            report.ParseFromString(body)
            self.say("REPORT %d" % report.last_clipboard_id)
        else:
            self.say("RECV %d" % message_type)

    def on_record(self, record):
        size, message_type, device = struct.unpack_from("<III", record, 0)
        index, value = struct.unpack_from("<Ii", record, 12)
        locks = 0
        if message_type in KEYBOARD_TYPES:
            index = struct.unpack("<I", self.stream.xor(record[12:16]))[0]
            locks, value = record[16], 0
        elif message_type not in (3875, 3876):
            value = 0
        self.say("V1 %d %d %d %d %d" % (message_type, device, index, locks, value))
        if message_type == CS_MOUSE_MOVE:
            self.say("MOUSE MOVE %d %d %d %d %d" % struct.unpack_from("<5h", record, 12))

    def on_packet(self, data):
        length, message_type = struct.unpack_from("<II", data, 0)
        if message_type != CS_INPUT_MESSAGE_V2 or length != len(data) - 8:
            self.say("BAD DATAGRAM %d" % len(data))
            return
        packet = bytearray(zlib.decompress(data[8:]))
        if len(packet) != V2_SIZE:
            self.say("BAD PACKET %d" % len(packet))
            return
        number, offset = struct.unpack_from("<II", packet, 0)
        packet[8:38] = self.stream.xor(packet[8:38], offset)
        newest = struct.unpack_from("<I", packet, SLOTS_AT)[0]
        events = []
        for slot in range(min(newest, SLOTS)):
            at = SLOTS_AT + slot * SLOT_SIZE
            event_id, slot_type, device = struct.unpack_from("<III", packet, at)
            if slot_type in KEYBOARD_TYPES:
                packet[at + 20] = self.stream.xor(packet[at + 20:at + 21])[0]
            events.append((event_id, slot_type, device, packet[at + 20]))
        held = [k for k in range(238) if packet[8 + k // 8] & (1 << (k % 8))]
        self.say("V2 %d %d %s" % (number, newest, ",".join(map(str, held)) or "-"))
        for event_id, slot_type, device, index in sorted(events):
            if event_id > self.seen_events:
                self.say("EVENT %d %d %d %d" % (event_id, slot_type, device, index))
        self.seen_events = max(self.seen_events, newest)
        if self.args.ack:
            self.report(newest)

    def work_tcp(self, deadline):
        self.send_opening()
        while time.monotonic() < deadline:
            try:
                head = read_exact(self.link.socket, 4, max(0.01, deadline - time.monotonic()))
            except (LinkClosed, socket.timeout):
                return
            word = read_u32(head)
            if word == V1_SIZE - 4:
                self.on_record(head + read_exact(self.link.socket, V1_SIZE - 4, 2.0))
            else:
                self.on_frame(*framing.parse_input_body(self.link.session,
                                                        read_exact(self.link.socket, word, 2.0)))

    def work_udp(self, deadline):
        sent_clipboards = False
        while time.monotonic() < deadline:
            self.udp.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                data, source = self.udp.recvfrom(70000)
            except socket.timeout:
                return
            self.client_udp = source
            if not sent_clipboards:
                self.send_opening()
                sent_clipboards = True
            if len(data) >= 8 and read_u32(data, 4) == CS_INPUT_MESSAGE_V2:
                self.on_packet(data)
            elif len(data) >= 4 and read_u32(data) == len(data) - 4:
                self.on_frame(*framing.parse_input_body(self.link.session, data[4:]))
            else:
                self.say("BAD DATAGRAM %d" % len(data))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--private-key", required=True)
    parser.add_argument("--udp", action="store_true", help="list UDP_INPUTS in the server's capabilities")
    parser.add_argument("--error", action="store_true", help="refuse the link with M_ERROR")
    parser.add_argument("--ack", action="store_true", help="acknowledge every version 2 packet")
    parser.add_argument("--confirm-clipboard", action="store_true")
    parser.add_argument("--stats", action="store_true", help="send SC_INPUT_STREAM_STATS first")
    parser.add_argument("--partial-stats", action="store_true",
                        help="send SC_INPUT_STREAM_STATS with only its first two fields")
    parser.add_argument("--clipboard", action="append", default=[], help="ID:TEXT sent to the client")
    parser.add_argument("--work", type=float, default=1.0, help="seconds of the work phase")
    parser.add_argument("--device-wait", type=float, default=1.0)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    listener, udp = bind_pair()
    say("PORT %d" % listener.port)
    try:
        link = listener.accept(mode=links.INPUT, timeout=args.timeout)
        link.receive_session_key(load_private_key(args.private_key))
        server = Server(args, link, udp)
        if server.init_phase():
            say("WORK %s" % ("udp" if args.udp else "tcp"))
            deadline = time.monotonic() + args.work
            if args.udp:
                server.work_udp(deadline)
            else:
                server.work_tcp(deadline)
        else:
            time.sleep(min(args.device_wait, 1.0))
    except (LinkClosed, socket.timeout) as error:
        say("CLOSED %s" % error)
    say("DONE")
    return 0


if __name__ == "__main__":
    sys.exit(main())
