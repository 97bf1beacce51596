"""Test key pairs, made with the openssl command line into a folder the test owns."""

import os
import subprocess

from .cipher import load_private_key, modulus_base64


def generate_key_pair(folder, name="peer", bits=1024):
    """Writes NAME.pem (private key, mode 0600) and returns (path, private key, modulus Base64)."""
    path = os.path.join(folder, name + ".pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits,
                    "-out", path], check=True, capture_output=True, timeout=60)
    os.chmod(path, 0o600)
    key = load_private_key(path)
    return path, key, modulus_base64(key)
