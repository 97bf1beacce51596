"""The program `korvane` plays a session against the session peer (tests/peers/session_peer.py) on
a virtual X display, and the mouse is moved as a user moves it: relative motions (XTest), in each
of the four directions in turn, each direction more than the window's width in all. Every
movement reaches the game: after each direction the sum of the mouse-move records the input
server received equals the sum of the motions sent, also where the cursor would have met the
edge of the player area or of the screen, and where a motion brought the cursor back to where it
had just been put.

What such a run needs is in x11_client.py; also KR_MAKE_TEST_MEDIA, the media maker, and
PYTHONPATH with tests/peers and the generated protocol modules (set by CTest).
"""

import os
import subprocess
import sys
import unittest

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
sys.path.insert(0, PEERS)

from client_run import LineReader, give_service_key, make_media, poll_until  # noqa: E402
from x11_client import WAIT, ClientOnX  # noqa: E402

RUNNING = "PlayerStateRunning::activate: Player entered state"
MOUSE_MOVE = "INPUT MOUSE MOVE "
# Per direction: the motions, each (dx, dy) repeated; every direction adds up to more than the
# window's width (1280). A pause after each motion gives it its own moment, as a real mouse does.
# Last, there and back within a moment, again and again: the cursor comes back to where it was
# put, and that movement counts too.
MOVEMENTS = [([(100, 0)], 15), ([(0, 110)], 13), ([(-120, 0)], 14), ([(0, -95)], 16), ([(7, 5), (-7, -5)], 8)]
PAUSE = "0.03"
RECORDS_WAIT = 5.0


class MouseInASessionOnXTest(ClientOnX):
    def setUp(self):
        super().setUp()
        self.peer = None

    def tearDown(self):
        super().tearDown()  # the client first: the peer then sees it leave
        if self.peer:
            if self.peer.poll() is None:
                self.peer.kill()
            self.peer.wait(timeout=10)
            self.peer.stdin.close()
            self.peer.stdout.close()

    def start_session(self):
        video, audio = make_media(self.folder)
        key_path = give_service_key(self.folder, self.config)
        self.peer = subprocess.Popen([sys.executable, os.path.join(PEERS, "session_peer.py"), "--private-key",
                                      key_path, "--video", video, "--audio", audio, "--deadline", "60"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.peer_lines = LineReader(self.peer.stdout)
        self.assertTrue(poll_until(lambda: any(line.startswith("PORT ") for line in self.peer_lines.update()), 10))
        port = int(next(line for line in self.peer_lines.lines if line.startswith("PORT ")).split()[1])
        self.start_client("korvane://?host=127.0.0.1&port=%d&token=local-demo-token&language=en" % port)
        running = poll_until(lambda: RUNNING in self.log_text() and "INPUT WORK tcp" in self.peer_lines.update() and
                             self.window() is not None, WAIT)
        self.assertTrue(running, "the session did not start\npeer:\n%s\nclient log (end):\n%s" % (
            "\n".join(self.peer_lines.update()[-30:]), self.log_text()[-4000:]))

    def moved(self):
        """The sum of the mouse movement in the records the input server received so far."""
        total_x = total_y = 0
        for line in self.peer_lines.update():
            if line.startswith(MOUSE_MOVE):
                dx, dy = line[len(MOUSE_MOVE):].split()[:2]
                total_x, total_y = total_x + int(dx), total_y + int(dy)
        return total_x, total_y

    def move(self, steps, count):
        command = []
        for _ in range(count):
            for dx, dy in steps:
                command += ["mousemove_relative", "--", str(dx), str(dy)]
            command += ["sleep", PAUSE]
        status, _ = self.xdotool(*command)
        self.assertEqual(status, 0)

    def test_every_mouse_movement_reaches_the_game(self):
        self.start_session()
        self.focus()
        self.assertEqual(self.moved(), (0, 0))
        sent = (0, 0)
        for steps, count in MOVEMENTS:
            self.move(steps, count)
            for dx, dy in steps:
                sent = (sent[0] + dx * count, sent[1] + dy * count)
            poll_until(lambda: self.moved() == sent, RECORDS_WAIT)
            self.assertEqual(self.moved(), sent, "after the motions %s" % (steps,))

if __name__ == "__main__":
    unittest.main()
