#!/usr/bin/python3
"""Loopback stand-ins for the service's web interfaces that the client posts to.

Paths:
  POST /collect           analytics collector: takes a form-encoded event hit
  POST /statistics        statistics collector: takes one flat JSON object whose members
                          are "kr.*" names with string values
  GET|POST /api/<mode>/<path>
                          the service REST API; <mode> chooses the answer:
                            ok         {"error": {"code": 0, "message": ""}, ...}; for
                                       games/lumsel/play the query and its signature are
                                       checked first (code 401 when the signature is wrong,
                                       400 when the parameters are not the expected list)
                            code<n>    {"error": {"code": n, "message": "refused"}, ...}
                            noerror    an object without "error"
                            nocode     an "error" object without "code"
                            deep       a JSON array nested 200000 deep
                            nonjson    a text that is not JSON
                            status500  HTTP status 500
                            stall<ms>  waits ms (at most 5000) before answering as ok
                            silent     never answers: holds the connection until the client
                                       closes it (or the time limit passes)
Every request is reported on standard output as one line
  REQUEST {"method": ..., "target": ..., "path": ..., "query": ..., "content_type": ..., "accept": ..., "body": ...}
after "PORT <n>" on the first line. With --cert and --keyfile it serves HTTPS. The service
stops when its parent goes away or its time limit passes.
"""

import argparse
import hashlib
import json
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

from krpeer.lifetime import serve_until_parent_goes

PLAY_PARAMETERS = ["lang", "lumsel_uid", "union_person_id", "union_auth_token",
                   "play_configuration", "signature", "timestamp"]
PLAY_KEY = "key-7f3a"
PLAY_URL = "https://play.example/start?session=42"
MAX_BODY = 1 << 20
MAX_STALL_MS = 5000

OPTIONS = None
OUTPUT_LOCK = threading.Lock()


def report(line):
    with OUTPUT_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def flat_statistics_record(body):
    try:
        record = json.loads(body)
    except ValueError:
        return False
    return (isinstance(record, dict) and len(record) > 0
            and all(k.startswith("kr.") and isinstance(v, str) for k, v in record.items()))


def play_answer(query):
    pairs = parse_qsl(query, keep_blank_values=True, strict_parsing=False)
    if [name for name, _ in pairs] != PLAY_PARAMETERS:
        return 400, None
    values = dict(pairs)
    if len(values["timestamp"]) != 14 or not values["timestamp"].isdigit():
        return 400, None
    if OPTIONS.key is not None:
        text = ";".join([OPTIONS.partner, OPTIONS.game_id, values["lumsel_uid"], values["timestamp"], OPTIONS.key])
        if hashlib.md5(text.encode()).hexdigest() != values["signature"]:
            return 200, {"error": {"code": 401, "message": "bad signature"}}
    return 200, {"error": {"code": 0, "message": ""}, "key": PLAY_KEY, "play_url": OPTIONS.play_url}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _answer(self, code, body, content_type="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def _hold_until_client_closes(self):
        self.close_connection = True
        self.connection.settimeout(OPTIONS.limit)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    def _route(self):
        parts = urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_BODY:
            return self._answer(413, b"too large", "text/plain")
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        content_type = self.headers.get("Content-Type", "")
        report("REQUEST " + json.dumps({
            "method": self.command, "target": self.path, "path": parts.path, "query": parts.query,
            "content_type": content_type, "accept": self.headers.get("Accept", ""), "body": body}))

        segments = parts.path.strip("/").split("/")
        if parts.path == "/collect" and self.command == "POST":
            if content_type != "application/x-www-form-urlencoded":
                return self._answer(400, b"form expected", "text/plain")
            return self._answer(200, b"GIF89a", "image/gif")
        if parts.path == "/statistics" and self.command == "POST":
            if content_type != "application/json" or not flat_statistics_record(body):
                return self._answer(400, {"error": "flat kr.* record expected"})
            return self._answer(200, {})
        if len(segments) >= 2 and segments[0] == "api":
            mode, rest = segments[1], "/".join(segments[2:])
            if mode == "silent":
                return self._hold_until_client_closes()
            if mode.startswith("stall"):
                time.sleep(min(int(mode[5:] or 0), MAX_STALL_MS) / 1000.0)
                mode = "ok"
            if mode == "status500":
                return self._answer(500, {"error": {"code": 500, "message": "internal"}})
            if mode == "nonjson":
                return self._answer(200, b"<html>maintenance</html>", "text/html")
            if mode == "noerror":
                return self._answer(200, {"key": PLAY_KEY, "play_url": PLAY_URL})
            if mode == "nocode":
                return self._answer(200, {"error": {"message": "no code"}})
            if mode == "deep":
                return self._answer(200, "[" * 200000)
            if mode.startswith("code") and mode[4:].isdigit():
                return self._answer(200, {"error": {"code": int(mode[4:]), "message": "refused"},
                                          "key": PLAY_KEY, "play_url": OPTIONS.play_url})
            if mode == "ok":
                if rest == "games/lumsel/play":
                    status, answer = play_answer(parts.query)
                    return self._answer(status, answer if answer is not None else b"bad request")
                return self._answer(200, {"error": {"code": 0, "message": ""}})
        return self._answer(404, b"not found", "text/plain")

    do_GET = _route
    do_POST = _route


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--partner", default="", help="partner name of the play signature")
    parser.add_argument("--key", default=None, help="partner API key: check play signatures")
    parser.add_argument("--game-id", default="0", help="game id of the play signature")
    parser.add_argument("--play-url", default=PLAY_URL, help="the play_url of accepted play requests")
    parser.add_argument("--cert", help="server certificate (PEM): serve HTTPS")
    parser.add_argument("--keyfile", help="the certificate's private key (PEM)")
    parser.add_argument("--limit", type=float, default=120.0, help="seconds before stopping")
    OPTIONS = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if OPTIONS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(OPTIONS.cert, OPTIONS.keyfile)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    report("PORT %d" % server.server_address[1])
    serve_until_parent_goes(server, OPTIONS.limit)


if __name__ == "__main__":
    main()
