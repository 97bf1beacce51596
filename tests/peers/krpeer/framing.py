"""Frame layouts of the control links (all integers little-endian).

plain control frame      [n + 4][type][protobuf]
encrypted control frame  [E][AES([n + 4][type][protobuf][padding])]
key frame                [R][RSA PKCS#1 v1.5 block of the key or IV]
input frame (client's)   [E + 8][n][type][AES(protobuf + padding)]
"""

from .cipher import encrypted_size, rsa_decrypt, rsa_encrypt
from .wire import FrameError, frame, read_u32, u32


def body_bytes(message):
    """Protobuf bytes of a message object, bytes as they are, b"" for None."""
    if message is None:
        return b""
    if isinstance(message, (bytes, bytearray)):
        return bytes(message)
    return message.SerializePartialToString()


def type_block(message_type, message=None):
    """[type][protobuf]: the payload every layout carries."""
    return u32(message_type) + body_bytes(message)


def split_type_block(block):
    """(type, protobuf bytes) of a [type][protobuf] payload."""
    if len(block) < 4:
        raise FrameError("payload of %d bytes holds no type" % len(block))
    return read_u32(block), bytes(block[4:])


# Plain control frames (game-controller link).

def plain_frame(message_type, message=None):
    return frame(type_block(message_type, message))


def parse_plain_body(body):
    return split_type_block(body)


# Encrypted control frames (manager, game server, input links towards the client, speed test).

def encrypted_body(session, message_type, message=None):
    payload = type_block(message_type, message)
    return session.encrypt(u32(len(payload)) + payload)


def encrypted_frame(session, message_type, message=None):
    return frame(encrypted_body(session, message_type, message))


def parse_encrypted_body(session, body):
    """(type, protobuf bytes); FrameError for a body that is not a valid encrypted frame."""
    plain = session.decrypt(body)
    length = read_u32(plain)
    if length < 4 or length > len(plain) - 4:
        raise FrameError("inner length %d does not fit %d decrypted bytes" % (length, len(plain)))
    return split_type_block(plain[4:4 + length])


# Input frames (client to server on the input links).

def input_frame(session, message_type, message=None):
    protobuf = body_bytes(message)
    cipher_text = session.encrypt(protobuf)
    return u32(len(cipher_text) + 8) + u32(len(protobuf)) + u32(message_type) + cipher_text


def parse_input_body(session, body):
    """(type, protobuf bytes) of an input frame's body (the bytes after its length word)."""
    if len(body) < 8:
        raise FrameError("input frame of %d bytes has no header" % len(body))
    n = read_u32(body, 0)
    message_type = read_u32(body, 4)
    cipher_text = body[8:]
    if len(cipher_text) != encrypted_size(n):
        raise FrameError("input frame announces %d bytes but carries %d" % (n, len(cipher_text)))
    return message_type, session.decrypt(cipher_text)[:n]


# Key frames.

def key_frames(public_key, session):
    """The two frames the client sends first: RSA(key), then RSA(IV)."""
    return frame(rsa_encrypt(public_key, session.key)) + frame(rsa_encrypt(public_key, session.iv))


def open_key_frame(private_key, body, expected_length):
    data = rsa_decrypt(private_key, body)
    if len(data) != expected_length:
        raise FrameError("key frame holds %d bytes, expected %d" % (len(data), expected_length))
    return data
