#!/usr/bin/python3
"""A loopback speed-test server: the link a manager sends the client to instead of a game.

The link is encrypted like the game-server link: the client opens it with its AES key and IV
under the server's RSA key, then every frame is [E][AES([n + 4][type][protobuf][padding])].
The server drives the exchange:

  server                                client
  M_ACCEPT                              CS_SPEED_TEST (server name, token, connect id,
                                        language, ping)
  SC_AUTH_SUCCESS                       CS_TCP_TEST_REQUEST
  SC_TCP_TEST_START {port, time}        TCP bandwidth test, CS_UDP_TEST_REQUEST
  SC_UDP_TEST_START {port, time}        UDP bandwidth test, sends nothing
  SC_QUALITY_VERDICT                    shows it, closes the link

Usage: speed_test_peer.py --key-file PEM [--script full|idle|unknown|error]
                          [--tcp-port N] [--udp-port N] [--test-time S]
  full     the exchange above (the bandwidth tests go to --tcp-port / --udp-port)
  idle     M_ACCEPT, then only listens
  unknown  M_ACCEPT, then a message of type 1027 and an M_KEEP_ALIVE; listens
  error    M_ACCEPT, an M_NOTIFICATION "Server busy", then M_ERROR
  stall    M_ACCEPT; on CS_SPEED_TEST the length word of a 100-byte frame and 10 of its bytes

Prints "PORT <n>" once it listens, then for every message the client sends
  RECEIVED <type name> <message fields as JSON>
and "CLOSED <why>" when the client closes the link. Ends then, or after --limit seconds.
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer import link as links  # noqa: E402
from krpeer.cipher import load_private_key  # noqa: E402
from krpeer.wire import FrameError, LinkClosed  # noqa: E402

from google.protobuf import json_format  # noqa: E402
import network_pb2 as net  # noqa: E402
from network import client_server_pb2 as cs  # noqa: E402
from network import server_client_pb2 as sc  # noqa: E402

T = net.MessageType
BODIES = {
    T.Value("CS_SPEED_TEST"): cs.SpeedTest,
    T.Value("M_UNSUPPORTED"): net.Unsupported,
}
UNKNOWN_TYPE = 1027


def say(line):
    print(line, flush=True)


def report(message_type, body):
    fields = {}
    if message_type in BODIES:
        message = BODIES[message_type]()
        message.ParseFromString(body)
        fields = json_format.MessageToDict(message, preserving_proto_field_name=True)
    try:
        name = T.Name(message_type)
    except ValueError:
        name = str(message_type)
    say("RECEIVED %s %s" % (name, json.dumps(fields, sort_keys=True)))
    return message_type


def verdict():
    message = sc.QualityVerdict()
    message.bandwidth = 12.5
    message.percent_lost = 1.5
    message.text = "Your connection is good"
    message.mark = sc.QualityVerdict.Good
    message.hint = "Play on"
    return message


def opening(link, script):
    link.send(T.Value("M_ACCEPT"))
    if script == "unknown":
        link.send(UNKNOWN_TYPE, b"\x01\x02\x03")
        link.send(T.Value("M_KEEP_ALIVE"))
    elif script == "error":
        notice = net.Notification(notification_type=net.NOTIFY_INFORMATION, message="Server busy")
        link.send(T.Value("M_NOTIFICATION"), notice)
        error = net.Error()
        error.error_type = net.ErrorType.Value(net.ErrorType.keys()[0])
        error.error_message = "speed test refused"
        error.user_message = "Try later"
        error.title_message = "Speed test"
        link.send(T.Value("M_ERROR"), error)


def answer(link, args, message_type):
    """The full script's answer to one client message."""
    if message_type == T.Value("CS_SPEED_TEST"):
        link.send(T.Value("SC_AUTH_SUCCESS"))
    elif message_type == T.Value("CS_TCP_TEST_REQUEST"):
        link.send(T.Value("SC_TCP_TEST_START"), sc.TcpTestStart(port=args.tcp_port, time=args.test_time))
    elif message_type == T.Value("CS_UDP_TEST_REQUEST"):
        link.send(T.Value("SC_UDP_TEST_START"), sc.UdpTestStart(port=args.udp_port, time=args.test_time))
        link.send(T.Value("SC_QUALITY_VERDICT"), verdict())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key-file", required=True, help="the server's RSA private key (PEM)")
    parser.add_argument("--script", choices=["full", "idle", "unknown", "error", "stall"], default="full")
    parser.add_argument("--tcp-port", type=int, default=0)
    parser.add_argument("--udp-port", type=int, default=0)
    parser.add_argument("--test-time", type=int, default=1)
    parser.add_argument("--limit", type=float, default=60.0)
    args = parser.parse_args()

    private_key = load_private_key(args.key_file)
    listener = links.Listener()
    say("PORT %d" % listener.port)
    deadline = time.monotonic() + args.limit
    try:
        link = listener.accept(links.ENCRYPTED, timeout=args.limit)
        link.receive_session_key(private_key)
        opening(link, args.script)
        while time.monotonic() < deadline:
            link.timeout = max(0.1, deadline - time.monotonic())
            message_type = report(*link.receive())
            if args.script == "full":
                answer(link, args, message_type)
            elif args.script == "stall" and message_type == T.Value("CS_SPEED_TEST"):
                link.send_raw(b"\x64\x00\x00\x00" + bytes(10))
    except LinkClosed as closed:
        if time.monotonic() >= deadline:
            say("FAILED time limit")
            return 1
        say("CLOSED %s" % closed)
        return 0
    except (FrameError, OSError) as error:
        say("FAILED %s" % error)
        return 1
    say("FAILED time limit")
    return 1


if __name__ == "__main__":
    sys.exit(main())
