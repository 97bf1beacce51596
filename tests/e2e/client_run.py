"""What the runs of the korvane program share: waiting for a condition, the user's folders of a run,
reading what the program and its peers wrote, and a virtual X display of the run's own."""

import os
import queue
import subprocess
import threading
import time


def poll_until(condition, timeout, interval=0.1):
    end = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= end:
            return False
        time.sleep(interval)


def user_folders(root):
    """The environment of a user of its own below root: HOME and the XDG folders, made; the
    settings folder is <root>/config/Korvane, the runtime folder private as XDG asks."""
    config = os.path.join(root, "config")
    runtime = os.path.join(root, "runtime")
    home = os.path.join(root, "home")
    os.makedirs(os.path.join(config, "Korvane"))
    os.makedirs(runtime, mode=0o700)
    os.makedirs(home)
    return {"HOME": home, "XDG_CONFIG_HOME": config, "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CACHE_HOME": os.path.join(home, "cache")}


def make_media(folder):
    """Two seconds of test video and sound in the session peer's unit files; their paths."""
    video, audio = os.path.join(folder, "video.units"), os.path.join(folder, "audio.units")
    subprocess.run([os.environ["KR_MAKE_TEST_MEDIA"], "--video", video, "--audio", audio, "--width", "320",
                    "--height", "180", "--fps", "30", "--seconds", "2", "--bit-rate-kbit", "600"],
                   check=True, capture_output=True, timeout=60)
    return video, audio


def give_service_key(folder, config):
    """Makes the service's key pair in folder and gives its modulus to the client (settings.ini in
    its settings folder config) as the manager's, game server's and input link's key; the private
    key's path, for the session peer."""
    from krpeer.keys import generate_key_pair  # the peers' package, on the path of the tests that start them
    key_path, _, modulus = generate_key_pair(folder, "service", bits=2048)
    with open(os.path.join(config, "settings.ini"), "w") as handle:
        handle.write("[Security]\n")
        for kind in ("MANAGER", "GAME_SERVER", "INPUT"):
            handle.write("KR_SECURITY_%s_RSA_MODULUS=%s\n" % (kind, modulus))
    return key_path


def read_text(path):
    """The file's text so far, or "" while it is not there."""
    try:
        with open(path, errors="replace") as handle:
            return handle.read()
    except OSError:
        return ""


def output_end(path, limit):
    """The end of what the client wrote besides its log lines (sanitizer reports land here)."""
    return "\n".join(line for line in read_text(path).splitlines()
                     if not line.startswith(("DD ", "II ", "WW ", "EE ", " ")))[-limit:]


def stop_process(process):
    """Asks a child to end, and ends it when it does not within a few seconds."""
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


class LineReader:
    """A child's standard output, read on a thread, so that waits on it are bounded."""

    def __init__(self, stream):
        self.lines = []
        self._queue = queue.Queue()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self._queue.put(line.rstrip("\n"))

    def update(self):
        while True:
            try:
                self.lines.append(self._queue.get_nowait())
            except queue.Empty:
                return self.lines


class VirtualDisplay:
    """An Xvfb server of the run's own (it picks a free display number); its name once it accepts
    connections, None when it did not start."""

    def __init__(self, size="1280x800"):
        read_end, write_end = os.pipe()
        # The server ends with this process, however this process ends.
        self.server = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", "Xvfb", "-displayfd", str(write_end),
                                        "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                       pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        self.name = ":" + number if number else None

    def close(self):
        stop_process(self.server)
