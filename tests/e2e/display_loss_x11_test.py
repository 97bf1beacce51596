"""The program `korvane` losing its X display (an Xvfb of each case's own): the X server ends,
the client's connection is killed (`xdotool windowkill`, as xkill does) or another client
destroys its window. Each time the client ends in order, as when its window is closed: an exit
code that is no signal's, its log written to the end with a line saying the display went away,
and during a session the close notice to the service.

Skipped where Xvfb is not installed; xdotool is required with it (scripts/setup installs both).

Environment (set by CTest): KR_KORVANE and KR_MAKE_TEST_MEDIA, the built programs; PYTHONPATH
with tests/peers and the generated protocol modules.
"""

import ctypes
import os
import subprocess
import sys
import unittest

from client_run import LineReader, VirtualDisplay, give_service_key, make_media, poll_until, stop_process
from session_e2e_test import shown_pictures
from x11_client import ERROR_SCREEN, WAIT, ClientOnX, error_screen_url, x_connection, xlib

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
DISPLAY_GONE = "The display went away"
LAST_LOG_LINE = "DesktopPlayerWindow::~DesktopPlayerWindow: Destroy window"
RUNNING = "PlayerStateRunning::activate: Player entered state"


def destroy_window(display_name, window):
    """XDestroyWindow from another client: the window goes, the client's connection stays."""
    library = xlib()
    library.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    library.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    with x_connection(library, display_name) as display:
        library.XDestroyWindow(display, window)
        library.XSync(display, 0)


class DisplayLossTest(ClientOnX):
    def setUp(self):
        super().setUp()
        # The case ends its server: one of its own, which ends with the case whatever happens.
        self.display = VirtualDisplay(self.SCREEN)
        self.addCleanup(self.display.close)
        self.assertTrue(self.display.name, "Xvfb did not start")

    def wait_for_window_and(self, line):
        reached = poll_until(lambda: line in self.log_text() and self.window() is not None, WAIT)
        self.assertTrue(reached, "%s not reached\n%s" % (line, self.log_text()[-4000:]))
        return self.window()

    def assert_ends_in_order(self):
        self.assert_ends()
        report = "log (end):\n%s" % self.log_text()[-4000:]
        self.assertIn(DISPLAY_GONE, self.log_text(), report)
        self.assertIn(LAST_LOG_LINE, self.log_text(), report)

    def lose_under_the_error_screen(self, lose):
        self.start_client(error_screen_url())
        lose(self.wait_for_window_and(ERROR_SCREEN))
        self.assert_ends_in_order()

    def test_the_x_server_ends_under_the_error_screen(self):
        self.lose_under_the_error_screen(lambda window: self.display.close())

    def test_the_connection_is_killed_under_the_error_screen(self):
        self.lose_under_the_error_screen(lambda window: self.assertEqual(self.xdotool("windowkill", str(window))[0], 0))

    def test_the_window_is_destroyed_under_the_error_screen(self):
        self.lose_under_the_error_screen(lambda window: destroy_window(self.display.name, window))

    def test_the_x_server_ends_under_a_session_and_the_close_notice_goes_out(self):
        video, audio = make_media(self.folder)
        key_path = give_service_key(self.folder, self.config)
        peer = subprocess.Popen([sys.executable, os.path.join(PEERS, "session_peer.py"), "--private-key", key_path,
                                 "--video", video, "--audio", audio, "--deadline", "50"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(peer.stdin.close)
        self.addCleanup(stop_process, peer)
        peer_lines = LineReader(peer.stdout)
        self.assertTrue(poll_until(lambda: any(line.startswith("PORT ") for line in peer_lines.update()), 10))
        port = int(next(line for line in peer_lines.lines if line.startswith("PORT ")).split()[1])
        self.start_client("korvane://?host=127.0.0.1&port=%d&token=local-demo-token&language=en" % port)
        self.wait_for_window_and(RUNNING)
        self.assertTrue(poll_until(lambda: "GC CONNECTED" in peer_lines.update() and any(
            count > 0 for count in shown_pictures(self.log_text())), WAIT),
            "no pictures; peer:\n%s" % "\n".join(peer_lines.lines[-30:]))

        self.display.close()
        self.assert_ends_in_order()
        self.assertTrue(poll_until(lambda: "GC RECV M_CLIENT_BEFORE_CLOSE" in peer_lines.update(), 10),
                        "no close notice; peer:\n%s" % "\n".join(peer_lines.lines[-30:]))


if __name__ == "__main__":
    unittest.main()
