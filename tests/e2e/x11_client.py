"""The program `korvane` on a virtual X display (Xvfb) of the test's own, driven as a user would
with xdotool: what the tests on a real display share. Skipped where Xvfb is not installed;
xdotool is required with it (scripts/setup installs both).

Environment (set by CTest): KR_KORVANE, the built program.
"""

import contextlib
import ctypes
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from PIL import ImageGrab

from client_run import VirtualDisplay, output_end, poll_until, read_text, user_folders

WAIT = 20.0
CAPTURE_START = 0.5
WINDOW_TITLE = "^Korvane$"
ERROR_SCREEN = "PlayerStateError::activate"
ACTIVATED = "command: KR_PLAYER_CMD_ACTIVATE"


def xlib():
    """libX11 with the prototypes of the calls the tests make."""
    library = ctypes.CDLL("libX11.so.6")
    library.XOpenDisplay.restype = ctypes.c_void_p
    library.XOpenDisplay.argtypes = [ctypes.c_char_p]
    library.XCloseDisplay.argtypes = [ctypes.c_void_p]
    library.XDefaultRootWindow.restype = ctypes.c_ulong
    library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    library.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
    return library


@contextlib.contextmanager
def x_connection(library, display_name):
    display = library.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display %s" % display_name)
    try:
        yield display
    finally:
        library.XCloseDisplay(display)


def window_origin(display_name, window):
    """Where the window's client area starts on the screen (a window manager's frame around it
    included in the count)."""
    library = xlib()
    with x_connection(library, display_name) as display:
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        if not library.XTranslateCoordinates(display, window, library.XDefaultRootWindow(display), 0, 0,
                                             ctypes.byref(x), ctypes.byref(y), ctypes.byref(child)):
            raise RuntimeError("the window is not on the screen")
        return x.value, y.value


def closed_port():
    """A loopback port at which nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def error_screen_url():
    """A launch URL whose manager does not answer: the client shows its connection-problem screen."""
    return "korvane://?host=127.0.0.1&port=%d&token=x11-test-token&language=en" % closed_port()


class ClientOnX(unittest.TestCase):
    SCREEN = "1280x800"

    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb"):
            raise unittest.SkipTest("Xvfb is not installed")
        cls.xdotool_program = shutil.which("xdotool")
        if not cls.xdotool_program:
            raise AssertionError("xdotool is missing (scripts/setup installs it)")
        cls.display = VirtualDisplay(cls.SCREEN)
        if not cls.display.name:
            cls.display.close()
            raise AssertionError("Xvfb did not start")

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-x11.")
        self.folders = user_folders(self.folder)
        self.config = os.path.join(self.folders["XDG_CONFIG_HOME"], "Korvane")
        self.log_path = os.path.join(self.config, "desktop.log")
        self.client = None

    def tearDown(self):
        if self.client and self.client.poll() is None:
            self.client.kill()
            self.client.wait(timeout=10)
        shutil.rmtree(self.folder, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.folder, *parts)

    def start_client(self, url):
        environment = dict(os.environ)
        environment.update(self.folders)
        environment.update({
            "DISPLAY": self.display.name, "SDL_VIDEODRIVER": "x11",
            # A closed world: no session bus of whoever runs the tests, no OpenGL driver behind
            # the window surface (their libraries keep allocations the leak check reports).
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + self.path("no-session-bus"),
            "SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0",
            "ALSOFT_DRIVERS": "null",
        })
        environment.pop("WAYLAND_DISPLAY", None)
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

    def geometry(self):
        """The window's client area on the screen: (x, y, width, height)."""
        window = self.window()
        _, shell = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in shell.split())
        # xdotool's position counts a window manager's frame twice.
        return window_origin(self.display.name, window) + (int(values["WIDTH"]), int(values["HEIGHT"]))

    def screenshot(self):
        """What the window's client area shows now (an RGB picture)."""
        x, y, width, height = self.geometry()
        return ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.display.name).convert("RGB")

    def wait_for_the_error_screen(self, count=1):
        shown = poll_until(lambda: self.log_text().count(ERROR_SCREEN) >= count and self.window() is not None, WAIT)
        self.assertTrue(shown, "no error screen\n%s" % self.log_text()[-4000:])

    def focus(self):
        """The window takes the focus after the start, as a window manager would give it; the
        player is then activated without a click."""
        self.xdotool("windowfocus", "--sync", str(self.window()))
        self.wait_for_activation()

    def wait_for_activation(self, count=1):
        self.assertTrue(poll_until(lambda: self.log_text().count(ACTIVATED) >= count, WAIT),
                        "the player was not activated\n%s" % self.log_text()[-4000:])
        # The input listener starts capturing at the step after the activation (what came before
        # is dropped); a user's first key comes later than that too.
        time.sleep(CAPTURE_START)

    def tap(self, key):
        status, _ = self.xdotool("key", key)
        self.assertEqual(status, 0)

    def nudge(self, dx, dy):
        """One relative movement of the mouse, as a mouse reports it (XTest)."""
        status, _ = self.xdotool("mousemove_relative", "--", str(dx), str(dy))
        self.assertEqual(status, 0)

    def assert_ends(self):
        try:
            status = self.client.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            status = None
        self.assertEqual(status, 0, "client output (end):\n%s\nlog (end):\n%s" % (
            self.client_output_end(), self.log_text()[-4000:]))
