"""How long a loopback HTTP peer lives: until the test that started it goes away, or its limit."""

import os
import threading
import time


def serve_until_parent_goes(server, limit_seconds):
    """Serves `server` (a socketserver) on a thread and returns once the parent process has gone
    or `limit_seconds` have passed, with the server shut down."""
    threading.Thread(target=server.serve_forever, daemon=True).start()
    deadline = time.monotonic() + limit_seconds
    parent = os.getppid()
    while time.monotonic() < deadline and os.getppid() == parent:
        time.sleep(0.1)
    server.shutdown()
