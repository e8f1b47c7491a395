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
import time


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def children(pid):
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(c) for c in f.read().split()]
    return found


def start_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 32)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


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
        return peak_kb(helpers[0])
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
            server, display = start_server()
            try:
                first.append(helper_peak(bindir, display))
                second.append(helper_peak(bindir, display))
            finally:
                server.kill()
                server.wait()
        print("%s: helper peak on a fresh server %.1f MB (runs %s), the next program's %.1f MB" %
              (bindir, statistics.median(first) / 1024,
               " ".join("%.1f" % (kb / 1024) for kb in first), statistics.median(second) / 1024))


if __name__ == "__main__":
    main()
