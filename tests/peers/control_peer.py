#!/usr/bin/python3
"""Scripted service-side peer of one control or input link, on loopback.

Plays the manager, game server or game controller (or the input server) for the client's
connection tests. Prints "PORT <n>" once it listens and accepts one connection ("ACCEPTED").
On an encrypted or input link it reads the first 264 bytes as they arrive and requires them to
be the two key frames, [128][RSA block] twice, that open with the given private key to a 32-byte
key and a 16-byte IV ("KEY 264"; "KEY BAD ..." and exit status 1 otherwise). Then it prints
one line per message the client sends, "RECV <type> <body>", the body as one-line JSON for the
types it knows (M_UNSUPPORTED, M_LOG) and as hexadecimal for the others.

The script (--script, JSON) says what to send and when: a list of steps
    {"on": "open" | <message type>, "send": [{"type": N, "class": "Error",
                                              "fields": {...}}, ...],
     "reset": true}
"open" is after the key frames (encrypted and input links) or right after the accept (plain
links); a number is after each received message of that type. "class" names a message class of
network_pb2, or with a module prefix one of the network package ("server_client.Play"); omitted:
no body. "fields" is its content in the protocol library's JSON form.
"reset" closes the connection with a reset (SO_LINGER 0) after the sends, so that the client's
next read fails. "SENT <type>" is printed after each send.

Ends after M_BYE, at end of stream ("EOF <how many bytes of what was read>"), after a reset,
or when --timeout runs out ("TIMEOUT"). Exit status 0 unless the key frames or a frame were refused.
"""

import argparse
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer import framing  # noqa: E402
from krpeer import link as links  # noqa: E402
from krpeer.cipher import IV_LENGTH, KEY_LENGTH, SessionKey, load_private_key  # noqa: E402
from krpeer.wire import FrameError, LinkClosed, read_exact, read_u32  # noqa: E402

M_LOG = 8
M_UNSUPPORTED = 18
M_BYE = 20
RSA_BLOCK = 128
KEY_BYTES = 2 * (4 + RSA_BLOCK)


def say(text):
    print(text, flush=True)


def body_text(message_type, body):
    import network_pb2
    from google.protobuf import json_format
    known = {M_UNSUPPORTED: network_pb2.Unsupported, M_LOG: network_pb2.Log}
    if message_type in known:
        message = known[message_type]()
        message.ParseFromString(body)
        return json.dumps(json_format.MessageToDict(message, preserving_proto_field_name=True),
                          sort_keys=True)
    return body.hex() or "-"


def message_class(name):
    """ "Error" names a class of network_pb2, "server_client.Play" one of network.server_client_pb2."""
    import importlib
    module_name, _, class_name = name.rpartition(".")
    module = importlib.import_module("network.%s_pb2" % module_name if module_name else "network_pb2")
    return getattr(module, class_name)


def build(entry):
    from google.protobuf import json_format
    if "class" not in entry:
        return None
    message = message_class(entry["class"])()
    json_format.ParseDict(entry.get("fields", {}), message)
    return message


def read_key_frames(sock, private_key, timeout):
    """The first 264 bytes must be the two key frames; returns the session key."""
    data = read_exact(sock, KEY_BYTES, timeout)
    first = read_u32(data, 0)
    second = read_u32(data, 4 + RSA_BLOCK)
    if first != RSA_BLOCK or second != RSA_BLOCK:
        raise FrameError("lengths %d and %d where two %d-byte key frames belong" % (first, second, RSA_BLOCK))
    key = framing.open_key_frame(private_key, data[4:4 + RSA_BLOCK], KEY_LENGTH)
    iv = framing.open_key_frame(private_key, data[8 + RSA_BLOCK:], IV_LENGTH)
    return SessionKey(key, iv)


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def run(args):
    script = json.loads(args.script)
    listener = links.Listener()
    say("PORT %d" % listener.port)
    try:
        link = listener.accept(args.mode, args.timeout)
    except LinkClosed:
        say("TIMEOUT")
        return 0
    finally:
        listener.close()
    say("ACCEPTED")
    link.timeout = args.timeout
    # What the peer sends is encrypted on every link but the plain one.
    reply = links.Link(link.socket, links.PLAIN if args.mode == links.PLAIN else links.ENCRYPTED)
    if args.mode != links.PLAIN:
        try:
            reply.session = link.session = read_key_frames(link.socket, load_private_key(args.private_key),
                                                           args.timeout)
        except (FrameError, ValueError) as error:
            say("KEY BAD %s" % error)
            return 1
        say("KEY %d" % KEY_BYTES)

    def act(trigger):
        for step in script:
            if step.get("on") != trigger:
                continue
            for entry in step.get("send", []):
                reply.send(entry["type"], build(entry))
                say("SENT %d" % entry["type"])
            if step.get("reset"):
                reset(link.socket)
                say("RESET")
                return False
        return True

    if not act("open"):
        return 0
    for _ in range(args.messages):
        message_type, body = link.receive()
        say("RECV %d %s" % (message_type, body_text(message_type, body)))
        if not act(message_type):
            return 0
        if message_type == M_BYE:
            break
    link.close()
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=[links.PLAIN, links.ENCRYPTED, links.INPUT], default=links.ENCRYPTED)
    parser.add_argument("--private-key")
    parser.add_argument("--script", default="[]")
    parser.add_argument("--messages", type=int, default=1000)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()
    try:
        return run(args)
    except LinkClosed as error:
        say("TIMEOUT" if "timed out" in str(error) else "EOF %s" % error)
        return 0
    except FrameError as error:
        say("FRAME BAD %s" % error)
        return 1


if __name__ == "__main__":
    sys.exit(main())
