#!/usr/bin/env python3
"""How long an interrupted --export takes to end: from SIGINT to the exit.

Usage: bench/stop_latency.py BINDIR [BEFORE_BINDIR] [RUNS] [DIR]

Needs no display. Runs `orvenna --export DIR/out --size 8193` of BINDIR (and
of BEFORE_BINDIR, an older build, in the same run, the two taking turns run by
run): first RUNS exports left to finish, whose median time T is the export's
length; then, at each of several moments from 10 % to 100 % of T, RUNS
exports that get SIGINT at that moment.
For each moment it prints the median and the largest time from the signal to
the exit of the runs the signal stopped (status 130, the folder left empty),
and how many had already finished (status 0) or were past the point where the
export stands. With BEFORE_BINDIR it then prints each moment's median over the
older build's. DIR (default: a fresh folder under /var/tmp) should be on the
disk the exports are meant for: the removal of what an interrupted export
wrote, and the sync of a finishing one, are the file system's work.
"""
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SIZE = 8193
MOMENTS = (0.1, 0.3, 0.5, 0.7, 0.8, 0.9, 0.95, 1.0)


def export(program, folder, at=None):
    """One export into an empty `folder`; SIGINT `at` seconds after its launch
    when given. Returns (status, seconds from the signal to the exit, or from
    the launch when there was no signal)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    launched = time.monotonic()
    # From a terminal, SIGINT comes at its default, whatever this script got.
    p = subprocess.Popen([program, "--export", folder, "--size", str(SIZE), "--seed", "5"],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL,
                         preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    if at is None:
        p.wait()
        return p.returncode, time.monotonic() - launched
    time.sleep(max(0.0, at - (time.monotonic() - launched)))
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    p.wait()
    took = time.monotonic() - sent
    if p.returncode == 130 and os.listdir(folder):
        raise RuntimeError("%s left %r after SIGINT" % (program, os.listdir(folder)))
    return p.returncode, took


def measure(bindirs, scratch, runs):
    """For each build: ({moment: [ms from SIGINT to the exit of each stopped
    run]}, {moment: runs that finished first}, the export's median length).
    The builds take turns run by run, so that other work on the machine
    weighs on them alike."""
    programs = [os.path.join(b, "orvenna") for b in bindirs]
    folder = os.path.join(scratch, "out")
    lengths = [[] for _ in programs]
    for _ in range(runs):
        for i, program in enumerate(programs):
            lengths[i].append(export(program, folder)[1])
    lengths = [statistics.median(t) for t in lengths]
    results = [({m: [] for m in MOMENTS}, {m: 0 for m in MOMENTS}, length) for length in lengths]
    for moment in MOMENTS:
        for _ in range(runs):
            for i, program in enumerate(programs):
                stops, finished, length = results[i]
                status, took = export(program, folder, at=moment * length)
                if status == 130:
                    stops[moment].append(took * 1e3)
                elif status == 0:
                    finished[moment] += 1
                else:
                    raise RuntimeError("%s: status %d after SIGINT" % (program, status))
    shutil.rmtree(folder, ignore_errors=True)
    return results


def report(name, stops, finished, length):
    print("%s: the %d export takes %.2f s" % (name, SIZE, length))
    for moment in MOMENTS:
        got = stops[moment]
        said = ("median %5.0f ms, largest %5.0f ms" % (statistics.median(got), max(got))
                if got else "no run stopped")
        print("  SIGINT at %3.0f %% (%.2f s): %s; %d finished first" % (
            moment * 100, moment * length, said, finished[moment]))


def main():
    bindir = sys.argv[1]
    before = sys.argv[2] if len(sys.argv) > 2 and sys.argv[2] else None
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    own = len(sys.argv) <= 4
    scratch = tempfile.mkdtemp(prefix="orvenna-stop-", dir="/var/tmp") if own else sys.argv[4]
    os.makedirs(scratch, exist_ok=True)
    builds = [bindir] + ([before] if before else [])
    results = measure(builds, scratch, runs)
    for build, result in zip(builds, results):
        report(build, *result)
    if before:
        now, old = results[0][0], results[1][0]
        print("after over before, median time from SIGINT to the exit:")
        for moment in MOMENTS:
            if now[moment] and old[moment]:
                print("  at %3.0f %%: %.2f" % (moment * 100, statistics.median(now[moment]) /
                                               statistics.median(old[moment])))
    if own:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
