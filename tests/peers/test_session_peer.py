"""Self-tests of the session peer: Python clients play what the client program sends (the
manager opening, the game-server and game-controller links, the video and audio streams) and
check what the peer answers."""

import os
import queue
import random
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import media_units
import video_fec
from krpeer import link as links
from krpeer.cipher import public_key_from_modulus
from krpeer.keys import generate_key_pair
from test_fake_manager import open_session

import network_pb2 as net
from network import client_manager_pb2 as cm
from network import client_server_pb2 as cs
from network import manager_client_pb2 as mc
from network import server_client_pb2 as sc

T = net.MessageType
HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = struct.Struct("<BBHHI")
VIDEO = struct.Struct("<IHHHHBQQQHHBB")
WAIT = 10.0


class PeerRun:
    """session_peer.py as a child process, its lines read on a thread so every wait is bounded."""

    def __init__(self, test, folder, extra_args, rng_seed=3):
        rng = random.Random(rng_seed)
        # Units of differing sizes, so that a unit sent under the wrong frame id shows.
        self.video_units = [bytes([0, 0, 0, 1, 0x65 if i == 0 else 0x41]) +
                            bytes(rng.randrange(1, 256) for _ in range(300 + 900 * (i % 3))) for i in range(5)]
        self.audio_units = [bytes([0xFF, 0xF1]) + bytes([i]) * (40 + i) for i in range(4)]
        video_path = os.path.join(folder, "video.units")
        audio_path = os.path.join(folder, "audio.units")
        with open(video_path, "wb") as handle:
            handle.write(media_units.unit_file_bytes(100, 1, self.video_units))
        with open(audio_path, "wb") as handle:
            handle.write(media_units.unit_file_bytes(48000, 1024, self.audio_units))
        key_path, _, modulus = generate_key_pair(folder, "service")
        self.public_key = public_key_from_modulus(modulus)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "session_peer.py"), "--private-key", key_path, "--video", video_path,
             "--audio", audio_path, "--deadline", "20"] + extra_args,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.close)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        self.media = {}
        for _ in range(3):
            kind, port, token = self.wait_for("MEDIA ").split()[1:]
            self.media[kind] = (int(port), int(token))

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, prefix, timeout=WAIT):
        """The first line from now on that starts with prefix; fails after timeout."""
        end = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                line = None
            if line is None:
                raise AssertionError("no line %r; seen %s" % (prefix, self.seen[-20:]))
            self.seen.append(line)
            if line.startswith(prefix):
                return line

    def command(self, text):
        self.process.stdin.write(text + "\n")
        self.process.stdin.flush()

    def close(self):
        """Ends the peer of a failed test at once; after finish() it has ended already."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=10)
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass

    def finish(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.process.wait(timeout=30)
        while True:
            line = self.lines.get(timeout=5)
            if line is None:
                break
            self.seen.append(line)
        return self.process.returncode, self.seen


def receive(client, message_class=None):
    message_type, body = client.receive()
    return T.Name(message_type), (message_class.FromString(body) if message_class else None)


class VideoClient:
    """Collects v4 frames, asking for missing data packets once all of a frame's others came."""

    def __init__(self, port, stream_id):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.server = ("127.0.0.1", port)
        self.stream_id = stream_id
        self.report_sequence = 0
        self.frames = {}    # id -> {"pieces": {index: data}, "total", "redundancy", "last", "crc"}

    def report(self, kind, body):
        header = HEADER.pack(4, kind, len(body), self.report_sequence, self.stream_id)
        self.report_sequence += 1
        self.sock.sendto(header + body, self.server)

    def configure(self):
        self.report(0, struct.pack("<H", 4))

    def complete(self, frame_id):
        frame = self.frames.get(frame_id)
        return frame is not None and len(frame["pieces"]) == frame["total"] - frame["redundancy"]

    def data(self, frame_id):
        frame = self.frames[frame_id]
        return b"".join(frame["pieces"][i] for i in range(frame["total"] - frame["redundancy"]))

    def collect(self, last_frame, timeout=WAIT):
        end = time.monotonic() + timeout
        asked = set()
        while time.monotonic() < end and not all(self.complete(i) for i in range(1, last_frame + 1)):
            self.sock.settimeout(max(0.01, end - time.monotonic()))
            try:
                datagram, _ = self.sock.recvfrom(2048)
            except socket.timeout:
                break
            version, kind, length, _, stream = HEADER.unpack_from(datagram)
            assert (version, stream, length + HEADER.size) == (4, self.stream_id, len(datagram)), datagram[:10]
            if kind == 1:
                fields = VIDEO.unpack_from(datagram, HEADER.size)
                frame_id, index, total, redundancy, last, packet_kind, crc = fields[:6] + (fields[9],)
                frame = self.frames.setdefault(frame_id, {"pieces": {}, "total": total, "redundancy": redundancy,
                                                          "last": last, "crc": crc, "seen": set()})
                frame["seen"].add(index)
                if packet_kind == 0:
                    frame["pieces"][index] = datagram[HEADER.size + VIDEO.size:]
                # Once the next frame begins, what is missing of this one is asked for.
                previous = self.frames.get(frame_id - 1)
                if previous and frame_id - 1 not in asked and not self.complete(frame_id - 1):
                    asked.add(frame_id - 1)
                    missing = [i for i in range(previous["total"] - previous["redundancy"])
                               if i not in previous["pieces"]]
                    self.report(6, struct.pack("<IQdH", frame_id - 1, 0, 0.0, len(missing))
                                + struct.pack("<%dH" % len(missing), *missing))
            elif kind == 7:
                frame_id, index = struct.unpack_from("<IH", datagram, HEADER.size)
                if frame_id in self.frames:
                    self.frames[frame_id]["pieces"][index] = datagram[HEADER.size + 6:]
        return all(self.complete(i) for i in range(1, last_frame + 1))


class SessionPeerSelfTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_media_endpoints_carry_the_units(self):
        run = PeerRun(self, self.folder.name, ["--no-manager", "--loss", "25", "--redundancy", "2", "--packet-size", "256"])
        self.assertIn("--port-video %d" % run.media["VIDEO"][0], run.wait_for("DIRECT "))

        video = VideoClient(*run.media["VIDEO"])
        video.configure()
        frames = 2 * len(run.video_units) + 1
        self.assertTrue(video.collect(frames), "frames missing after the resends")
        for frame_id in range(1, frames + 1):
            unit = run.video_units[(frame_id - 1) % len(run.video_units)]
            with self.subTest(frame=frame_id):
                self.assertEqual(video.data(frame_id), unit)
                self.assertEqual(video.frames[frame_id]["crc"], video_fec.crc16(unit))
                self.assertEqual(video.frames[frame_id]["redundancy"], 2)
                data_packets = (len(unit) + 255) // 256
                self.assertEqual(video.frames[frame_id]["last"], len(unit) - 256 * (data_packets - 1))
        run.wait_for("VIDEO RESEND")
        # A frame the client could not decode: the stream goes on from its key frame (unit 0).
        video.report(3, struct.pack("<IQ", 3, 0))
        key_frame = int(run.wait_for("VIDEO KEY FRAME").split()[-1])
        self.assertTrue(video.collect(key_frame), "frames missing after the resends")
        self.assertEqual(video.data(key_frame), run.video_units[0])

        audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        audio.settimeout(WAIT)
        port, token = run.media["AUDIO"]
        audio.sendto(struct.pack(">i", token) + struct.pack("<I", 1), ("127.0.0.1", port))
        received = [audio.recvfrom(2048)[0] for _ in range(len(run.audio_units) + 1)]
        audio.close()
        for number, datagram in enumerate(received, 1):
            sequence, got_token = struct.unpack_from("<ii", datagram)
            self.assertEqual((sequence, got_token), (number, token))
            self.assertEqual(datagram[8:], run.audio_units[(number - 1) % len(run.audio_units)])
        self.assertEqual(run.wait_for("AUDIO REQUEST"), "AUDIO REQUEST %d 1" % token)

        run.command("end")
        status, lines = run.finish()
        video.sock.close()
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines[-1], "DONE ok")

    def test_control_links_from_opening_to_exit(self):
        run = PeerRun(self, self.folder.name, ["--token", "user-token", "--time-left", "90"])
        manager_port = int(run.seen[0].split()[1])

        manager = links.Link.connect(manager_port, timeout=WAIT)
        manager.send_session_key(run.public_key)
        open_session(manager)
        manager.send(T.Value("CM_AUTH_TOKEN"), cm.AuthToken(token="user-token"))
        names = [receive(manager)[0] for _ in range(2)]
        self.assertEqual(names, ["MC_AUTH_SUCCESS", "MC_ZONE_SERVER_LIST"])
        name, direction = receive(manager, mc.DirectionPlay)
        self.assertEqual((name, direction.ip), ("MC_DIRECTION_PLAY", "127.0.0.1"))

        server = links.Link.connect(direction.port, timeout=WAIT)
        server.send_session_key(run.public_key)
        self.assertEqual(receive(server)[0], "M_ACCEPT")
        manager.send(T.Value("M_BYE"))
        manager.close()
        server.send(T.Value("M_CAPABILITIES"), net.Capabilities())
        self.assertEqual(receive(server)[0], "M_CAPABILITIES")
        server.send(T.Value("CS_AUTH"), cs.Auth(id_session=direction.session_id, id_user=direction.user_id,
                                                server_name=direction.name, token_session=direction.token_session,
                                                id_connect=direction.connect_id))
        self.assertEqual(receive(server)[0], "SC_AUTH_SUCCESS")
        server.send(T.Value("CS_TCP_TEST_REQUEST"))
        name, play = receive(server, sc.Play)
        self.assertEqual(name, "SC_PLAY")
        self.assertEqual({kind: pair for kind, pair in run.media.items()},
                         {"AUDIO": (play.audio_port, play.audio_token), "VIDEO": (play.video_port, play.video_token),
                          "INPUT": (play.control_port, play.control_token)})

        controller = links.Link.connect(play.log_port, mode=links.PLAIN, timeout=WAIT)
        self.assertEqual(receive(controller)[0], "M_ACCEPT")
        server.send(T.Value("M_BYE"))
        server.close()
        controller.send(T.Value("M_CAPABILITIES"), net.Capabilities())
        self.assertEqual(receive(controller)[0], "M_CAPABILITIES")
        controller.send(T.Value("M_TOKEN"), net.Token(token=play.log_token))
        self.assertEqual(receive(controller)[0], "M_TOKEN_ACCEPTED")
        name, left = receive(controller, sc.LeftGameTime)
        self.assertEqual((name, left.count_seconds), ("SC_LEFT_GAME_TIME", 90))
        run.wait_for("GC CONNECTED")
        controller.send(T.Value("M_LOG"), net.Log(msg=b"forwarded", level=5))
        run.command("exit")
        self.assertEqual(receive(controller)[0], "SC_EXIT_GAME")
        controller.send(T.Value("M_CLIENT_BEFORE_CLOSE"))
        self.assertEqual(receive(controller)[0], "M_CLIENT_BEFORE_CLOSE_CONFIRMATION")
        controller.send(T.Value("M_BYE"))
        status, lines = run.finish()
        controller.close()
        self.assertEqual(status, 0, lines)
        for line in ["GS AUTH", "GS PLAY", "BYE M", "BYE GS", "GC SENT SC_EXIT_GAME", "GC LOGS 1", "BYE GC"]:
            self.assertIn(line, lines)
        self.assertEqual(lines[-1], "DONE ok")

    def test_wrong_game_server_authorisation_fails_the_run(self):
        run = PeerRun(self, self.folder.name, ["--token", "t"])
        manager = links.Link.connect(int(run.seen[0].split()[1]), timeout=WAIT)
        manager.send_session_key(run.public_key)
        open_session(manager)
        manager.send(T.Value("CM_AUTH_TOKEN"), cm.AuthToken(token="t"))
        for _ in range(2):
            receive(manager)
        _, direction = receive(manager, mc.DirectionPlay)
        server = links.Link.connect(direction.port, timeout=WAIT)
        server.send_session_key(run.public_key)
        receive(server)
        server.send(T.Value("M_CAPABILITIES"), net.Capabilities())
        receive(server)
        server.send(T.Value("CS_AUTH"), cs.Auth(id_session=direction.session_id + 1, id_user=direction.user_id,
                                                server_name=direction.name, token_session=direction.token_session,
                                                id_connect=direction.connect_id))
        run.wait_for("CHECK-FAILED GS: CS_AUTH")
        run.command("end")
        status, lines = run.finish()
        manager.close()
        server.close()
        self.assertEqual((status, lines[-1]), (1, "DONE failed"))


if __name__ == "__main__":
    unittest.main()
