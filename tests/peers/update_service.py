#!/usr/bin/python3
"""A loopback update service for the updater's tests.

The query: POST to /update with the form body "&software=<id>&version=<v>". The version
"2147483647" asks for the newest release, any other for the installed one. The answer is the
XML document "update-config" (software, version, url, files/file with filename, checksum,
last-modified, filesize) built from a JSON manifest, or a raw text the manifest gives.

Files: GET /files/<software>/<version>/<name> serves the content of the listed file.

Manifest (JSON, read at every request so a test may change it between runs):
  {"software": "...",
   "installed": LIST, "newest": LIST}
  LIST: {"version": "5", "files": [FILE, ...]}  or  {"raw": "<text>", "status": 200}
  FILE: {"name": "dir/a.bin", "content_file": "/abs/path", "mode": MODE,
         "size": <announced size, default the content's>, "bytes_per_second": <for throttle>}
  MODE: "ok" (default), "404", "corrupt" (one byte changed), "upper" (checksum in upper case),
        "stall" (half the bytes, then silence), "oversized" (more bytes than announced, no
        Content-Length), "throttle" (bytes_per_second, in pieces)

Every request is reported on standard output as "REQUEST <method> <path> <body>" (the body of
a POST as sent). Prints "PORT <n>" first, then serves until its parent goes away or the limit.
"""

import argparse
import hashlib
import json
import os
import ssl
import sys
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, unquote, urlsplit
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from krpeer.lifetime import serve_until_parent_goes  # noqa: E402

NEWEST = "2147483647"
# White space that is part of a file name, written as character references: an XML reader may
# fold white space written as it is, never a reference.
NAME_REFERENCES = {" ": "&#32;", "\t": "&#9;", "\n": "&#10;", "\r": "&#13;"}
STALL_LIMIT_SECONDS = 30


def load(path):
    with open(path, encoding="utf-8") as manifest:
        return json.load(manifest)


def content_of(entry):
    with open(entry["content_file"], "rb") as source:
        return source.read()


def answer_xml(manifest, listing, base_url):
    software = manifest["software"]
    lines = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<update-config>",
             "<software>%s</software>" % escape(software),
             "<version>%s</version>" % escape(listing["version"]),
             "<url>%s</url>" % escape(base_url), "<files>"]
    for entry in listing["files"]:
        content = content_of(entry)
        checksum = hashlib.md5(content).hexdigest()
        if entry.get("mode") == "upper":
            checksum = checksum.upper()
        lines.append("<file><filename>%s</filename><checksum>%s</checksum>"
                     "<last-modified>17.12.2026 23:40:05</last-modified>"
                     "<filesize>%d</filesize></file>"
                     % (escape(entry["name"], NAME_REFERENCES), checksum, entry.get("size", len(content))))
    lines += ["</files>", "</update-config>"]
    return "\n".join(lines).encode()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    manifest_path = None
    scheme = "http"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _report(self, body=b""):
        print("REQUEST %s %s %s" % (self.command, self.path, body.decode("latin-1")), flush=True)

    def _answer(self, code, body, content_type="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._report(body)
        manifest = load(self.manifest_path)
        form = parse_qs(body.decode("latin-1"), keep_blank_values=True)
        version = form.get("version", [""])[0]
        listing = manifest["newest"] if version == NEWEST else manifest["installed"]
        if "raw" in listing:
            return self._answer(listing.get("status", 200), listing["raw"].encode(), "text/html")
        base_url = "%s://127.0.0.1:%d/files" % (self.scheme, self.server.server_address[1])
        return self._answer(200, answer_xml(manifest, listing, base_url), "text/xml")

    def do_GET(self):
        self._report()
        manifest = load(self.manifest_path)
        path = unquote(urlsplit(self.path).path)
        for listing in (manifest["newest"], manifest["installed"]):
            for entry in listing.get("files", []):
                # The updater asks for a name written with "\\" by its "/" form.
                name = entry["name"].replace("\\", "/")
                expected = "/files/%s/%s/%s" % (manifest["software"], listing["version"], name)
                if path == expected:
                    return self._serve(entry)
        return self._answer(404, b"not found")

    def _serve(self, entry):
        mode = entry.get("mode", "ok")
        content = content_of(entry)
        if mode == "404":
            return self._answer(404, b"not found")
        if mode == "corrupt" and content:
            content = bytes([content[0] ^ 0xFF]) + content[1:]
        if mode == "oversized":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(content + b"x" * (len(content) + 4096))
            self.close_connection = True
            return None
        self.send_response(200)
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if mode == "stall":
            self.wfile.write(content[: len(content) // 2])
            self.wfile.flush()
            deadline = time.monotonic() + STALL_LIMIT_SECONDS
            while time.monotonic() < deadline:
                time.sleep(0.1)
            return None
        if mode == "throttle":
            rate = max(1, int(entry.get("bytes_per_second", 1024)))
            piece = max(1, rate // 10)
            for start in range(0, len(content), piece):
                self.wfile.write(content[start:start + piece])
                self.wfile.flush()
                time.sleep(0.1)
            return None
        self.wfile.write(content)
        return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--cert", help="PEM certificate chain: serve HTTPS")
    parser.add_argument("--key", help="PEM private key of the certificate")
    parser.add_argument("--limit", type=float, default=120.0, help="seconds before stopping")
    args = parser.parse_args()

    Handler.manifest_path = args.manifest
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # Clients that abort a transfer on purpose (the tests' oversized and stalled files) are no error.
    server.handle_error = lambda request, address: None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        Handler.scheme = "https"
    print("PORT %d" % server.server_address[1], flush=True)
    serve_until_parent_goes(server, args.limit)


if __name__ == "__main__":
    main()
