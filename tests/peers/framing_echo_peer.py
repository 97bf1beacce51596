#!/usr/bin/python3
"""Echo peer for the client's framing tests, on loopback.

Prints "PORT <n>" once it listens, accepts one connection and, on an encrypted or input link,
reads the two key frames with the given private key. It then answers every message in the
encrypted (or plain) control framing: a Notification comes back with "echo: " before its text
(parsed with the generated protocol modules), any other type comes back unchanged. It stops
after M_BYE, at end of stream, after --messages messages or when a wait runs out.
Exit status: 0 after a clean run, 1 after a refused frame or a failed key exchange.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer import link as links  # noqa: E402
from krpeer.cipher import load_private_key  # noqa: E402
from krpeer.wire import FrameError, LinkClosed  # noqa: E402

M_NOTIFICATION = 1
M_BYE = 20


def answer(message_type, body):
    if message_type != M_NOTIFICATION:
        return body
    import network_pb2  # generated from the schema into the build tree
    notification = network_pb2.Notification()
    notification.ParseFromString(body)
    notification.message = "echo: " + notification.message
    return notification


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=[links.PLAIN, links.ENCRYPTED, links.INPUT], default=links.ENCRYPTED)
    parser.add_argument("--private-key")
    parser.add_argument("--messages", type=int, default=100)
    parser.add_argument("--timeout", type=float, default=10.0)
    args = parser.parse_args()

    listener = links.Listener()
    print("PORT %d" % listener.port, flush=True)
    try:
        link = listener.accept(args.mode, args.timeout)
    except LinkClosed as error:
        print("no client: %s" % error, file=sys.stderr)
        return 1
    link.timeout = args.timeout
    # Replies always use the framing the client receives on this link.
    reply = links.Link(link.socket, links.PLAIN if args.mode == links.PLAIN else links.ENCRYPTED)
    try:
        if args.mode != links.PLAIN:
            reply.session = link.receive_session_key(load_private_key(args.private_key))
        for _ in range(args.messages):
            message_type, body = link.receive()
            reply.send(message_type, answer(message_type, body))
            if message_type == M_BYE:
                break
    except LinkClosed:
        pass
    except FrameError as error:
        print("refused frame: %s" % error, file=sys.stderr)
        return 1
    finally:
        link.close()
        listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
