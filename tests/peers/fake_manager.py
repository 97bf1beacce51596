#!/usr/bin/python3
"""Fake manager for the client's manager-link tests, on loopback.

Prints "PORT <n>" once it listens and accepts one client. It reads the two key frames with the
given private key, then plays the manager's side of the session opening:

  manager -> M_ACCEPT            client -> M_CAPABILITIES
  manager -> M_CAPABILITIES      client -> CM_SET_LANGUAGE, CM_SYSTEM_INFO, CM_VIDEO_SETTINGS,
                                           CM_VALIDATE_VERSION (in this order)
  manager -> MC_VALIDATE_VERSION_RESPONSE
                                 client -> the authorisation of its mode (or nothing)
  manager -> MC_AUTH_SUCCESS, an empty MC_ZONE_SERVER_LIST, MC_LOADING_PROFILES notices, the
             messages given with --send, MC_DIRECTION_PLAY or MC_DIRECTION_SPEED_TEST

With --error the manager answers the version check and then sends M_ERROR instead of going on.
Afterwards it records what the client still sends until M_BYE, end of stream or --linger
seconds without a message.

Every message received is printed as "RECV <type name> <JSON of the body>". A check that fails
prints "CHECK-FAILED <reason>". The last line is "END ok" or "END failed".
Exit status: 0 when every check passed, 1 otherwise.
"""

import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from krpeer import link as links  # noqa: E402
from krpeer.cipher import load_private_key  # noqa: E402
from krpeer.wire import FrameError, LinkClosed  # noqa: E402

from google.protobuf import json_format  # noqa: E402
import network_pb2 as net  # noqa: E402
from network import client_manager_pb2 as cm  # noqa: E402
from network import manager_client_pb2 as mc  # noqa: E402

T = net.MessageType

# Body classes of what a client sends to the manager; types missing here have no body.
BODIES = {
    T.Value("M_CAPABILITIES"): net.Capabilities,
    T.Value("M_UNSUPPORTED"): net.Unsupported,
    T.Value("M_NOTIFICATION"): net.Notification,
    T.Value("CM_SET_LANGUAGE"): cm.SetLanguage,
    T.Value("CM_SYSTEM_INFO"): net.SystemInfo,
    T.Value("CM_VIDEO_SETTINGS"): net.VideoSettings,
    T.Value("CM_VALIDATE_VERSION"): cm.ValidateVersion,
    T.Value("CM_AUTH"): cm.Auth,
    T.Value("CM_AUTH_TOKEN"): cm.AuthToken,
    T.Value("CM_AUTH_TOKEN_LUMSEL"): cm.AuthTokenLumsel,
    T.Value("CM_ZONE_SERVER_PINGS"): cm.ZoneServerPings,
    T.Value("CM_ZONE_SERVER_PINGS_V2"): cm.ZoneServerPingsV2,
}

# Body classes of what the manager may send with --send.
MANAGER_BODIES = {
    T.Value("M_NOTIFICATION"): net.Notification,
    T.Value("M_ERROR"): net.Error,
    T.Value("MC_AUTH_FAILED"): mc.AuthFailed,
    T.Value("MC_ALL_BUSY"): mc.AllBusy,
    T.Value("MC_SERVER_LOADING"): mc.ServerLoading,
    T.Value("MC_SERVER_LOAD_COMPLETE"): mc.ServerLoadComplete,
    T.Value("MC_IN_SERVER_QUEUE"): mc.InServerQueue,
    T.Value("MC_SUBSCRIPTION_PART_OF_DAY_EXPIRED"): mc.SubscriptionPartOfDayEnd,
}

OPENING = ["CM_SET_LANGUAGE", "CM_SYSTEM_INFO", "CM_VIDEO_SETTINGS", "CM_VALIDATE_VERSION"]
AUTH_TYPES = {"CM_AUTH", "CM_AUTH_TOKEN", "CM_AUTH_TOKEN_LUMSEL"}
EXPECTED_AUTH = {"password": "CM_AUTH", "token": "CM_AUTH_TOKEN", "partner": "CM_AUTH_TOKEN_LUMSEL", "none": None}
# Messages the client may send at any time; they never count in the sequence checks.
BACKGROUND = {"M_KEEP_ALIVE"}


class CheckFailed(Exception):
    pass


def type_name(message_type):
    try:
        return T.Name(message_type)
    except ValueError:
        return str(message_type)


def print_line(text):
    print(text, flush=True)


class Manager:
    """The manager's side of one accepted, keyed link. `args` are the options of build_parser;
    `out` receives every reported line (printed by default)."""

    def __init__(self, link, args, out=print_line):
        self.link = link
        self.args = args
        self.out = out
        self.failures = []

    def check(self, condition, reason):
        if not condition:
            self.out("CHECK-FAILED %s" % reason)
            self.failures.append(reason)
        return condition

    def receive(self, timeout=None):
        """(type name, parsed body or None) of the next message that is not background noise."""
        while True:
            saved = self.link.timeout
            if timeout is not None:
                self.link.timeout = timeout
            try:
                message_type, body = self.link.receive()
            finally:
                self.link.timeout = saved
            name = type_name(message_type)
            message = None
            if message_type in BODIES:
                message = BODIES[message_type]()
                message.ParseFromString(body)
                text = json_format.MessageToJson(message, indent=None, preserving_proto_field_name=True)
            else:
                text = "{}" if not body else '{"raw_bytes": %d}' % len(body)
            self.out("RECV %s %s" % (name, text))
            if name not in BACKGROUND:
                return name, message

    def expect(self, expected):
        name, message = self.receive()
        if not self.check(name == expected, "expected %s, received %s" % (expected, name)):
            raise CheckFailed(name)
        return message

    def run(self):
        a = self.args
        self.link.send(T.Value("M_ACCEPT"))
        self.expect("M_CAPABILITIES")
        self.link.send(T.Value("M_CAPABILITIES"), net.Capabilities(capabilities=a.capabilities))
        received = {}
        for name in OPENING:
            received[name] = self.expect(name)

        client_version = received["CM_VALIDATE_VERSION"].version
        answer = mc.ValidateVersionResponse(
            version=a.server_version if a.server_version is not None else client_version,
            is_critical=a.critical)
        for field in ("url_update", "url_website", "url_select_payment"):
            if getattr(a, field) is not None:
                setattr(answer, field, getattr(a, field))
        if a.language is not None:
            answer.language = a.language
        self.link.send(T.Value("MC_VALIDATE_VERSION_RESPONSE"), answer)

        if a.error is not None:
            self.link.send(T.Value("M_ERROR"), net.Error(error_type=a.error, error_message="fake manager error",
                                                         user_message="update the client", title_message="Update"))
            return
        self.check_authorisation()

        self.link.send(T.Value("MC_AUTH_SUCCESS"))
        self.link.send(T.Value("MC_ZONE_SERVER_LIST"), mc.ZoneServerList())
        for progress in a.loading_profiles.split(",") if a.loading_profiles else []:
            notice = mc.LoadingProfiles(header="Profiles", message="loading")
            if progress != "none":
                notice.progress = int(progress)
            self.link.send(T.Value("MC_LOADING_PROFILES"), notice)
        for item in a.send:
            self.send_extra(item)
        self.send_direction()

    def send_extra(self, item):
        """TYPE or TYPE=JSON: a message by type name or number, its body from JSON."""
        name, _, body = item.partition("=")
        message_type = int(name) if name.isdigit() else T.Value(name)
        message = None
        if message_type in MANAGER_BODIES:
            message = json_format.Parse(body or "{}", MANAGER_BODIES[message_type]())
        elif body:
            message = bytes.fromhex(body)
        self.link.send(message_type, message)

    def check_authorisation(self):
        a = self.args
        expected = EXPECTED_AUTH[a.expect_auth]
        if expected is None:
            # Nothing may follow the version answer; the client keeps stepping meanwhile.
            try:
                name, _ = self.receive(timeout=a.quiet_wait)
            except LinkClosed:
                return
            self.check(name not in AUTH_TYPES, "no authorisation expected, received %s" % name)
            return
        message = self.expect(expected)
        if expected == "CM_AUTH":
            digest = hashlib.sha1((a.password + a.salt).encode("utf-8")).hexdigest()
            self.check(message.login == a.login, "login %r" % message.login)
            self.check(message.password == digest, "password is not the salted SHA-1 digest")
            self.check(message.HasField("game_id") and message.game_id == a.game_id, "game_id %d" % message.game_id)
            self.check(not message.HasField("game_configuration_group"), "game_configuration_group present")
        elif expected == "CM_AUTH_TOKEN":
            self.check(message.token == a.token, "token differs")
        else:
            self.check(message.token == a.token, "token differs")
            self.check(message.game_center_game_id == a.partner_game_id, "game_center_game_id differs")
            self.check(message.remote_params_gc == a.partner_params, "remote_params_gc differs")

    def send_direction(self):
        a = self.args
        name = bytes.fromhex(a.name_hex)
        token = bytes.fromhex(a.token_hex)
        if a.direction == "play":
            direction = mc.DirectionPlay(user_id=a.user_id, token_session=token, port=a.server_port, name=name,
                                         ip=a.server_ip, session_id=a.session_id, connect_id=a.connect_id)
            if a.game_time is not None:
                direction.is_time_based = True
                direction.game_time_in_seconds = a.game_time
            self.link.send(T.Value("MC_DIRECTION_PLAY"), direction)
        elif a.direction == "speed-test":
            direction = mc.DirectionSpeedTest(user_id=a.user_id, token_session=token, port=a.server_port, name=name,
                                              ip=a.server_ip, connect_id=a.connect_id, ping=a.ping)
            self.link.send(T.Value("MC_DIRECTION_SPEED_TEST"), direction)

    def drain(self):
        """Records what the client still sends, until it says goodbye or goes quiet."""
        for _ in range(1000):
            try:
                name, _ = self.receive(timeout=self.args.linger)
            except LinkClosed:
                return
            if name == "M_BYE":
                return


def build_parser():
    """The options of the manager's side; other peers build their managers from them too."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--private-key", required=True)
    parser.add_argument("--timeout", type=float, default=10.0)
    parser.add_argument("--linger", type=float, default=5.0)
    parser.add_argument("--quiet-wait", type=float, default=0.5)
    parser.add_argument("--capabilities", nargs="*", default=["PING"])
    parser.add_argument("--server-version", type=int)
    parser.add_argument("--critical", action="store_true")
    parser.add_argument("--url-update")
    parser.add_argument("--url-website")
    parser.add_argument("--url-select-payment")
    parser.add_argument("--language", type=int)
    parser.add_argument("--error", type=int)
    parser.add_argument("--expect-auth", choices=sorted(EXPECTED_AUTH), default="none")
    parser.add_argument("--login", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--salt", default="")
    parser.add_argument("--token", default="")
    parser.add_argument("--game-id", type=int, default=0)
    parser.add_argument("--partner-game-id", default="")
    parser.add_argument("--partner-params", default="")
    parser.add_argument("--loading-profiles", default="")
    parser.add_argument("--send", action="append", default=[],
                        help="TYPE[=JSON body] sent before the direction; repeatable")
    parser.add_argument("--direction", choices=["play", "speed-test", "none"], default="play")
    parser.add_argument("--name-hex", default="")
    parser.add_argument("--token-hex", default="")
    parser.add_argument("--server-ip", default="127.0.0.1")
    parser.add_argument("--server-port", type=int, default=1)
    parser.add_argument("--user-id", type=int, default=0)
    parser.add_argument("--session-id", type=int, default=0)
    parser.add_argument("--connect-id", type=int, default=0)
    parser.add_argument("--ping", type=int, default=0)
    parser.add_argument("--game-time", type=int, help="the play time the direction grants (time-based session)")
    return parser


def main():
    args = build_parser().parse_args()

    listener = links.Listener()
    print("PORT %d" % listener.port, flush=True)
    manager = None
    link = None
    try:
        link = listener.accept(links.ENCRYPTED, args.timeout)
        link.timeout = args.timeout
        link.receive_session_key(load_private_key(args.private_key))
        manager = Manager(link, args)
        manager.run()
        manager.drain()
    except CheckFailed:
        pass
    except LinkClosed as error:
        print("CHECK-FAILED link closed: %s" % error, flush=True)
        if manager:
            manager.failures.append(str(error))
        else:
            manager = Manager(None, args)
            manager.failures.append(str(error))
    except FrameError as error:
        print("CHECK-FAILED refused frame: %s" % error, flush=True)
        manager = manager or Manager(None, args)
        manager.failures.append(str(error))
    finally:
        if link:
            link.close()
        listener.close()
    ok = manager is not None and not manager.failures
    print("END %s" % ("ok" if ok else "failed"), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
