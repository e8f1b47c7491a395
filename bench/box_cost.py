#!/usr/bin/env python3
"""What showing the message boxes with GTK costs: start-up time and peak memory.

Usage: bench/box_cost.py BINDIR [BEFORE_BINDIR] [RUNS]

Needs an X display (DISPLAY) and a build with the benchmarks (bare_gtk_dialog,
libanswer_boxes.so). Every box is answered at once by the preloaded
libanswer_boxes.so, so no person and no xdotool take part. Measured, median of
RUNS (default 5):

  bare GTK      bare_gtk_dialog: launch to exit, and its peak resident size
  orvenna       orvenna_probe of BINDIR: launch to the first frame, and its
                peak resident size (VmHWM) half a second after that frame,
                with the peak of each process it started (the boxes' helper,
                which holds GTK, watched while it runs) added to it
  before        the same for orvenna_probe of BEFORE_BINDIR, an older build

and the growth of orvenna's peak over the older build's, against what the
bare GTK program takes: GTK may add up to the bare program's peak, no more.
"""
import os
import signal
import statistics
import subprocess
import sys
import threading
import time


def peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def children(pid):
    """The processes `pid` has started and not yet reaped."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/children" % (pid, task)) as f:
            found += [int(c) for c in f.read().split()]
    return found


class FamilyPeaks:
    """The peak of a process and of each process it starts, watched from its
    launch: the boxes' helper is reaped once the start-up's last box is
    answered, before the first frame's peak is read, so its own peak is read
    while it runs (a process's high-water mark only grows, so the last read
    is its peak but for what it took in its last couple of milliseconds)."""

    def __init__(self, pid):
        self.pid = pid
        self.children = {}
        self.running = True
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while self.running:
            try:
                for child in children(self.pid):
                    kb = peak_kb(child)
                    if kb > self.children.get(child, -1):
                        self.children[child] = kb
            except OSError:  # a process gone between the listing and the read
                pass
            time.sleep(0.002)

    def total_kb(self):
        """The program's peak and each child's, added up."""
        self.running = False
        self.thread.join()
        return peak_kb(self.pid) + sum(self.children.values())


def run_bare(bindir, preload):
    env = dict(os.environ, LD_PRELOAD=preload)
    start = time.monotonic()
    out = subprocess.run([os.path.join(bindir, "bare_gtk_dialog")], env=env,
                         capture_output=True, text=True, check=True).stdout
    elapsed = (time.monotonic() - start) * 1e3
    kb = int(out.split("peak-kb")[1].split()[0])
    return elapsed, kb


def run_program(bindir, preload):
    env = dict(os.environ, LD_PRELOAD=preload)
    start = time.monotonic() * 1e3
    p = subprocess.Popen([os.path.join(bindir, "orvenna_probe")], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    peaks = FamilyPeaks(p.pid)
    try:
        first = None
        for line in p.stderr:
            if line.startswith("frame "):
                first = float(line.split()[1])
                break
        if first is None:
            raise RuntimeError("no frame from %s" % bindir)
        time.sleep(0.5)
        kb = peaks.total_kb()
    finally:
        peaks.running = False
        p.send_signal(signal.SIGTERM)
        p.stderr.close()
        p.wait(timeout=10)
    return first - start, kb


def median_of(runs, fn, *args):
    results = [fn(*args) for _ in range(runs)]
    return (statistics.median(r[0] for r in results), statistics.median(r[1] for r in results))


def main():
    bindir = sys.argv[1]
    before = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    preload = os.path.abspath(os.path.join(bindir, "libanswer_boxes.so"))
    bare_ms, bare_kb = median_of(runs, run_bare, bindir, preload)
    print("bare GTK dialog: launch to exit %.0f ms, peak %.1f MB" % (bare_ms, bare_kb / 1024))
    now_ms, now_kb = median_of(runs, run_program, bindir, preload)
    print("orvenna (GTK boxes): launch to first frame %.0f ms, peak %.1f MB" %
          (now_ms, now_kb / 1024))
    if before:
        old_ms, old_kb = median_of(runs, run_program, before, preload)
        print("orvenna before: launch to first frame %.0f ms, peak %.1f MB" %
              (old_ms, old_kb / 1024))
        growth = now_kb - old_kb
        print("growth: %+.0f ms to first frame, %+.1f MB peak; bare GTK takes %.1f MB: %s" %
              (now_ms - old_ms, growth / 1024, bare_kb / 1024,
               "within" if growth <= bare_kb else "OVER"))
        return 0 if growth <= bare_kb else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
