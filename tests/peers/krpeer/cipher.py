"""AES-256-CBC session cipher and the RSA key frames that carry its key and IV.

Every message is encrypted from the same IV (no chaining between messages). The plaintext is
padded to a whole number of blocks plus one: p = 16 - (n % 16) bytes of value p, so a plaintext
that is already a multiple of 16 gains a whole block of 16s.
"""

import base64
import os

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from .wire import FrameError

KEY_LENGTH = 32
IV_LENGTH = 16
BLOCK = 16


def encrypted_size(n):
    return (n & ~15) + 16


class SessionKey:
    def __init__(self, key=None, iv=None):
        self.key = bytes(key) if key is not None else os.urandom(KEY_LENGTH)
        self.iv = bytes(iv) if iv is not None else os.urandom(IV_LENGTH)
        if len(self.key) != KEY_LENGTH or len(self.iv) != IV_LENGTH:
            raise ValueError("AES-256 needs a 32-byte key and a 16-byte IV")

    def encrypt(self, plain):
        """Pads and encrypts; returns encrypted_size(len(plain)) bytes."""
        pad = encrypted_size(len(plain)) - len(plain)
        padded = bytes(plain) + bytes([pad]) * pad
        encryptor = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).encryptor()
        return encryptor.update(padded) + encryptor.finalize()

    def decrypt(self, cipher_text):
        """Decrypts whole blocks; the padding stays in place."""
        if len(cipher_text) == 0 or len(cipher_text) % BLOCK:
            raise FrameError("cipher text of %d bytes is not whole AES blocks" % len(cipher_text))
        decryptor = Cipher(algorithms.AES(self.key), modes.CBC(self.iv)).decryptor()
        return decryptor.update(bytes(cipher_text)) + decryptor.finalize()


def load_private_key(path):
    with open(path, "rb") as handle:
        return serialization.load_pem_private_key(handle.read(), password=None)


def modulus_base64(key):
    """The Base64 text of a key's modulus, as the client's settings hold it."""
    numbers = key.public_key().public_numbers() if hasattr(key, "public_key") else key.public_numbers()
    n = numbers.n
    return base64.b64encode(n.to_bytes((n.bit_length() + 7) // 8, "big")).decode("ascii")


def public_key_from_modulus(modulus_text, exponent_text="AQAB"):
    n = int.from_bytes(base64.b64decode(modulus_text, validate=True), "big")
    e = int.from_bytes(base64.b64decode(exponent_text, validate=True), "big")
    return rsa.RSAPublicNumbers(e, n).public_key()


def rsa_encrypt(public_key, data):
    return public_key.encrypt(bytes(data), padding.PKCS1v15())


def rsa_decrypt(private_key, block):
    try:
        return private_key.decrypt(bytes(block), padding.PKCS1v15())
    except ValueError as error:
        raise FrameError("RSA block does not decrypt: %s" % error) from error
