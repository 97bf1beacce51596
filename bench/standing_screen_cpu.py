#!/usr/bin/python3
"""What a screen that stands still costs: the program `korvane` on a virtual X display (Xvfb),
nothing listening at the manager's port, so its connection-problem screen stands. Measured:
the whole process's CPU seconds per second with the window shown and with it unmapped, and how
often the window's contents change (presents per second, counted with the X DAMAGE extension)
for the standing screen and for the loader's animation while a manager that never answers is
asked; with --make-test-media, also the pictures shown per second of a 30 frames-per-second
video played by the session peer (tests/peers/session_peer.py). A benchmark, run by hand, not a
test:

    bench/standing_screen_cpu.py build/release/context/main/desktop/korvane [--seconds 10]
        [--make-test-media build/release/tests/tools/make_test_media]

The session peer reads the generated protocol modules from PYTHONPATH (<build>/python).

The renderer is SDL's choice (as a user runs it); --software-renderer takes SDL's own.
"""

import argparse
import ctypes
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
sys.path[:0] = [os.path.join(TESTS, "e2e"), os.path.join(TESTS, "peers")]

from client_run import (LineReader, VirtualDisplay, give_service_key, make_media, poll_until,  # noqa: E402
                        read_text, stop_process, user_folders)
from session_e2e_test import shown_pictures  # noqa: E402
from x11_client import closed_port  # noqa: E402

ERROR_SCREEN = "PlayerStateError::activate"
RESOLVE_SERVER = "PlayerStateResolveServer::activate"
WINDOW_TITLE = "^Korvane$"
SETTLE = 2.0
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of all the process's threads so far."""
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class DamageCounter:
    """Counts the changes of one window's contents, as a compositor would see them."""

    def __init__(self, display_name, window):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.damage = ctypes.CDLL("libXdamage.so.1")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.xlib.XPending.argtypes = [ctypes.c_void_p]
        self.xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                      ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        self.display = self.xlib.XOpenDisplay(display_name.encode())
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.display or not self.damage.XDamageQueryExtension(self.display, ctypes.byref(event_base),
                                                                     ctypes.byref(error_base)):
            raise RuntimeError("no DAMAGE extension on %s" % display_name)
        self.notify = event_base.value  # XDamageNotify
        self.handle = self.damage.XDamageCreate(self.display, window, 3)  # XDamageReportNonEmpty
        self.xlib.XSync(self.display, 0)

    def count(self, seconds):
        """Changes seen within the time: each one is taken back at once, so the next is told."""
        event = (ctypes.c_long * 24)()
        changes = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while self.xlib.XPending(self.display):
                self.xlib.XNextEvent(self.display, event)
                if ctypes.c_int.from_buffer(event).value == self.notify:
                    changes += 1
                    self.damage.XDamageSubtract(self.display, self.handle, 0, 0)
            time.sleep(0.002)
        return changes

    def close(self):
        self.xlib.XCloseDisplay(self.display)


class SilentManager:
    """Accepts the client's connections and never answers: the loader stays up meanwhile."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.stopped.is_set():
            try:
                self.held.append(self.listener.accept()[0])
            except socket.timeout:
                pass

    def close(self):
        self.stopped.set()
        self.thread.join(timeout=5)
        for connection in self.held:
            connection.close()
        self.listener.close()


class Run:
    """korvane on the display as a user of its own below folder, with the service's key (made
    there; key_path, for the session peer) and the launch URL's manager at port."""

    def __init__(self, program, display, folder, port, software_renderer, folder_made=None):
        environment = dict(os.environ)
        folders = folder_made or user_folders(folder)
        environment.update(folders)
        environment.update({"DISPLAY": display.name, "SDL_VIDEODRIVER": "x11", "ALSOFT_DRIVERS": "null",
                            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(folder, "no-session-bus")})
        if software_renderer:
            environment.update({"SDL_RENDER_DRIVER": "software", "SDL_FRAMEBUFFER_ACCELERATION": "0"})
        environment.pop("WAYLAND_DISPLAY", None)
        self.display = display
        self.log_path = os.path.join(folders["XDG_CONFIG_HOME"], "Korvane", "desktop.log")
        url = "korvane://?host=127.0.0.1&port=%d&token=local-demo-token&language=en" % port
        self.output = open(os.path.join(folder, "client.out"), "w")
        self.client = subprocess.Popen([program, url], env=environment, stdout=self.output, stderr=subprocess.STDOUT)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--name", WINDOW_TITLE], capture_output=True, text=True,
                               env=dict(os.environ, DISPLAY=self.display.name), timeout=15).stdout.split()
        return int(found[0]) if found else None

    def wait_for(self, line, timeout=30):
        if not poll_until(lambda: line in read_text(self.log_path) and self.window() is not None, timeout):
            raise RuntimeError("%s not reached:\n%s" % (line, read_text(self.log_path)[-3000:]))

    def cpu_per_second(self, seconds):
        start_cpu, start = cpu_seconds(self.client.pid), time.monotonic()
        time.sleep(seconds)
        return (cpu_seconds(self.client.pid) - start_cpu) / (time.monotonic() - start)

    def close(self):
        stop_process(self.client)
        self.output.close()


def measure(program, seconds, software_renderer):
    display = VirtualDisplay()
    folder = tempfile.mkdtemp(prefix="korvane-bench.")
    manager = None
    runs = []
    try:
        if not display.name:
            raise RuntimeError("Xvfb did not start")
        # The loader, while the manager is asked and never answers.
        manager = SilentManager()
        loader_folder = os.path.join(folder, "loader")
        folders = user_folders(loader_folder)
        # Without a manager's key the client refuses to open the manager's link.
        give_service_key(loader_folder, os.path.join(folders["XDG_CONFIG_HOME"], "Korvane"))
        run = Run(program, display, loader_folder, manager.port, software_renderer, folders)
        runs.append(run)
        run.wait_for(RESOLVE_SERVER)
        time.sleep(SETTLE)
        window = run.window()
        counter = DamageCounter(display.name, window)
        loader_changes = counter.count(seconds / 2) / (seconds / 2)
        counter.close()
        run.close()

        # The connection-problem screen, standing.
        run = Run(program, display, os.path.join(folder, "error"), closed_port(), software_renderer)
        runs.append(run)
        run.wait_for(ERROR_SCREEN)
        time.sleep(SETTLE)
        window = run.window()
        counter = DamageCounter(display.name, window)
        shown_cpu = run.cpu_per_second(seconds)
        standing_changes = counter.count(1.0)
        counter.close()
        subprocess.run(["xdotool", "windowunmap", "--sync", str(window)], env=dict(os.environ, DISPLAY=display.name),
                       timeout=15, check=True)
        time.sleep(SETTLE)
        unmapped_cpu = run.cpu_per_second(seconds)
        run.close()
    finally:
        for run in runs:
            run.close()
        if manager:
            manager.close()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)
    print("renderer: %s" % ("SDL software" if software_renderer else "SDL's choice"))
    print("error screen standing, window shown:    %.3f CPU-s/s, %.1f presents/s" % (shown_cpu, standing_changes))
    print("error screen standing, window unmapped: %.3f CPU-s/s" % unmapped_cpu)
    print("loader animation:                       %.1f presents/s" % loader_changes)


def video_pace(program, seconds, software_renderer):
    """The pictures shown per second while the peer's 30 frames-per-second video plays."""
    display = VirtualDisplay()
    folder = tempfile.mkdtemp(prefix="korvane-bench-video.")
    peer = None
    run = None
    try:
        folders = user_folders(folder)
        video, audio = make_media(folder)
        key_path = give_service_key(folder, os.path.join(folders["XDG_CONFIG_HOME"], "Korvane"))
        peer = subprocess.Popen([sys.executable, os.path.join(TESTS, "peers", "session_peer.py"), "--private-key",
                                 key_path, "--video", video, "--audio", audio, "--deadline", str(seconds + 40)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        lines = LineReader(peer.stdout)
        if not poll_until(lambda: any(line.startswith("PORT ") for line in lines.update()), 10):
            raise RuntimeError("the session peer did not start")
        port = int(next(line for line in lines.lines if line.startswith("PORT ")).split()[1])
        run = Run(program, display, folder, port, software_renderer, folders)
        if not poll_until(lambda: any(shown_pictures(read_text(run.log_path))), 30):
            raise RuntimeError("no pictures shown:\n%s" % read_text(run.log_path)[-3000:])
        start = len(shown_pictures(read_text(run.log_path)))
        time.sleep(seconds)
        counts = shown_pictures(read_text(run.log_path))[start:]
        return sum(counts) / len(counts) if counts else 0.0
    finally:
        if run:
            run.close()
        if peer:
            stop_process(peer)
            peer.stdin.close()
            peer.stdout.close()
        display.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", help="the built korvane program")
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each CPU measurement")
    parser.add_argument("--software-renderer", action="store_true", help="SDL's own renderer instead of its choice")
    parser.add_argument("--make-test-media", help="the built make_test_media program: measures the video's pace too")
    arguments = parser.parse_args()
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit("%s is missing (scripts/setup installs it)" % tool)
    measure(os.path.abspath(arguments.program), arguments.seconds, arguments.software_renderer)
    if arguments.make_test_media:
        os.environ["KR_MAKE_TEST_MEDIA"] = os.path.abspath(arguments.make_test_media)
        print("video at 30 frames/s:                   %.1f pictures shown/s" %
              video_pace(os.path.abspath(arguments.program), arguments.seconds, arguments.software_renderer))


if __name__ == "__main__":
    main()
