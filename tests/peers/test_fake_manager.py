"""Self-tests of the fake manager: a scripted Python client plays the opening against it, once
as the manager expects it and once with a fault the manager must report."""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

from krpeer import link as links
from krpeer.cipher import public_key_from_modulus
from krpeer.keys import generate_key_pair

import network_pb2 as net
from network import client_manager_pb2 as cm
from network import manager_client_pb2 as mc

T = net.MessageType
HERE = os.path.dirname(os.path.abspath(__file__))


class FakeManagerRun:
    def __init__(self, folder, extra_args):
        path, _, modulus = generate_key_pair(folder, "manager")
        self.public_key = public_key_from_modulus(modulus)
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_manager.py"), "--private-key", path, "--timeout", "5",
             "--linger", "1", "--quiet-wait", "0.3"] + extra_args,
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def finish(self):
        output, _ = self.process.communicate(timeout=30)
        return self.process.returncode, output.splitlines()


def receive(client, message_class=None):
    message_type, body = client.receive()
    if message_class is None:
        return T.Name(message_type), None
    return T.Name(message_type), message_class.FromString(body)


def open_session(client, version=59851, send_opening=True):
    assert receive(client)[0] == "M_ACCEPT"
    client.send(T.Value("M_CAPABILITIES"), net.Capabilities(capabilities=["UDP_INPUTS"]))
    assert receive(client)[0] == "M_CAPABILITIES"
    if not send_opening:
        return None
    client.send(T.Value("CM_SET_LANGUAGE"), cm.SetLanguage(language=1))
    client.send(T.Value("CM_SYSTEM_INFO"), net.SystemInfo())
    client.send(T.Value("CM_VIDEO_SETTINGS"), net.VideoSettings())
    client.send(T.Value("CM_VALIDATE_VERSION"), cm.ValidateVersion(software="windows-desktop", version=version))
    name, answer = receive(client, mc.ValidateVersionResponse)
    assert name == "MC_VALIDATE_VERSION_RESPONSE"
    return answer


class FakeManagerSelfTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.folder.cleanup()

    def test_password_login_to_direction(self):
        run = FakeManagerRun(self.folder.name, [
            "--expect-auth", "password", "--login", "user", "--password", "secret", "--salt", "pepper7",
            "--game-id", "0", "--loading-profiles", "37,none", "--direction", "play",
            "--name-hex", "41" * 20, "--token-hex", "42" * 8, "--session-id", "5"])
        client = links.Link.connect(run.port, timeout=5)
        client.send_session_key(run.public_key)
        answer = open_session(client)
        self.assertEqual(answer.version, 59851)
        digest = hashlib.sha1(b"secretpepper7").hexdigest()
        client.send(T.Value("CM_AUTH"), cm.Auth(login="user", password=digest, game_id=0))
        names = [receive(client)[0] for _ in range(3)]
        self.assertEqual(names, ["MC_AUTH_SUCCESS", "MC_ZONE_SERVER_LIST", "MC_LOADING_PROFILES"])
        _, notice = receive(client, mc.LoadingProfiles)
        self.assertFalse(notice.HasField("progress"))
        name, direction = receive(client, mc.DirectionPlay)
        self.assertEqual(name, "MC_DIRECTION_PLAY")
        self.assertEqual(direction.name, b"A" * 20)
        self.assertEqual(direction.session_id, 5)
        client.send(T.Value("M_BYE"))
        status, lines = run.finish()
        client.close()
        self.assertEqual(status, 0, lines)
        self.assertEqual(lines[-1], "END ok")
        self.assertIn("RECV CM_AUTH", " ".join(lines))

    def test_wrong_digest_and_wrong_order_are_reported(self):
        run = FakeManagerRun(self.folder.name, [
            "--expect-auth", "password", "--login", "user", "--password", "secret", "--salt", "pepper7"])
        client = links.Link.connect(run.port, timeout=5)
        client.send_session_key(run.public_key)
        open_session(client)
        client.send(T.Value("CM_AUTH"), cm.Auth(login="user", password="secret", game_id=0))
        status, lines = run.finish()
        client.close()
        self.assertEqual(status, 1)
        self.assertTrue(any("digest" in line for line in lines), lines)

        run = FakeManagerRun(self.folder.name, [])
        client = links.Link.connect(run.port, timeout=5)
        client.send_session_key(run.public_key)
        open_session(client, send_opening=False)
        client.send(T.Value("CM_SYSTEM_INFO"), net.SystemInfo())
        status, lines = run.finish()
        client.close()
        self.assertEqual(status, 1)
        self.assertIn("CHECK-FAILED expected CM_SET_LANGUAGE, received CM_SYSTEM_INFO", lines)

    def test_failed_version_check_ends_with_the_error(self):
        run = FakeManagerRun(self.folder.name, ["--server-version", "60000", "--critical", "--error", "2063"])
        client = links.Link.connect(run.port, timeout=5)
        client.send_session_key(run.public_key)
        answer = open_session(client)
        self.assertEqual(answer.version, 60000)
        self.assertTrue(answer.is_critical)
        name, error = receive(client, net.Error)
        self.assertEqual((name, error.error_type), ("M_ERROR", 2063))
        client.send(T.Value("M_BYE"))
        status, lines = run.finish()
        client.close()
        self.assertEqual(status, 0, lines)


if __name__ == "__main__":
    unittest.main()
