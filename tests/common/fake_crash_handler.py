#!/usr/bin/python3
"""Stands in for the crash-report handler program in tests.

Reads the annotation lines from the descriptor named by --annotations-fd, writes
its arguments and the lines as received to <database>/handler_report.txt, then,
unless the environment says FAKE_HANDLER_MODE=silent, reports that it is ready on
--ready-fd. It exits at once afterwards, so a test never leaves it running.
"""

import os
import sys


def main():
    options = dict(arg[2:].split("=", 1) for arg in sys.argv[1:] if arg.startswith("--") and "=" in arg)
    flags = [arg for arg in sys.argv[1:] if "=" not in arg]
    with os.fdopen(int(options["annotations-fd"]), "r", newline="") as annotations:
        text = annotations.read()
    with open(os.path.join(options["database"], "handler_report.txt"), "w", newline="") as report:
        report.write("argv=" + " ".join(sys.argv[1:]) + "\n")
        report.write("flags=" + " ".join(flags) + "\n")
        report.write(text)
    if os.environ.get("FAKE_HANDLER_MODE") != "silent":
        os.write(int(options["ready-fd"]), b"1")


if __name__ == "__main__":
    main()
