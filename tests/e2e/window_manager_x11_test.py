"""The program `korvane` under a window manager (openbox) on a virtual X display, showing its
connection-problem screen: switched to full screen with Alt+Enter, minimised and restored as a
user does through the window manager. Minimising releases the player and asks for the normal
screen mode, so the window comes back as a normal window of its normal size, with the status line
below the player area; a click takes the player again, and one Alt+Enter makes it full screen.

What such a run needs is in x11_client.py; openbox is required with Xvfb (scripts/setup installs it).
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

from client_run import poll_until, stop_process, user_folders
from x11_client import WAIT, ClientOnX, error_screen_url

SCREEN_SIZE = (1920, 1080)
DEACTIVATED = "command: KR_PLAYER_CMD_DEACTIVATE"
CLICK_ACTIVATED = "command: KR_PLAYER_CMD_MOUSEACTIVATE"
STATUS_LINE = (0xc0, 0xc0, 0xc0)
STATUS_LINE_HEIGHT = 20
# A window manager may still move things about for a moment after a change it reported.
SETTLE = 0.5


class WindowManager:
    """openbox on the display, with a configuration folder of its own; ready once it manages."""

    def __init__(self, display_name):
        self.folder = tempfile.mkdtemp(prefix="korvane-wm.")
        ready = os.path.join(self.folder, "ready")
        environment = dict(os.environ, DISPLAY=display_name, **user_folders(self.folder))
        environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.folder, "no-session-bus")
        self.process = subprocess.Popen(["openbox", "--sm-disable", "--startup", "touch " + ready], env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.ready = poll_until(lambda: os.path.exists(ready), WAIT)

    def close(self):
        stop_process(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


class FullScreenUnderAWindowManagerTest(ClientOnX):
    SCREEN = "%dx%d" % SCREEN_SIZE

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            if not shutil.which("openbox"):
                raise AssertionError("openbox is missing (scripts/setup installs it)")
            cls.window_manager = WindowManager(cls.display.name)
            if not cls.window_manager.ready:
                cls.window_manager.close()
                raise AssertionError("openbox did not start")
        except BaseException:
            super().tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        try:
            cls.window_manager.close()
        finally:
            super().tearDownClass()

    def alt_enter(self):
        # Held down as a person holds them, longer than a player step.
        status, _ = self.xdotool("keydown", "alt", "sleep", "0.1", "keydown", "Return", "sleep", "0.2",
                                 "keyup", "Return", "sleep", "0.1", "keyup", "alt")
        self.assertEqual(status, 0)

    def size(self):
        return self.geometry()[2:]

    def assert_size_becomes(self, size, what):
        self.assertTrue(poll_until(lambda: self.size() == size, WAIT), "not %s: %s" % (what, self.size()))
        time.sleep(SETTLE)
        self.assertEqual(self.size(), size, what)

    def test_a_window_minimised_in_full_screen_comes_back_in_the_clients_mode(self):
        self.start_client(error_screen_url())
        self.wait_for_the_error_screen()
        self.focus()
        normal = self.size()
        self.assertNotEqual(normal, SCREEN_SIZE)

        self.alt_enter()
        self.assert_size_becomes(SCREEN_SIZE, "full screen")
        released = self.log_text().count(DEACTIVATED)
        self.xdotool("windowminimize", "--sync", str(self.window()))
        self.assertTrue(poll_until(lambda: self.log_text().count(DEACTIVATED) > released, WAIT),
                        "minimising did not release the player")
        self.xdotool("windowactivate", "--sync", str(self.window()))
        self.assert_size_becomes(normal, "a normal window of the normal size")

        picture = self.screenshot()
        width, height = picture.size
        self.assertEqual(picture.getpixel((width - 5, height - STATUS_LINE_HEIGHT // 2)), STATUS_LINE,
                         "no status line at the bottom")
        self.assertNotEqual(picture.getpixel((width - 5, height - STATUS_LINE_HEIGHT - 10)), STATUS_LINE,
                            "the status line is not below the player area")

        # Minimising released the player: a click into the picture takes it again, as after any release.
        x, y, width, height = self.geometry()
        self.xdotool("mousemove", "--sync", str(x + width // 2), str(y + height // 3), "click", "1")
        self.assertTrue(poll_until(lambda: CLICK_ACTIVATED in self.log_text(), WAIT), "the click did not activate")
        self.alt_enter()
        self.assert_size_becomes(SCREEN_SIZE, "full screen again")
        self.tap("Escape")
        self.assert_ends()


if __name__ == "__main__":
    unittest.main()
