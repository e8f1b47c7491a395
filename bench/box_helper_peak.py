#!/usr/bin/env python3
"""The peak memory of the boxes' helper, on an X server of its own.

Usage: bench/box_helper_peak.py BINDIR [OTHER_BINDIR ...] [--runs N]

For each folder, RUNS times (default 3): a fresh Xvfb, orvenna_probe of that
folder started on it, and, once its first message box is up and drawn, the
peak resident size (VmHWM) of the program's one child, the boxes' helper that
shows it. A fresh server matters: GTK keeps what it learnt of the server's GL
visuals in a property of the root window, and only the first GTK program on a
server pays for finding it out. Then the same again on the same server, a
second program after the first. Prints the median of each, in MB.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

# The X session the tests use, and the process readings of box_cost.py.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
from box_cost import children, peak_kb  # noqa: E402
from xsession import XServer  # noqa: E402


def helper_peak(bindir, display):
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    program = subprocess.Popen([os.path.join(bindir, "orvenna_probe")], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        for line in program.stderr:
            if line.startswith("box-shown "):
                break
        time.sleep(1.0)  # the box drawn, the helper at rest
        helpers = children(program.pid)
        if len(helpers) != 1:
            raise RuntimeError("%s: %d children at the first box" % (bindir, len(helpers)))
        kb = peak_kb(helpers[0])
        if kb < 0:
            raise RuntimeError("%s: no peak for the helper %d" % (bindir, helpers[0]))
        return kb
    finally:
        program.kill()
        program.wait()


def main():
    args = sys.argv[1:]
    runs = 3
    if "--runs" in args:
        at = args.index("--runs")
        runs = int(args[at + 1])
        del args[at:at + 2]
    for bindir in args:
        first, second = [], []
        for _ in range(runs):
            with tempfile.TemporaryDirectory(prefix="orvenna-box-peak-") as logs:
                server = XServer(os.path.join(logs, "xvfb.log"))
                try:
                    first.append(helper_peak(bindir, server.display))
                    second.append(helper_peak(bindir, server.display))
                finally:
                    server.close()
        print("%s: helper peak on a fresh server %.1f MB (runs %s), the next program's %.1f MB" %
              (bindir, statistics.median(first) / 1024,
               " ".join("%.1f" % (kb / 1024) for kb in first), statistics.median(second) / 1024))


if __name__ == "__main__":
    main()
