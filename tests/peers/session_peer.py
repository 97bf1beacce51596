#!/usr/bin/python3
"""The whole service side of one session on 127.0.0.1, in one process.

Plays, each on a thread of its own:
  manager          the session opening (fake_manager.py: accept, capabilities, version check,
                   authorisation, zone list), then MC_DIRECTION_PLAY to this peer's game server;
  game server      the encrypted game-server link: M_ACCEPT, M_CAPABILITIES, CS_AUTH (checked
                   against the direction), SC_AUTH_SUCCESS; the client's CS_TCP_TEST_REQUEST is
                   answered with SC_PLAY at once (no bandwidth tests), naming the media
                   endpoints below and the game controller;
  game controller  the plain link: M_ACCEPT, M_CAPABILITIES, M_TOKEN (checked), M_TOKEN_ACCEPTED;
                   then the scenario (below); M_CLIENT_BEFORE_CLOSE is answered with
                   M_CLIENT_BEFORE_CLOSE_CONFIRMATION unless --no-close-confirmation;
  video            the access units of a media-maker file (tests/tools/make_test_media) as video
                   transport version 4 over UDP (video_peer.py): cut into --packet-size packets
                   plus --redundancy recovery packets per frame, paced at the file's frame rate,
                   looping, with the client's report times echoed; resend requests are answered,
                   and after a frame the client could not decode the stream goes on from its next
                   key frame;
                   --loss PERCENT drops data packets (seeded by --seed) and --reorder PERCENT sends
                   a frame's last data packet after the others;
  audio            the ADTS frames of a media-maker file as the SoundV2 stream (audio_peer.py),
                   paced at the file's frame rate, from the client's first request on;
  input            the input server (input_peer.py): the TCP init phase, then the work phase
                   over TCP, or over UDP with --input-udp (the manager then lists UDP_INPUTS and
                   the server acknowledges every packet).
Every encrypted link (manager, game server, input) is opened with the one --private-key; the
client's settings must hold its modulus for all three.

Without a manager (--no-manager) only the three media endpoints run: the client's direct launch
    korvane --host 127.0.0.1 --port-audio A --port-video V --port-input I
            --token-audio a --token-video v --token-input i
connects to them straight away (the line "DIRECT <those arguments>" gives them ready to use).
Other programs (benchmarks of the media path) can drive the media side this way: start the
peer, read the MEDIA lines, point the client or their own receiver at the ports. The peer then
ends at --deadline, on "end" on standard input, or once the input link closes after it was up.

The manager's direction grants --game-time seconds of play when given (a time-based session).

Scenario (game controller, after its link is up):
  --time-left N        SC_LEFT_GAME_TIME with N seconds
  --set-log-level L    M_SET_LOG_LEVEL (1 fatal .. 7 high debug); forwarded records are counted
  --exit-after S       SC_EXIT_GAME S seconds after the first video frame went out
  --trial-after S      SC_TRIAL_TIME_FINISHED, then SC_TRIAL_GAME_CONTINUE, S seconds after the
                       first video frame went out
Commands on standard input, one per line, at any time: "exit" (SC_EXIT_GAME now),
"time-left N", "log-level L", "end" (end the peer).

Output, one line per event (tests read these):
  PORT <n>                                 the manager's port (first line; absent without manager)
  MEDIA AUDIO|VIDEO|INPUT <port> <token>   the media endpoints
  DIRECT <client arguments>                (--no-manager only)
  M RECV <type> <json>, M ...              the manager's lines (fake_manager.py's, prefixed)
  GS RECV <type>, GS AUTH, GS PLAY         the game-server link
  GC CONNECTED, GC RECV <type>, GC SENT <type>, GC LOGS <n>
  VIDEO CONFIG <flags>, VIDEO FRAMES <n>, VIDEO RESEND <frame> <indexes>, VIDEO FAILED <type> <frame>,
  VIDEO KEY FRAME <frame>                  (the stream jumped to a key frame), VIDEO END <counts>
  AUDIO REQUEST <token> <flags>, AUDIO PACKETS <n>
  INPUT <input_peer.py's line>             e.g. "INPUT V1 3857 0 0 0 0" for key index 0
  BYE M|GS|GC|INPUT                        the client said goodbye on that link (or closed it)
  CHECK-FAILED <reason>                    a check of what the client sent failed
  DONE ok|failed                           last line; exit status 0 for ok, 1 otherwise
Every wait is bounded: the peer ends by itself at --deadline (default 60 s) at the latest, and
once the game controller's link has closed after the session.
"""

import argparse
import os
import random
import socket
import sys
import threading
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import audio_peer  # noqa: E402
import fake_manager  # noqa: E402
import input_peer  # noqa: E402
import media_units  # noqa: E402
import video_peer  # noqa: E402
from krpeer import link as links  # noqa: E402
from krpeer.cipher import load_private_key  # noqa: E402
from krpeer.wire import FrameError, LinkClosed  # noqa: E402

import network_pb2 as net  # noqa: E402
from network import client_server_pb2 as cs  # noqa: E402
from network import server_client_pb2 as sc  # noqa: E402

T = net.MessageType
# Messages a client sends on every control link at any time; they are not reported.
QUIET = {T.Value("M_KEEP_ALIVE")}
# The longest wait of one loop turn, so that every thread sees the end of the session soon.
TURN = 0.2
type_name = fake_manager.type_name


class Session:
    """What the threads share: the output, the options, the end of the session."""

    def __init__(self, args):
        self.args = args
        self.deadline = time.monotonic() + args.deadline
        self.stop = threading.Event()
        self.failures = []
        self._lock = threading.Lock()
        self.first_video_at = None
        self.controller = None   # the game controller's link, once it is up
        self.controller_lock = threading.Lock()

    def out(self, text):
        with self._lock:
            try:
                print(text, flush=True)
            except (BrokenPipeError, ValueError):
                # Nobody reads the lines any more: the test that started the peer is gone.
                self.stop.set()

    def fail(self, reason):
        self.out("CHECK-FAILED %s" % reason)
        with self._lock:
            self.failures.append(reason)

    def left(self):
        return self.deadline - time.monotonic()

    def running(self):
        return not self.stop.is_set() and self.left() > 0

    def wait(self, seconds):
        """Sleeps up to `seconds`; False once the session ends."""
        return not self.stop.wait(max(0.0, min(seconds, self.left())))

    def end(self):
        self.stop.set()


def run_thread(session, name, target, *arguments):
    """A daemon thread whose unexpected failure becomes a failed check instead of a silent end."""
    def body():
        try:
            target(session, *arguments)
        except (LinkClosed, socket.timeout, OSError) as error:
            if session.running():
                session.out("%s CLOSED %s" % (name, error))
        except FrameError as error:
            session.fail("%s refused frame: %s" % (name, error))
        except SystemExit:
            session.fail("%s stopped on an unexpected message" % name)
        except Exception as error:  # noqa: BLE001 - reported, the test then fails on it
            session.fail("%s failed: %r" % (name, error))
    thread = threading.Thread(target=body, name=name, daemon=True)
    thread.start()
    return thread


class ControlLink:
    """Receives on one control link with turns bounded by TURN and by the session's end.
    Messages of the `counted` types are only counted (in self.counts), not reported."""

    def __init__(self, session, link, name, counted=()):
        self.session = session
        self.link = link
        self.name = name
        self.counts = {message_type: 0 for message_type in counted}

    def receive(self):
        """(type, body) of the next reported message; None when the session ended first."""
        while self.session.running():
            self.link.timeout = max(0.01, min(TURN, self.session.left()))
            try:
                message_type, body = self.link.receive()
            except LinkClosed as error:
                if "timed out with 0 of" in str(error):
                    continue
                raise
            if message_type in self.counts:
                self.counts[message_type] += 1
            elif message_type not in QUIET:
                self.session.out("%s RECV %s" % (self.name, type_name(message_type)))
                return message_type, body
        return None

    def expect(self, name):
        received = self.receive()
        if received is None:
            return None
        if received[0] != T.Value(name):
            self.session.fail("%s: expected %s, received %s" % (self.name, name, type_name(received[0])))
            return None
        return received[1]

    def open(self, first_request, request_class):
        """The server's opening of a game link: M_ACCEPT, the capabilities both ways, then the
        client's first request, parsed; None when the client sent something else."""
        self.link.send(T.Value("M_ACCEPT"))
        if self.expect("M_CAPABILITIES") is None:
            return None
        self.link.send(T.Value("M_CAPABILITIES"), net.Capabilities())
        body = self.expect(first_request)
        return None if body is None else request_class.FromString(body)

    def until_bye(self, on_message=None):
        """Reports what the client sends until M_BYE or the end of the link."""
        try:
            while True:
                received = self.receive()
                if received is None:
                    return
                if received[0] == T.Value("M_BYE"):
                    break
                if on_message:
                    on_message(*received)
        except LinkClosed:
            pass
        self.session.out("BYE %s" % self.name)


# ---- media endpoints -------------------------------------------------------------------------

class MediaEndpoints:
    """The three sockets, bound before anything is announced, so their ports can be handed out."""

    def __init__(self, session):
        a = session.args
        self.video = video_peer.Peer(a.video_token, a.deadline, out=lambda text: self._video_line(session, text))
        self.audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.audio.bind(("127.0.0.1", 0))
        self.input_listener, self.input_udp = input_peer.bind_pair()
        self.ports = {"AUDIO": self.audio.getsockname()[1], "VIDEO": self.video.sock.getsockname()[1],
                      "INPUT": self.input_listener.port}
        self.tokens = {"AUDIO": a.audio_token, "VIDEO": a.video_token, "INPUT": a.input_token}
        self.video_counts = {"acks": 0, "resends": 0, "failed": 0}
        self.key_frame_wanted = False

    def _video_line(self, session, text):
        """video_peer's lines: the configuration, resend requests and failures are reported;
        acknowledgements are only counted."""
        words = text.split()
        if words[0] == "CONFIG":
            session.out("VIDEO " + text)
        elif words[0] == "REPORT" and words[1] == "5":
            self.video_counts["acks"] += 1
        elif words[0] == "REPORT" and words[1] == "6":
            self.video_counts["resends"] += 1
            session.out("VIDEO RESEND %s" % " ".join(words[2:]))
        elif words[0] == "REPORT":
            self.video_counts["failed"] += 1
            # A frame the client could not decode breaks the pictures that refer to it: the
            # stream goes on from its next key frame, as an encoder would answer with one.
            self.key_frame_wanted = self.key_frame_wanted or words[1] == "3"
            session.out("VIDEO FAILED %s %s" % (words[1], words[2]))
        else:
            session.out("VIDEO " + text)

    def close(self):
        self.video.sock.close()
        self.audio.close()
        self.input_listener.close()
        self.input_udp.close()


def video_plan(args, frame_count, rng):
    """(drop, late) data-packet indexes of one frame: each packet lost with --loss percent, the
    last data packet sent after the others with --reorder percent."""
    drop = [i for i in range(frame_count) if rng.random() * 100 < args.loss]
    late = [frame_count - 1] if frame_count > 1 and rng.random() * 100 < args.reorder else []
    return drop, [i for i in late if i not in drop]


def is_key_unit(unit):
    """True when the Annex B access unit holds an IDR slice (NAL unit type 5)."""
    at = unit.find(b"\x00\x00\x01")
    while 0 <= at < len(unit) - 3:
        if unit[at + 3] & 0x1F == 5:
            return True
        at = unit.find(b"\x00\x00\x01", at + 3)
    return False


def run_video(session, media, units):
    a = session.args
    peer = media.video
    while peer.client is None and session.running():
        peer.serve(TURN)
    if peer.client is None:
        return
    shape = {"packet": a.packet_size, "redundancy": a.redundancy, "echo": True}
    prepared = [video_peer.Frame(dict(shape, frame=0), data=unit) for unit in units.units]
    key_units = [index for index, unit in enumerate(units.units) if is_key_unit(unit)]
    rng = random.Random(a.seed)
    period = units.period
    next_at = time.monotonic()
    sent = 0
    position = 0
    while session.running():
        if media.key_frame_wanted and key_units:
            media.key_frame_wanted = False
            position = next((k for k in key_units if k >= position), key_units[0])
            session.out("VIDEO KEY FRAME %d" % (sent + 1))
        unit = prepared[position]
        position = (position + 1) % len(prepared)
        frame_id = sent + 1
        drop, late = video_plan(a, len(unit.pieces), rng)
        peer.send_frame(dict(shape, frame=frame_id, drop=drop, late=late), frame=unit.renumbered(frame_id))
        sent += 1
        if session.first_video_at is None:
            session.first_video_at = time.monotonic()
        if sent == 1 or sent % max(1, round(1 / period)) == 0:
            session.out("VIDEO FRAMES %d" % sent)
        next_at += period
        # A peer that fell behind (a slow machine) goes on from now instead of sending a burst.
        next_at = max(next_at, time.monotonic() - period)
        while session.running() and time.monotonic() < next_at:
            peer.serve(min(next_at - time.monotonic(), session.left()))
    session.out("VIDEO END frames %d acks %d resends %d failed %d" % (
        sent, media.video_counts["acks"], media.video_counts["resends"], media.video_counts["failed"]))


def run_audio(session, media, units):
    a = session.args
    sock = media.audio
    client = None
    sequence = 0
    next_at = None
    while session.running():
        wait = TURN if next_at is None else max(0.0, next_at - time.monotonic())
        sock.settimeout(max(0.001, min(wait, session.left())))
        try:
            data, source = sock.recvfrom(64)
            request = audio_peer.parse_request(data)
            if request is None:
                session.fail("audio request of %d bytes" % len(data))
            else:
                if client is None:
                    session.out("AUDIO REQUEST %d %d" % request)
                    if request[0] != a.audio_token:
                        session.fail("audio request token %d, expected %d" % (request[0], a.audio_token))
                    next_at = time.monotonic()
                client = source
            continue
        except socket.timeout:
            pass
        if client is None or time.monotonic() < next_at:
            continue
        unit = units.units[sequence % len(units.units)]
        # Sequence numbers start at 1: the client takes a first 0 for a repeat of its reset value.
        sequence += 1
        sock.sendto(audio_peer.stream_datagram(sequence, a.audio_token, unit), client)
        if sequence == 1 or sequence % max(1, round(1 / units.period)) == 0:
            session.out("AUDIO PACKETS %d" % sequence)
        next_at = max(next_at + units.period, time.monotonic() - units.period)


def run_input(session, media, private_key):
    a = session.args
    link = media.input_listener.accept(mode=links.INPUT, timeout=max(0.1, session.left()))
    link.timeout = max(0.1, min(10.0, session.left()))
    link.receive_session_key(private_key)
    options = types.SimpleNamespace(udp=a.input_udp, error=False, ack=a.input_udp, confirm_clipboard=True,
                                    stats=False, partial_stats=False, clipboard=[], timeout=max(0.1, min(10.0, session.left())),
                                    device_wait=max(0.1, min(10.0, session.left())))
    server = input_peer.Server(options, link, media.input_udp, out=lambda text: session.out("INPUT " + text))
    if server.init_phase():
        session.out("INPUT WORK %s" % ("udp" if a.input_udp else "tcp"))
        deadline = min(session.deadline, time.monotonic() + session.left())
        if a.input_udp:
            server.work_udp(deadline)
        else:
            server.work_tcp(deadline)
    link.close()
    session.out("BYE INPUT")
    if a.no_manager:
        session.end()


# ---- control links ---------------------------------------------------------------------------

def run_manager(session, listener, private_key, game_server_port):
    a = session.args
    options = ["--private-key", a.private_key, "--server-port", str(game_server_port),
               "--name-hex", a.server_name.hex(), "--token-hex", a.session_token.hex(),
               "--user-id", str(a.user_id), "--session-id", str(a.session_id), "--connect-id", str(a.connect_id),
               "--timeout", str(max(0.1, session.left())), "--linger", str(max(0.1, session.left()))]
    options += ["--expect-auth", "token", "--token", a.token]
    options += ["--capabilities", "PING"] + (["UDP_INPUTS"] if a.input_udp else [])
    if a.game_time is not None:
        options += ["--game-time", str(a.game_time)]
    manager_args = fake_manager.build_parser().parse_args(options)
    link = listener.accept(links.ENCRYPTED, max(0.1, session.left()))
    try:
        link.timeout = max(0.1, min(10.0, session.left()))
        link.receive_session_key(private_key)
        manager = fake_manager.Manager(link, manager_args, out=lambda text: session.out("M " + text))
        try:
            manager.run()
            manager.drain()
        except fake_manager.CheckFailed:
            pass
        except LinkClosed:
            pass
        for failure in manager.failures:
            session.fail("manager: %s" % failure)
        session.out("BYE M")
    finally:
        link.close()


def run_game_server(session, listener, private_key, media, controller_port):
    a = session.args
    link = listener.accept(links.ENCRYPTED, max(0.1, session.left()))
    try:
        link.timeout = max(0.1, min(10.0, session.left()))
        link.receive_session_key(private_key)
        gs = ControlLink(session, link, "GS")
        auth = gs.open("CS_AUTH", cs.Auth)
        if auth is None:
            return
        expected = (a.session_id, a.user_id, a.server_name, a.session_token, a.connect_id)
        got = (auth.id_session, auth.id_user, auth.server_name, auth.token_session, auth.id_connect)
        if got != expected:
            session.fail("GS: CS_AUTH carries %r, the direction gave %r" % (got, expected))
            return
        session.out("GS AUTH")
        link.send(T.Value("SC_AUTH_SUCCESS"), sc.AuthSuccess())
        if gs.expect("CS_TCP_TEST_REQUEST") is None:
            return
        play = sc.Play(control_port=media.ports["INPUT"], control_token=a.input_token,
                       video_port=media.ports["VIDEO"], video_token=a.video_token,
                       audio_port=media.ports["AUDIO"], audio_token=a.audio_token,
                       log_port=controller_port, log_token=a.controller_token)
        link.send(T.Value("SC_PLAY"), play)
        session.out("GS PLAY")
        gs.until_bye()
    finally:
        link.close()


def controller_send(session, name, message=None):
    with session.controller_lock:
        if session.controller is None:
            session.out("GC NOT CONNECTED %s" % name)
            return
        try:
            session.controller.send(T.Value(name), message)
        except OSError as error:
            session.out("GC SEND FAILED %s %s" % (name, error))
            return
    session.out("GC SENT %s" % name)


def run_game_controller(session, listener):
    a = session.args
    link = listener.accept(links.PLAIN, max(0.1, session.left()))
    try:
        # Forwarded log records are counted, not reported one by one.
        gc = ControlLink(session, link, "GC", counted=[T.Value("M_LOG")])
        token = gc.open("M_TOKEN", net.Token)
        if token is None:
            return
        if token.token != a.controller_token:
            session.fail("GC: M_TOKEN %d, expected %d" % (token.token, a.controller_token))
            return
        link.send(T.Value("M_TOKEN_ACCEPTED"))
        with session.controller_lock:
            session.controller = link
        session.out("GC CONNECTED")
        if a.set_log_level is not None:
            controller_send(session, "M_SET_LOG_LEVEL", net.SetLogLevel(level=a.set_log_level))
        if a.time_left is not None:
            controller_send(session, "SC_LEFT_GAME_TIME", sc.LeftGameTime(count_seconds=a.time_left))

        def on_message(message_type, _body):
            if message_type == T.Value("M_CLIENT_BEFORE_CLOSE") and not a.no_close_confirmation:
                controller_send(session, "M_CLIENT_BEFORE_CLOSE_CONFIRMATION")

        gc.until_bye(on_message)
        session.out("GC LOGS %d" % gc.counts[T.Value("M_LOG")])
    finally:
        with session.controller_lock:
            session.controller = None
        link.close()
        session.end()


def run_after_first_frame(session, seconds, action):
    """The action, `seconds` after the first video frame went out (unless the session ends first)."""
    while session.running() and session.first_video_at is None:
        session.wait(0.05)
    if session.first_video_at is None:
        return
    if session.wait(session.first_video_at + seconds - time.monotonic()):
        action()


def send_trial_notice(session):
    """The end of the trial time, then, once the client shows it, the service's permission to go
    on playing."""
    controller_send(session, "SC_TRIAL_TIME_FINISHED",
                    sc.TrialTimeFinish(text="Trial over", hint="Go on?", btn_continue="Continue", btn_exit="Quit"))
    if session.wait(0.5):
        controller_send(session, "SC_TRIAL_GAME_CONTINUE", sc.TrialGameContinue())


def run_commands(session):
    """Commands on standard input; the thread ends at end of input (it is a daemon thread, so a
    quiet standard input does not keep the process)."""
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "exit":
            controller_send(session, "SC_EXIT_GAME")
        elif words[0] == "time-left" and len(words) == 2 and words[1].isdigit():
            controller_send(session, "SC_LEFT_GAME_TIME", sc.LeftGameTime(count_seconds=int(words[1])))
        elif words[0] == "log-level" and len(words) == 2 and words[1].isdigit():
            controller_send(session, "M_SET_LOG_LEVEL", net.SetLogLevel(level=int(words[1])))
        elif words[0] == "end":
            session.end()
            return
        else:
            session.out("UNKNOWN COMMAND %s" % line.strip())


# ---- set-up ----------------------------------------------------------------------------------

def build_parser():
    parser = argparse.ArgumentParser(description="The service side of one session on loopback.")
    parser.add_argument("--private-key", required=True, help="PEM key of the manager, game server and input links")
    parser.add_argument("--video", required=True, help="video unit file of make_test_media")
    parser.add_argument("--audio", required=True, help="audio unit file of make_test_media")
    parser.add_argument("--no-manager", action="store_true", help="only the media endpoints (direct launch)")
    parser.add_argument("--deadline", type=float, default=60.0, help="seconds after which the peer ends")
    parser.add_argument("--packet-size", type=int, default=1200, help="video data packet size")
    parser.add_argument("--redundancy", type=int, default=2, help="recovery packets per video frame")
    parser.add_argument("--loss", type=float, default=0.0, help="percent of video data packets not sent")
    parser.add_argument("--reorder", type=float, default=0.0, help="percent of frames sent out of order")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--input-udp", action="store_true", help="the input work phase over UDP")
    parser.add_argument("--exit-after", type=float, help="SC_EXIT_GAME this many seconds after the first frame")
    parser.add_argument("--trial-after", type=float,
                        help="SC_TRIAL_TIME_FINISHED and SC_TRIAL_GAME_CONTINUE this many seconds after the first frame")
    parser.add_argument("--time-left", type=int, help="SC_LEFT_GAME_TIME once the game controller is up")
    parser.add_argument("--game-time", type=int, help="the manager's direction grants this many seconds of play")
    parser.add_argument("--set-log-level", type=int, choices=range(1, 8), help="M_SET_LOG_LEVEL")
    parser.add_argument("--no-close-confirmation", action="store_true")
    parser.add_argument("--token", default="local-demo-token", help="the user's token of the launch URL")
    parser.add_argument("--audio-token", type=int, default=7101)
    parser.add_argument("--video-token", type=int, default=7202)
    parser.add_argument("--input-token", type=int, default=7303)
    parser.add_argument("--controller-token", type=int, default=7404)
    parser.add_argument("--user-id", type=int, default=41)
    parser.add_argument("--session-id", type=int, default=5000000001)
    parser.add_argument("--connect-id", type=int, default=42)
    return parser


def check_options(parser, args):
    if not 16 <= args.packet_size <= 1400 or args.packet_size % 8:
        parser.error("--packet-size must be a multiple of 8 from 16 to 1400")
    if not 0 <= args.redundancy <= 255:
        parser.error("--redundancy must be 0 to 255")
    if not 0 <= args.loss <= 100 or not 0 <= args.reorder <= 100:
        parser.error("--loss and --reorder are percentages")
    if not 0 < args.deadline <= 3600:
        parser.error("--deadline must be above 0 and at most 3600 seconds")
    args.server_name = bytes(range(0x10, 0x20))
    args.session_token = bytes(range(0xA0, 0xB0))


def main():
    parser = build_parser()
    args = parser.parse_args()
    check_options(parser, args)
    try:
        video = media_units.read_units(args.video)
        audio = media_units.read_units(args.audio)
    except (OSError, ValueError) as error:
        print("BAD MEDIA %s" % error, flush=True)
        return 2
    private_key = load_private_key(args.private_key)
    session = Session(args)
    media = MediaEndpoints(session)
    threads = []
    listeners = []
    if not args.no_manager:
        manager, game_server, controller = links.Listener(), links.Listener(), links.Listener()
        listeners = [manager, game_server, controller]
        session.out("PORT %d" % manager.port)
    for kind in ("AUDIO", "VIDEO", "INPUT"):
        session.out("MEDIA %s %d %d" % (kind, media.ports[kind], media.tokens[kind]))
    if args.no_manager:
        session.out("DIRECT --host 127.0.0.1 --port-audio %d --port-video %d --port-input %d "
                    "--token-audio %d --token-video %d --token-input %d" % (
                        media.ports["AUDIO"], media.ports["VIDEO"], media.ports["INPUT"],
                        args.audio_token, args.video_token, args.input_token))
    else:
        threads += [run_thread(session, "M", run_manager, manager, private_key, game_server.port),
                    run_thread(session, "GS", run_game_server, game_server, private_key, media, controller.port),
                    run_thread(session, "GC", run_game_controller, controller)]
    threads += [run_thread(session, "VIDEO", run_video, media, video),
                run_thread(session, "AUDIO", run_audio, media, audio),
                run_thread(session, "INPUT", run_input, media, private_key)]
    if args.exit_after is not None:
        threads.append(run_thread(session, "EXIT", run_after_first_frame, args.exit_after,
                                  lambda: controller_send(session, "SC_EXIT_GAME")))
    if args.trial_after is not None:
        threads.append(run_thread(session, "TRIAL", run_after_first_frame, args.trial_after,
                                  lambda: send_trial_notice(session)))
    threading.Thread(target=run_commands, args=(session,), name="commands", daemon=True).start()

    session.stop.wait(max(0.0, session.left()))
    session.end()
    for thread in threads:
        thread.join(timeout=2.0)
    for listener in listeners:
        listener.close()
    media.close()
    ok = not session.failures
    session.out("DONE %s" % ("ok" if ok else "failed"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
