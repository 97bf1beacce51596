#!/usr/bin/python3
"""Plays the service's web page that hands the client its launch text over the local websocket.

usage: websocket_launcher.py <port> <origin> <text> [--binary] [--silent] [--fragments=<n>]
Connects to ws://127.0.0.1:<port>/ with the given Origin header, sends the text
(or nothing with --silent) and closes. With --fragments the text goes as one
message in <n> websocket fragments of about equal size. Prints "sent",
"connected" or "refused <reason>" and exits 0, or exits 1 when no connection
could be made.
"""

import asyncio
import sys

import websockets


def fragments_of(message, count):
    size = -(-len(message) // count)
    return [message[at:at + size] for at in range(0, len(message), size)]


async def launch(port, origin, text, binary, silent, fragments):
    try:
        async with websockets.connect("ws://127.0.0.1:%d/" % port, origin=origin, subprotocols=None,
                                      open_timeout=5, close_timeout=0.3) as socket:
            if silent:
                print("connected", flush=True)
                return 0
            message = text.encode() if binary else text
            # An iterable is sent as one message, each item a fragment of it.
            await socket.send(fragments_of(message, fragments) if fragments > 1 else message)
            print("sent", flush=True)
            await asyncio.sleep(0.2)
            return 0
    except websockets.exceptions.InvalidStatusCode as refused:
        print("refused %s" % refused.status_code, flush=True)
        return 0
    except (OSError, asyncio.TimeoutError, websockets.exceptions.WebSocketException) as failure:
        print("refused %s" % type(failure).__name__, flush=True)
        return 0


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    port, origin, text = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    fragments = 1
    for option in sys.argv[4:]:
        if option.startswith("--fragments="):
            fragments = int(option.split("=", 1)[1])
    return asyncio.run(asyncio.wait_for(
        launch(port, origin, text, "--binary" in sys.argv, "--silent" in sys.argv, fragments), 20))


if __name__ == "__main__":
    sys.exit(main())
