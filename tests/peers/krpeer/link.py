"""A peer's side of one link on loopback, in the link's framing.

    listener = Listener()            # 127.0.0.1, port chosen by the system
    link = listener.accept(timeout=10)
    link.receive_session_key(private_key)    # encrypted links
    message_type, body = link.receive()
    link.send(MessageType, message)
"""

import socket

from . import framing
from .cipher import IV_LENGTH, KEY_LENGTH, SessionKey
from .wire import MAX_FRAME_LENGTH, LinkClosed, read_exact, read_frame, read_u32

PLAIN = "plain"            # game-controller link
ENCRYPTED = "encrypted"    # manager, game server, speed test
INPUT = "input"            # input links: the client sends input frames, receives encrypted frames


class Listener:
    def __init__(self, host="127.0.0.1"):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind((host, 0))
        self.socket.listen(4)
        self.port = self.socket.getsockname()[1]

    def accept(self, mode=ENCRYPTED, timeout=10.0):
        self.socket.settimeout(timeout)
        try:
            connection, _ = self.socket.accept()
        except socket.timeout as error:
            raise LinkClosed("no connection within %.1f s" % timeout) from error
        return Link(connection, mode)

    def close(self):
        self.socket.close()


class Link:
    """Server side of a link. session is set by receive_session_key (or by the caller)."""

    def __init__(self, sock, mode=ENCRYPTED, session=None, timeout=10.0):
        self.socket = sock
        self.mode = mode
        self.session = session
        self.timeout = timeout

    @classmethod
    def connect(cls, port, mode=ENCRYPTED, host="127.0.0.1", timeout=10.0):
        return cls(socket.create_connection((host, port), timeout=timeout), mode, timeout=timeout)

    def receive_session_key(self, private_key):
        """Reads the two key frames and keeps the session key they carry."""
        key = framing.open_key_frame(private_key, read_frame(self.socket, self.timeout), KEY_LENGTH)
        iv = framing.open_key_frame(private_key, read_frame(self.socket, self.timeout), IV_LENGTH)
        self.session = SessionKey(key, iv)
        return self.session

    def send_session_key(self, public_key, session=None):
        """The client's opening, for peers that play the client (self-tests)."""
        self.session = session or SessionKey()
        self.socket.sendall(framing.key_frames(public_key, self.session))
        return self.session

    def send(self, message_type, message=None):
        """One message in the framing this side sends."""
        self.socket.sendall(self.frame(message_type, message))

    def frame(self, message_type, message=None):
        if self.mode == PLAIN:
            return framing.plain_frame(message_type, message)
        return framing.encrypted_frame(self.session, message_type, message)

    def send_raw(self, data):
        self.socket.sendall(bytes(data))

    def receive(self):
        """(type, protobuf bytes) of the next frame the client sent."""
        if self.mode == INPUT:
            length = read_u32(read_exact(self.socket, 4, self.timeout))
            if length > MAX_FRAME_LENGTH:
                raise LinkClosed("input frame length %d refused" % length)
            return framing.parse_input_body(self.session, read_exact(self.socket, length, self.timeout))
        body = read_frame(self.socket, self.timeout)
        if self.mode == PLAIN:
            return framing.parse_plain_body(body)
        return framing.parse_encrypted_body(self.session, body)

    def receive_message(self, message_class):
        """(type, parsed message) for a known body class."""
        message_type, body = self.receive()
        message = message_class()
        message.ParseFromString(body)
        return message_type, message

    def close(self):
        try:
            self.socket.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.socket.close()
