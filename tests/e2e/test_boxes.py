"""The message boxes' processes, end to end: none of them is left once the
start-up is over, SDL's box (where the GTK helper is missing) goes with a
killed program and with SIGTERM of its own, and an X server killed under a
box ends the program with status 1 and one line about the display.

Time limits are outer bounds, generous for a loaded machine."""

import os
import shutil
import signal
import time

import pytest

from harness import (BOXES_HELPER, ERROR_CAPTION, MAIN_TITLE, PROGRESS_CAPTION, PROGRESS_TEXTS,
                     SDL_BOX, X_QUERY_SECONDS, child_pids, copy_program, ended, log, wait_until)

PROBE = "orvenna_probe"


def descendants(pid):
    """Every process below `pid`: its children, theirs, and so on."""
    found = []
    for child in child_pids(pid):
        found += [child] + descendants(child)
    return found


def program_of(pid):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return None


def install(session, bindir, library=True, helper=True):
    """The probe in a folder of its own, as an install lays it out: SDL's box
    always, the noise library and the boxes' GTK helper unless told not to."""
    folder = os.path.join(session.tmp, "install")
    os.mkdir(folder)
    path = copy_program(bindir, PROBE, folder, helper=helper)
    if library:
        shutil.copy2(os.path.join(bindir, "libPerlin.so"), folder)
    assert os.path.exists(os.path.join(folder, BOXES_HELPER)) == helper
    return path


def toolkit(session, box):
    """Which toolkit drew a box: GTK's windows carry the helper's class."""
    props = session.properties(box.id, "WM_CLASS") or ""
    return "GTK" if '"%s"' % BOXES_HELPER in props else "SDL"


def own_lines(program):
    """What the program wrote on stderr besides the probe's events."""
    events = {"%s %s" % (e, t) for e, t in program.probe_events()}
    lines = program.stderr_text().splitlines()
    return [line for line in lines if line.strip() and
            not (len(line.split()) == 2 and line.split()[0] in
                 ("box-shown", "box-closed", "scene-ready", "frame", "walk"))
            and line not in events]


@pytest.mark.parametrize("library", [True, False], ids=["three boxes", "missing library"])
def test_no_box_process_after_start_up(session, launch, boxes, sanitizer, bindir, library):
    """Once the start-up's last box is answered (the third progress box, or
    the missing library's), the program has no child left, its helper is
    gone, and its window is up."""
    program = launch(install(session, bindir, library=library), env=sanitizer.env())
    captions = [PROGRESS_CAPTION] * 3 if library else [ERROR_CAPTION]
    first = boxes.next(1, captions[0])
    assert toolkit(session, first) == "GTK"
    helpers = child_pids(program.pid)
    assert len(helpers) == 1 and program_of(helpers[0]) == BOXES_HELPER, \
        "children at the first box: %r" % helpers
    boxes.step_through(captions)
    main = session.wait_for_window(MAIN_TITLE)
    wait_until(lambda: not child_pids(program.pid), "the program's children to go", timeout=5,
               while_alive=program,
               describe=lambda: "children %r" % child_pids(program.pid))
    assert not os.path.exists("/proc/%d" % helpers[0]), "the helper was not reaped"
    assert program.alive() and session.is_up(main)
    log("no child of the program after the start-up (%s)" % ("library" if library else
                                                             "no library"))
    sanitizer.assert_clean("the start-up's boxes")


def sdl_box_processes(program):
    """SDL's box's process (the program's one child) and the one SDL forks
    from it, once both are there."""
    def both():
        children = child_pids(program.pid)
        if len(children) != 1 or program_of(children[0]) != SDL_BOX:
            return None
        below = descendants(children[0])
        return [children[0]] + below if below else None
    return wait_until(both, "SDL's box's processes", timeout=10, while_alive=program)


def test_sdl_box_goes_with_a_killed_program(session, launch, boxes, sanitizer, bindir):
    """SDL's box, shown where the GTK helper is missing, is gone within a
    second of kill -9 of the program, and its processes with it; they held
    /dev/null, not the program's stdout and stderr."""
    program = launch(install(session, bindir, helper=False), env=sanitizer.env())
    box = boxes.next(1, PROGRESS_CAPTION)
    assert toolkit(session, box) == "SDL"
    processes = sdl_box_processes(program)
    for pid in processes:
        for fd in (0, 1, 2):
            target = os.readlink("/proc/%d/fd/%d" % (pid, fd))
            assert target == "/dev/null", "process %d holds %s as fd %d" % (pid, target, fd)
    # Timed by the processes' end, which /proc tells at once; the X server
    # takes their windows with their connections, and the window manager's
    # list, read through a few programs, says so later on a loaded machine.
    t0 = time.monotonic()
    program.kill()
    wait_until(lambda: all(ended(pid) for pid in processes), "SDL's box's processes to end",
               timeout=3)
    elapsed = time.monotonic() - t0
    log("SDL's box's processes ended %.3f s after kill -9 of the program" % elapsed)
    wait_until(lambda: not session.is_up(box), "SDL's box to go with the program",
               timeout=X_QUERY_SECONDS)
    assert elapsed < 1.0, "SDL's box outlived the program by %.3f s" % elapsed


def test_sigterm_ends_sdls_box(session, launch, boxes, sanitizer, bindir):
    """SIGTERM to SDL's box's process ends it at once; the program writes the
    box's text on stderr in its place and goes on to the next box."""
    program = launch(install(session, bindir, helper=False), env=sanitizer.env())
    box = boxes.next(1, PROGRESS_CAPTION)
    assert toolkit(session, box) == "SDL"
    processes = sdl_box_processes(program)
    # Timed by the processes' end, as above.
    t0 = time.monotonic()
    os.kill(processes[0], signal.SIGTERM)
    wait_until(lambda: all(ended(pid) for pid in processes), "SDL's box's processes to end",
               timeout=3)
    elapsed = time.monotonic() - t0
    log("SDL's box's processes ended %.3f s after SIGTERM" % elapsed)
    wait_until(lambda: not session.is_up(box), "SDL's box to go with SIGTERM",
               timeout=X_QUERY_SECONDS)
    assert elapsed < 1.0, "SDL's box outlived SIGTERM by %.3f s" % elapsed
    second = boxes.next(2, PROGRESS_CAPTION)
    assert toolkit(session, second) == "SDL"
    assert own_lines(program) == ["%s: %s" % (PROGRESS_CAPTION, PROGRESS_TEXTS[0])], \
        "stderr: %r" % program.stderr_text()
    for number in (2, 3):
        session.dismiss_box(boxes.next(number, PROGRESS_CAPTION))
    session.wait_for(lambda: program.frames(), "a frame after the boxes")
    sanitizer.assert_clean("SIGTERM to SDL's box")


@pytest.mark.parametrize("helper", [True, False], ids=["GTK", "SDL"])
def test_server_killed_at_a_box(session, launch, boxes, sanitizer, bindir, helper):
    """The X server killed while the first box is up: the program ends with
    status 1 and one line saying the display went away, runs no later stage,
    and leaves no box process behind."""
    program = launch(install(session, bindir, helper=helper), env=sanitizer.env())
    box = boxes.next(1, PROGRESS_CAPTION)
    assert toolkit(session, box) == ("GTK" if helper else "SDL")
    processes = descendants(program.pid)
    assert processes, "no box process at the box"
    t0 = time.monotonic()
    session.server.process.kill()
    session.server.process.wait()
    status = program.wait_exit(timeout=10)
    elapsed = time.monotonic() - t0
    log("status %s %.3f s after the server was killed" % (status, elapsed))
    assert status == 1, "status %s: %r" % (status, program.stderr_text())
    assert elapsed < (10.0 if sanitizer.sanitized else 3.0)
    assert own_lines(program) == ["orvenna: the display went away"], \
        "stderr: %r" % program.stderr_text()
    events = [e for e, _ in program.probe_events()]
    assert events == ["box-shown"], "probe events after the server went: %r" % events
    wait_until(lambda: all(ended(pid) for pid in processes), "the box processes to end",
               timeout=3)
    sanitizer.assert_clean("the server killed at a box")
