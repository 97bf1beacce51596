"""Service-side test peer library for the client's control framing.

Written from the wire formats of the control links: plain and encrypted control frames, the
two RSA key frames that open an encrypted link, input-link frames, protobuf bodies and the
input key stream. Peers for the manager, game server, game controller, speed test and media
links are built on it. Loopback only; every wait is bounded.
"""
