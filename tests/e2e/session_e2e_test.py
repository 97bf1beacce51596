"""The client's end-to-end run: the program `korvane` plays one whole session against the
session peer (tests/peers/session_peer.py) on loopback, headless.

The client runs under SDL's offscreen video and OpenAL Soft's wave-file output, with its
settings, log and locks in a folder of the test; the service's key pair is made for the run and
its modulus given to the client as the manager's, game server's and input link's key. Checked:
the session reaches the running state, pictures are shown, sound is written, the running state's
key press and release reach the input server, and the game's exit (SC_EXIT_GAME) ends the
program with exit code 0 after it said goodbye on the game-controller link.

Environment (set by CTest): KR_KORVANE and KR_MAKE_TEST_MEDIA, the built programs; PYTHONPATH
with tests/peers and the generated protocol modules.
"""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
sys.path.insert(0, PEERS)

from client_run import (LineReader, give_service_key, make_media, output_end, poll_until, read_text,  # noqa: E402
                        user_folders)

# Every wait of the run; the whole test stays well under a minute.
SESSION_WAIT = 30.0
EXIT_WAIT = 15.0
KEYBOARD_PRESS, KEYBOARD_RELEASE = 3857, 3858
WAVE_HEADER = 44


def loudest_sample(path):
    """The largest magnitude among the 16-bit samples written to the wave file so far."""
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError:
        return 0
    samples = data[WAVE_HEADER:]
    samples = samples[:len(samples) & ~1]
    if not samples:
        return 0
    return max(abs(value) for value in struct.unpack("<%dh" % (len(samples) // 2), samples))


def shown_pictures(log_text):
    """The pictures shown per second, as the statistics block of the log reports them."""
    return [int(match) for match in re.findall(r"FPS \(for last 1 sec\): S:\S+ / C:\S+ / TD:\S+ / D:\S+ / U:\S+ \| (\d+)",
                                               log_text)]


class SessionEndToEndTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-e2e.")
        self.children = []

    def tearDown(self):
        for child in self.children:
            if child.poll() is None:
                child.kill()
                child.wait(timeout=10)
            for stream in (child.stdin, child.stdout):
                if stream:
                    stream.close()
        subprocess.run(["rm", "-rf", self.folder], check=False)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def client_environment(self):
        """HOME, XDG folders, settings with the run's key, offscreen video and wave-file sound."""
        folders = user_folders(self.folder)
        config = os.path.join(folders["XDG_CONFIG_HOME"], "Korvane")
        key_path = give_service_key(self.folder, config)
        self.wave = self.path("sound.wav")
        with open(self.path("alsoft.conf"), "w") as handle:
            handle.write("[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 48000\n"
                         "[wave]\nfile = %s\n" % self.wave)
        environment = dict(os.environ)
        environment.update(folders)
        environment.update({
            "SDL_VIDEODRIVER": "offscreen", "ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": self.path("alsoft.conf"),
            # SDL's own software renderer and window surface: an accelerated one (also behind the
            # window surface) would load Mesa's EGL and software rasteriser, which keep
            # allocations that the leak check at exit reports, from libraries unloaded by then.
            "SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0",
        })
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        self.log_path = os.path.join(config, "desktop.log")
        return key_path, environment

    def log_text(self):
        return read_text(self.log_path)

    def log_outline(self):
        """The log's state changes, warnings and errors: what a failure message needs of it."""
        return "\n".join(line for line in self.log_text().splitlines()
                         if " state" in line or line.startswith(("EE ", "WW ", "CC ", "FF ")))[-8000:]

    def client_output_end(self):
        return output_end(self.path("client.out"), 6000)

    def start(self, command, **options):
        child = subprocess.Popen(command, text=True, **options)
        self.children.append(child)
        return child

    def test_session_runs_and_the_games_exit_ends_the_program(self):
        video, audio = make_media(self.folder)
        key_path, environment = self.client_environment()
        peer = self.start([sys.executable, os.path.join(PEERS, "session_peer.py"), "--private-key", key_path,
                           "--video", video, "--audio", audio, "--deadline", "50"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        peer_lines = LineReader(peer.stdout)
        self.assertTrue(poll_until(lambda: any(line.startswith("PORT ") for line in peer_lines.update()), 10))
        port = int(next(line for line in peer_lines.lines if line.startswith("PORT ")).split()[1])
        url = "korvane://?host=127.0.0.1&port=%d&token=local-demo-token&language=en" % port
        with open(self.path("client.out"), "w") as client_output:
            client = self.start([os.environ["KR_KORVANE"], url], env=environment, stdout=client_output,
                                stderr=subprocess.STDOUT)

            def key_zero_pressed_and_released():
                # input_peer's line for a version 1 record: type, device, key index, locks, value.
                lines = peer_lines.update()
                return all(any(re.match(r"INPUT V1 %d \d+ 0 " % kind, line) for line in lines)
                           for kind in (KEYBOARD_PRESS, KEYBOARD_RELEASE))

            checks = {
                "running state": lambda: "PlayerStateRunning::activate: Player entered state" in self.log_text(),
                "pictures shown": lambda: any(count > 0 for count in shown_pictures(self.log_text())),
                "sound written": lambda: loudest_sample(self.wave) > 1000,
                "key index 0 pressed and released": key_zero_pressed_and_released,
            }
            # An error screen or an ended program ends the wait early: the session cannot recover.
            poll_until(lambda: client.poll() is not None or "PlayerStateError::activate" in self.log_text() or
                       all(check() for check in checks.values()), SESSION_WAIT, interval=0.25)
            failed = [name for name, check in checks.items() if not check()]
            self.assertFalse(failed, "not reached: %s\npeer:\n%s\nclient log, states and errors:\n%s" % (
                failed, "\n".join(peer_lines.update()[-30:]), self.log_outline()))

            peer.stdin.write("exit\n")
            peer.stdin.flush()
            try:
                status = client.wait(timeout=EXIT_WAIT)
            except subprocess.TimeoutExpired:
                status = None
        self.assertEqual(status, 0, "client log, states and errors:\n%s\nclient output (end):\n%s" % (
            self.log_outline(), self.client_output_end()))
        log = self.log_text()
        self.assertIn("PLAYERMSG_EXIT_GAME received", log)
        self.assertIn("PlayerStateFinalization::activate: Player entered state [1030 - PlayerErrorExitGame]", log)
        self.assertNotIn("PlayerStateError::activate", log)

        self.assertTrue(poll_until(lambda: "BYE GC" in peer_lines.update(), 10), peer_lines.lines[-30:])
        self.assertEqual(peer.wait(timeout=15), 0, peer_lines.update()[-30:])
        self.assertIn("GC SENT SC_EXIT_GAME", peer_lines.update())
        # The game's exit is no user's close: the client says goodbye without the close notice.
        self.assertNotIn("GC RECV M_CLIENT_BEFORE_CLOSE", peer_lines.lines)
        self.assertEqual(peer_lines.lines[-1], "DONE ok")


if __name__ == "__main__":
    unittest.main()
