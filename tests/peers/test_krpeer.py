"""Self-tests of the peer library: digest and key stream, golden frames, refusals, key frames
and a loopback exchange between two Python sides."""

import hashlib
import os
import tempfile
import threading
import unittest

from krpeer import framing, keystream
from krpeer import link as links
from krpeer.cipher import SessionKey, public_key_from_modulus
from krpeer.keys import generate_key_pair
from krpeer.wire import FrameError, u32

try:
    import network_pb2
except ImportError:  # the generated modules are in the build tree
    network_pb2 = None

M_KEEP_ALIVE = 4


class DigestAndKeyStream(unittest.TestCase):
    def test_single_finalise_is_plain_sha256(self):
        for length in (0, 1, 55, 56, 63, 64, 65, 200):
            data = bytes(range(256))[:length] * 1
            context = keystream.ContinuingSha256()
            context.update(data)
            self.assertEqual(context.finalise(), hashlib.sha256(data).digest(), length)

    def test_finalise_continues_from_the_digest(self):
        source = bytes(range(1, 33))
        out = keystream.expand_sha256(source, 1024)
        self.assertEqual(len(out), 1024)
        self.assertEqual(out[:32], hashlib.sha256(source[:1]).digest())
        # Block 1 compresses [source[1], 0x80, 0..., bit count 16] from block 0's digest.
        block = source[1:2] + b"\x80" + bytes(54) + (16).to_bytes(8, "big")
        state = list(int.from_bytes(out[i:i + 4], "big") for i in range(0, 32, 4))
        expected = b"".join(x.to_bytes(4, "big") for x in keystream.compress(state, block))
        self.assertEqual(out[32:64], expected)

    def test_session_stream_is_two_passes(self):
        key = os.urandom(32)
        stream = keystream.derive_key_stream(key)
        self.assertEqual(len(stream), 32768)
        self.assertEqual(stream, keystream.expand_sha256(keystream.expand_sha256(key, 1024), 32768))

    def test_carriage_wraps_and_xor_twice_restores(self):
        ks = keystream.KeyStream(bytes(32))
        scrambled = ks.xor(b"\x00" * 4, position=32766)
        self.assertEqual(ks.carriage, 2)
        self.assertEqual(scrambled, ks.stream[32766:] + ks.stream[:2])
        data = b"input bytes"
        self.assertEqual(ks.xor(ks.xor(data, 10), 10), data)


class Frames(unittest.TestCase):
    def test_golden_bytes(self):
        self.assertEqual(framing.plain_frame(M_KEEP_ALIVE), bytes.fromhex("0400000004000000"))
        session = SessionKey()
        encrypted = framing.encrypted_frame(session, 7, bytes(8))
        self.assertEqual(len(encrypted), 36)
        self.assertEqual(encrypted[:4], bytes.fromhex("20000000"))
        self.assertEqual(session.decrypt(encrypted[4:])[16:], bytes([16]) * 16)
        empty_input = framing.input_frame(session, 3843)
        self.assertEqual(len(empty_input), 28)
        self.assertEqual(empty_input[:12], u32(24) + u32(0) + u32(3843))
        self.assertEqual(session.decrypt(empty_input[12:]), bytes([16]) * 16)

    def test_round_trips(self):
        session = SessionKey()
        for size in (0, 1, 7, 8, 15, 16, 100):
            body = os.urandom(size)
            self.assertEqual(framing.parse_encrypted_body(session, framing.encrypted_frame(session, 9, body)[4:]),
                             (9, body))
            self.assertEqual(framing.parse_input_body(session, framing.input_frame(session, 9, body)[4:]), (9, body))
            self.assertEqual(framing.parse_plain_body(framing.plain_frame(9, body)[4:]), (9, body))

    def test_refusals(self):
        session = SessionKey()
        cases = {
            "not whole blocks": os.urandom(20),
            "empty": b"",
            "inner length too large": session.encrypt(u32(13) + bytes(8)),
            "inner length below the type": session.encrypt(u32(3) + bytes(8)),
        }
        for name, body in cases.items():
            with self.assertRaises(FrameError, msg=name):
                framing.parse_encrypted_body(session, body)
        with self.assertRaises(FrameError):
            framing.parse_plain_body(b"\x01\x02")

    @unittest.skipUnless(network_pb2, "generated protocol modules not on the path")
    def test_protobuf_body(self):
        session = SessionKey()
        note = network_pb2.Notification(notification_type=1, message="hello")
        message_type, body = framing.parse_encrypted_body(session, framing.encrypted_frame(session, 1, note)[4:])
        self.assertEqual(message_type, 1)
        self.assertEqual(network_pb2.Notification.FromString(body).message, "hello")


class KeyExchangeOnLoopback(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.key_path, cls.private_key, cls.modulus = generate_key_pair(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_modulus_text_is_a_1024_bit_key(self):
        self.assertEqual(len(self.modulus), 172)

    def test_client_and_server_sides_agree(self):
        listener = links.Listener()
        results = {}

        def client():
            side = links.Link.connect(listener.port, links.ENCRYPTED, timeout=5)
            session = side.send_session_key(public_key_from_modulus(self.modulus))
            side.send_raw(framing.input_frame(session, 3880, b"abc"))
            results["reply"] = side.receive()
            side.close()

        thread = threading.Thread(target=client)
        thread.start()
        try:
            server = listener.accept(links.INPUT, timeout=5)
            server.receive_session_key(self.private_key)
            message_type, body = server.receive()
            links.Link(server.socket, links.ENCRYPTED, server.session).send(message_type + 1, body + b"!")
            server.close()
        finally:
            thread.join(10)
            listener.close()
        self.assertEqual(results["reply"], (3881, b"abc!"))


if __name__ == "__main__":
    unittest.main()
