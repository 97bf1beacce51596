#!/usr/bin/python3
"""A loopback HTTP or HTTPS service for the REST client's tests.

Paths:
  /status/<code>     answers <code> with the body "status <code>"
  /bytes/<n>         answers 200 with exactly n bytes ("a" repeated)
  /stall/<ms>        waits ms milliseconds, then answers 200 "late"
  /echo              answers 200 with a JSON object describing the request
                     (method, path, query, headers, body length)
Anything else answers 404.

Prints "PORT <n>" on its first line once it listens, then serves until its
parent goes away or the time limit passes.
"""

import argparse
import json
import ssl
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

from krpeer.lifetime import serve_until_parent_goes


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _answer(self, code, body, content_type="text/plain"):
        self.send_response(code)
        if code in (301, 302):
            self.send_header("Location", "/status/200")
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and code not in (204, 304):
            self.wfile.write(body)

    def _route(self):
        parts = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        segments = parts.path.strip("/").split("/")
        if segments[0] == "status" and len(segments) == 2:
            code = int(segments[1])
            return self._answer(code, b"" if code == 204 else ("status %d" % code).encode())
        if segments[0] == "bytes" and len(segments) == 2:
            return self._answer(200, b"a" * int(segments[1]))
        if segments[0] == "stall" and len(segments) == 2:
            time.sleep(int(segments[1]) / 1000.0)
            return self._answer(200, b"late")
        if segments[0] == "echo":
            report = {
                "method": self.command,
                "path": parts.path,
                "query": parts.query,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body_length": len(body),
            }
            return self._answer(200, json.dumps(report).encode(), "application/json")
        return self._answer(404, b"not found")

    do_GET = _route
    do_POST = _route


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", help="PEM certificate chain: serve HTTPS")
    parser.add_argument("--key", help="PEM private key of the certificate")
    parser.add_argument("--limit", type=float, default=120.0, help="seconds before stopping")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)

    serve_until_parent_goes(server, args.limit)


if __name__ == "__main__":
    main()
