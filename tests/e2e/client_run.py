"""What the runs of the korvane program share: waiting for a condition, the user's folders of a run
and reading what the program wrote."""

import os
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
