"""The program `korvane` on a virtual X display (Xvfb), used as a new user would: nothing
listens at the manager's port, so the client shows its connection-problem screen with "Retry"
(Enter) and "Quit" (Esc). The window is given the focus as a window manager would after the
start, then a key is tapped with xdotool (press and release back to back, shorter than one
player step):
  - Escape ends the program;
  - Return retries: the manager is asked again and the screen comes back;
  - closing the window (the window manager's delete request) stops the player once.

Skipped where Xvfb is not installed; xdotool is required with it (scripts/setup installs both).

Environment (set by CTest): KR_KORVANE, the built program.
"""

import ctypes
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from client_run import output_end, poll_until, read_text, user_folders

WAIT = 20.0
CAPTURE_START = 0.5
WINDOW_TITLE = "^Korvane$"
ERROR_SCREEN = "PlayerStateError::activate"
ACTIVATED = "command: KR_PLAYER_CMD_ACTIVATE"
RESOLVE_SERVER = "PlayerStateResolveServer::activate"
STOP = "command: KR_PLAYER_CMD_STOP"


def closed_port():
    """A loopback port at which nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VirtualDisplay:
    """An Xvfb server of the test's own; its name once it accepts connections."""

    def __init__(self):
        read_end, write_end = os.pipe()
        # Xvfb picks a free display itself and names it once it accepts connections; it ends
        # with this process, however this process ends.
        self.server = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "Xvfb", "-displayfd", str(write_end),
                                        "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        self.name = ":" + number if number else None

    def close(self):
        self.server.terminate()
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait(timeout=10)


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display_name, window):
    """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display %s" % display_name)
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = xlib.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not xlib.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        xlib.XFlush(display)
    finally:
        xlib.XCloseDisplay(display)


class ErrorScreenOnXTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
        cls.xdotool_program = shutil.which("xdotool")
        if not cls.xdotool_program:
            raise AssertionError("xdotool is missing (scripts/setup installs it)")
        cls.display = VirtualDisplay()
        if not cls.display.name:
            cls.display.close()
            raise AssertionError("Xvfb did not start")

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-x11.")
        self.client = None

    def tearDown(self):
        if self.client and self.client.poll() is None:
            self.client.kill()
            self.client.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start_client(self):
        environment = dict(os.environ)
        folders = user_folders(self.folder)
        environment.update(folders)
        environment.update({
            "DISPLAY": self.display.name, "SDL_VIDEODRIVER": "x11",
            # A closed world: no session bus of whoever runs the tests, no OpenGL driver behind
            # the window surface (their libraries keep allocations the leak check reports).
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.path("no-session-bus"),
            "SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0",
            "ALSOFT_DRIVERS": "null",
        })
        environment.pop("WAYLAND_DISPLAY", None)
        self.log_path = os.path.join(folders["XDG_CONFIG_HOME"], "Korvane", "desktop.log")
        url = "korvane://?host=127.0.0.1&port=%d&token=x11-test-token&language=en" % closed_port()
        with open(self.path("client.out"), "w") as output:
            self.client = subprocess.Popen([os.environ["KR_KORVANE"], url], env=environment, stdout=output,
                                           stderr=subprocess.STDOUT)

    def log_text(self):
        return read_text(self.log_path)

    def client_output_end(self):
        return output_end(self.path("client.out"), 4000)

    def xdotool(self, *arguments):
        done = subprocess.run([self.xdotool_program] + list(arguments), env=dict(os.environ, DISPLAY=self.display.name),
                              capture_output=True, text=True, timeout=15)
        return done.returncode, done.stdout

    def window(self):
        status, found = self.xdotool("search", "--name", WINDOW_TITLE)
        return int(found.split()[0]) if status == 0 and found.split() else None

    def wait_for_the_error_screen(self, count=1):
        shown = poll_until(lambda: self.log_text().count(ERROR_SCREEN) >= count and self.window() is not None, WAIT)
        self.assertTrue(shown, "no error screen\n%s" % self.log_text()[-4000:])

    def focus(self):
        """The window takes the focus after the start, as a window manager would give it; the
        player is then activated without a click."""
        self.xdotool("windowfocus", "--sync", str(self.window()))
        self.assertTrue(poll_until(lambda: ACTIVATED in self.log_text(), WAIT),
                        "the focus gain did not activate the player\n%s" % self.log_text()[-4000:])
        # The input listener starts capturing at the step after the activation (what came before
        # is dropped); a user's first key comes later than that too.
        time.sleep(CAPTURE_START)

    def tap(self, key):
        status, _ = self.xdotool("key", key)
        self.assertEqual(status, 0)

    def assert_ends(self):
        try:
            status = self.client.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = None
        self.assertEqual(status, 0, "client output (end):\n%s\nlog (end):\n%s" % (
            self.client_output_end(), self.log_text()[-4000:]))

    def test_escape_on_the_error_screen_ends_the_program(self):
        self.start_client()
        self.wait_for_the_error_screen()
        self.focus()
        self.tap("Escape")
        self.assert_ends()

    def test_return_on_the_error_screen_retries(self):
        self.start_client()
        self.wait_for_the_error_screen()
        self.assertEqual(self.log_text().count(RESOLVE_SERVER), 1)
        self.focus()
        self.tap("Return")
        # The manager is asked again and, with nothing listening still, the screen comes back.
        self.wait_for_the_error_screen(count=2)
        self.assertEqual(self.log_text().count(RESOLVE_SERVER), 2)
        self.tap("Escape")
        self.assert_ends()

    def test_closing_the_window_stops_the_player_once(self):
        self.start_client()
        self.wait_for_the_error_screen()
        ask_window_to_close(self.display.name, self.window())
        self.assert_ends()
        self.assertEqual(self.log_text().count(STOP), 1)


if __name__ == "__main__":
    unittest.main()
