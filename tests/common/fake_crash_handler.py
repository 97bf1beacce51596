#!/usr/bin/python3
"""Stands in for the crash-report handler program in tests.

Reads the annotations from the descriptor named by --annotations-fd, writes what
it was given to <database>/handler_report.txt, then, unless the environment says
FAKE_HANDLER_MODE=silent, reports that it is ready on --ready-fd.
"""

import os
import sys
import time


def main():
    options = dict(arg[2:].split("=", 1) for arg in sys.argv[1:] if arg.startswith("--") and "=" in arg)
    flags = [arg for arg in sys.argv[1:] if "=" not in arg]
    with os.fdopen(int(options["annotations-fd"]), "r") as annotations:
        text = annotations.read()
    with open(os.path.join(options["database"], "handler_report.txt"), "w") as report:
        report.write("argv=" + " ".join(sys.argv[1:]) + "\n")
        report.write("flags=" + " ".join(flags) + "\n")
        report.write(text)
    if os.environ.get("FAKE_HANDLER_MODE") != "silent":
        os.write(int(options["ready-fd"]), b"1")
    time.sleep(2)


if __name__ == "__main__":
    main()
