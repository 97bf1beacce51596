"""The program `korvane` on a virtual X display (Xvfb), used as a new user would: nothing
listens at the manager's port, so the client shows its connection-problem screen with "Retry"
(Enter) and "Quit" (Esc). The window is given the focus as a window manager would after the
start, then a key is tapped with xdotool (press and release back to back, shorter than one
player step):
  - Escape ends the program;
  - Return retries: the manager is asked again and the screen comes back;
  - closing the window (the window manager's delete request) stops the player once;
  - the mouse moved in small steps (XTest relative motions): the GUI's cursor follows each.

What such a run needs is in x11_client.py.
"""

import ctypes
import unittest

from PIL import ImageChops

from client_run import poll_until
from x11_client import WAIT, ClientOnX, error_screen_url, x_connection, xlib

RESOLVE_SERVER = "PlayerStateResolveServer::activate"
STOP = "command: KR_PLAYER_CMD_STOP"
# The GUI's cursor moves this many pixels per pixel of mouse movement.
GUI_CURSOR_SPEED = 2
# Where the cursor is drawn at the top-left corner; the connection-problem screen is black there.
CORNER = (0, 0, 48, 48)
NUDGE_WAIT = 3.0
# Small movements that keep the cursor in the black top-left part of the screen.
NUDGES = [(9, 6), (14, 0), (0, 12), (-5, -3), (25, 17), (1, 1), (30, 20), (-12, 8)]


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def ask_window_to_close(display_name, window):
    """What a window manager sends when the user closes a window: WM_DELETE_WINDOW."""
    library = xlib()
    library.XInternAtom.restype = ctypes.c_ulong
    library.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    library.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(XEvent)]
    library.XFlush.argtypes = [ctypes.c_void_p]
    with x_connection(library, display_name) as display:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window
        event.xclient.message_type = library.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = library.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        if not library.XSendEvent(display, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        library.XFlush(display)


class ErrorScreenOnXTest(ClientOnX):
    def start_client(self):
        super().start_client(error_screen_url())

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

    def cursor_at_the_corner(self):
        """The GUI cursor's picture (its lit pixels' box) once it shows at the top-left corner."""
        found = []

        def shown():
            corner = self.screenshot().crop(CORNER)
            box = corner.getbbox()
            if box:
                found[:] = [box, corner.crop(box)]
            return bool(box)

        self.assertTrue(poll_until(shown, WAIT), "no cursor at the top-left corner")
        return found

    def assert_cursor_at(self, x, y, box, picture):
        def drawn_there():
            shown = self.screenshot().crop((x + box[0], y + box[1], x + box[2], y + box[3]))
            return ImageChops.difference(shown, picture).getbbox() is None

        self.assertTrue(poll_until(drawn_there, NUDGE_WAIT), "the GUI cursor is not at (%d, %d)" % (x, y))

    def test_the_gui_cursor_follows_every_small_mouse_movement(self):
        self.start_client()
        self.wait_for_the_error_screen()
        self.focus()
        # Far past the top-left corner: the cursor stops there, wherever it was.
        self.nudge(-3000, -3000)
        box, picture = self.cursor_at_the_corner()
        x = y = 0
        for dx, dy in NUDGES:
            self.nudge(dx, dy)
            x, y = x + dx * GUI_CURSOR_SPEED, y + dy * GUI_CURSOR_SPEED
            self.assert_cursor_at(x, y, box, picture)
        self.tap("Escape")
        self.assert_ends()


if __name__ == "__main__":
    unittest.main()
