"""The program `korvane` as other local users see it: Linux shows every process's arguments to
every user (/proc/<pid>/cmdline), so once the client has read its command line no token or
password of it is left there, whether it came in a launch URL or in the -t and -c options. A
restart by the updater or the configurator hands the launch URL over in the environment, which
only the same user can read.

The client runs headless against a loopback port that refuses connections, so it stays on its
error screen while it is looked at, and is then killed.

Environment (set by CTest): KR_KORVANE, the built program.
"""

import os
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from client_run import poll_until, read_text, user_folders  # noqa: E402

START_WAIT = 30.0


def refused_port():
    """A loopback port that nobody listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def proc_text(pid, name):
    try:
        with open("/proc/%d/%s" % (pid, name), "rb") as handle:
            return handle.read()
    except OSError:
        return b""


class CredentialsEndToEndTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="korvane-credentials.")
        self.port = refused_port()
        self.runs = 0

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.folder], check=False)

    def run_client(self, arguments, handed_launch_url=None):
        """Starts the client in a user folder of its own, waits until it has logged its command
        line (read by then) and returns what /proc shows of it and its log; the client is
        killed before this returns."""
        self.runs += 1
        root = os.path.join(self.folder, "run%d" % self.runs)
        folders = user_folders(root)
        environment = dict(os.environ)
        environment.update(folders)
        environment.update({"SDL_VIDEODRIVER": "offscreen", "SDL_RENDER_DRIVER": "software",
                            "SDL_FRAMEBUFFER_ACCELERATION": "0", "ALSOFT_DRIVERS": "null"})
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        environment.pop("KORVANE_LAUNCH_URL", None)
        if handed_launch_url is not None:
            environment["KORVANE_LAUNCH_URL"] = handed_launch_url
        log_path = os.path.join(folders["XDG_CONFIG_HOME"], "Korvane", "desktop.log")
        with open(os.path.join(root, "client.out"), "w") as output:
            client = subprocess.Popen([os.environ["KR_KORVANE"]] + arguments, env=environment, stdout=output,
                                      stderr=subprocess.STDOUT)
        try:
            started = poll_until(lambda: client.poll() is not None or "SYSTEMINFO" in read_text(log_path), START_WAIT)
            self.assertTrue(started and client.poll() is None,
                            "the client did not start:\n%s" % read_text(log_path)[-4000:])
            shown = proc_text(client.pid, "cmdline").split(b"\0")[1:-1]
        finally:
            client.kill()
            client.wait(timeout=15)
        return shown, read_text(log_path)

    def test_no_credential_is_left_in_the_arguments(self):
        url = "korvane://?host=127.0.0.1&port=%d&username=player&password=SECRET-PASS&token=SECRET-TOKEN" % self.port
        cases = [
            ([url], [b"korvane://?host=127.0.0.1&port=%d&username=player&password=***********&token=************"
                     % self.port]),
            (["-t", "SECRET-TOKEN", "--host", "127.0.0.1", "--port", str(self.port)],
             [b"-t", b"************", b"--host", b"127.0.0.1", b"--port", str(self.port).encode()]),
            (["-u", "player", "-cSECRET-PASS", "-g", "1", "--host=127.0.0.1", "--port=%d" % self.port],
             [b"-u", b"player", b"-c***********", b"-g", b"1", b"--host=127.0.0.1", b"--port=%d" % self.port]),
        ]
        for arguments, readable in cases:
            with self.subTest(arguments=arguments[0]):
                shown, log = self.run_client(arguments)
                self.assertEqual(shown, readable)
                self.assertNotIn("SECRET", log)

    def test_a_launch_url_handed_in_the_environment_starts_the_session(self):
        url = "korvane://?host=127.0.0.1&port=%d&token=SECRET-TOKEN&language=en" % self.port
        shown, log = self.run_client([], handed_launch_url=url)
        self.assertEqual(shown, [])
        self.assertIn("Application launched using token authorization", log)
        self.assertIn("* host:            127.0.0.1:%d" % self.port, log)
        self.assertNotIn("SECRET", log)


if __name__ == "__main__":
    unittest.main()
