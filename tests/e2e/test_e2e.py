"""End-to-end tests: the built program in its own X session, used as a person would.

Run by ctest, one test at a time each in its own X server, or by hand:
python3 -m pytest tests/e2e/test_e2e.py --bindir build/release/bin -k startup -s
(-s shows what the tests measure).
"""

import math
import os
import re
import signal
import subprocess
import time

import pytest

from box_text import assert_box_texts, box_drawn
from harness import (ERROR_CAPTION, ERROR_TEXT, MAIN_TITLE, PROGRESS_CAPTION, PROGRESS_TEXTS,
                     SCREEN_SIZE, assert_ends_with_zero, copy_program, log, run, set_xft_dpi,
                     tree_cpu_seconds)
from pictures import lit_share, percentages, terrain_pixels_outside, tone_shares

PROGRAM = "orvenna"
PROBE = "orvenna_probe"


def look_at_box(session):
    """While a box is up: no terrain on screen outside it; returns the box's picture."""
    def look(number, box):
        picture = session.settled_picture(box, "box %d drawn" % number, ready=box_drawn)
        # The window manager may still be placing the box: take the screen
        # only while its frame stays put.
        for _ in range(10):
            frame = session.frame_of(box)
            root = session.screenshot()
            if session.frame_of(box) == frame:
                break
        # Green is the one terrain tone a message box never has.
        stray = terrain_pixels_outside(root, frame)
        assert stray == 0, "terrain on screen (%d px) while box %d is up" % (stray, number)
        return picture
    return look


def start_and_dismiss(session, launch, boxes, program):
    """Launch, dismiss the three progress boxes (no terrain beside them), focus the window."""
    started = launch(program)
    boxes.step_through([PROGRESS_CAPTION] * 3, look=look_at_box(session))
    main = session.wait_for_window(MAIN_TITLE)
    session.activate(main)
    return started, main


def test_startup(session, launch, boxes, bindir):
    """Boxes in order, reading their texts, then the terrain, then keys; Alt+F4 ends it with 0."""
    s = session
    program = launch(os.path.join(bindir, PROGRAM))
    shots = boxes.step_through([PROGRESS_CAPTION] * 3, look=look_at_box(s))
    assert_box_texts(s, bindir, shots, PROGRESS_TEXTS)
    # One line on stdout: the seed, and the command that makes its terrain again.
    said = program.stdout_text()
    log("stdout: %r" % said)
    m = re.fullmatch(r"seed (\d+): orvenna --seed (\d+) shows this terrain again\n", said)
    assert m is not None and m.group(1) == m.group(2), "stdout at start: %r" % said

    main = s.wait_for_window(MAIN_TITLE)
    time.sleep(0.5)
    assert [w.name for w in s.program_windows()] == [MAIN_TITLE], \
        "windows after start-up: %r" % s.program_windows()
    s.activate(main)
    start = s.screenshot(main)
    shares = tone_shares(start)
    log("start view: %d colours, tones %s" % (start.distinct_colours(), percentages(shares)))
    assert start.distinct_colours() > 200, "start view: the picture is (nearly) uniform"
    lit = lit_share(start)
    log("start view: %.0f%% of the picture is not black" % (100 * lit))
    # Every run makes a new terrain, so the start view may face a single
    # slope, or look out from a peak over ground below the picture's lower
    # edge: look round, 30 degrees at a time, until grass, rock and snow
    # (which lies on the heights) have all been seen and some view is
    # mostly terrain.
    wanted = {"grass": 0.01, "rock": 0.01, "snow": 0.002}
    seen = dict(shares)
    turns = 0
    while (any(seen[k] < v for k, v in wanted.items()) or lit <= 0.2) and turns < 12:
        # The program takes keys as fast as they come (the long sanitizer walk
        # counts every one): no pause between them.
        s.key(*(["d"] * 15), delay=0)
        turns += 1
        shot = s.settled_picture(main, "the view after turn %d" % turns, still_for=0.3)
        lit = max(lit, lit_share(shot))
        for k, v in tone_shares(shot).items():
            seen[k] = max(seen[k], v)
    log("looked round %d x 30 degrees; best tone shares %s, best lit share %.0f%%" %
        (turns, percentages(seen), 100 * lit))
    for k, v in wanted.items():
        assert seen[k] >= v, "no %s tones anywhere around the start (best share %.2f%%)" % (
            k, 100 * seen[k])
    assert lit > 0.2, "every view around the start is mostly black"

    # The last turn drawn to its end, then nothing more without a key.
    before = s.settled_picture(main, "the view after the last turn", still_for=0.3)
    time.sleep(0.3)
    assert s.screenshot(main).differing_pixels(before) == 0, \
        "the picture changes with no key pressed"
    for key in ["q", "Left", "Up", "Right", "Down", "space", "Return", "Escape", "Tab",
                "x", "1", "F1"]:
        s.key(key)
        time.sleep(0.15)
        assert program.alive(), "the program ended after key %s" % key
        assert s.is_up(main), "the window closed after %s" % key
        changed = s.screenshot(main).differing_pixels(before)
        assert changed == 0, "key %s changed %d pixels" % (key, changed)
    log("12 other keys, Enter and Escape among them, left the picture unchanged")

    previous = before
    for key in ["w", "s", "a", "d", "W", "shift+d"]:
        s.key(key)

        def moved():
            shot = s.screenshot(main)
            return shot if shot.differing_pixels(previous) > 100 else None
        shot = s.wait_for(moved, "key %s to change the picture by more than 100 pixels" % key)
        log("key %s changed %d of %d pixels" % (key, shot.differing_pixels(previous),
                                                shot.width * shot.height))
        previous = shot

    s.activate(main)
    assert_ends_with_zero(program, "Alt+F4", lambda: s.key("alt+F4"))


def close_button(session, program, main):
    left, top, right, bottom = session.frame_of(main)
    session.click(right - 11, top + 10)


def window_menu_close(session, program, main):
    # Alt+Space opens openbox's window menu, a window of openbox's own on the
    # root, which takes the keys once it is up; Up from the top selects its
    # last entry, Close.
    before = session.top_levels()
    session.key("alt+space")
    session.wait_for(lambda: session.top_levels() - before, "openbox's window menu")
    assert program.alive(), "the program ended on Alt+Space"
    session.key("Up", "Return")


@pytest.mark.parametrize("what, close", [
    ("the close button", close_button),
    ("the window menu's Close", window_menu_close),
], ids=["close_button", "window_menu"])
def test_close(session, launch, boxes, bindir, what, close):
    """Closing the window ends the program with status 0 at once."""
    program, main = start_and_dismiss(session, launch, boxes, os.path.join(bindir, PROGRAM))
    time.sleep(0.3)
    assert_ends_with_zero(program, what, lambda: close(session, program, main))


def test_no_library(session, launch, boxes, bindir):
    """Without the noise library: the error box alone and a line on stderr naming the file and
    the folder, then an empty window until closed, which ends the run with status 1."""
    s = session
    alone = os.path.join(s.tmp, "alone")
    os.mkdir(alone)
    path = copy_program(bindir, PROGRAM, alone)
    assert not os.path.exists(os.path.join(alone, "libPerlin.so")), "library beside the copy"
    program = launch(path)
    shots = boxes.step_through([ERROR_CAPTION], look=look_at_box(s))
    assert_box_texts(s, bindir, shots, [ERROR_TEXT])

    # Where it looked, and for what, on stderr, in one line.
    lines = [line for line in program.stderr_text().splitlines() if line.strip()]
    log("stderr: %r" % lines)
    assert lines == ["orvenna: no noise library libPerlin.so in %s" % alone], \
        "stderr without the library: %r" % lines

    main = s.wait_for_window(MAIN_TITLE)
    time.sleep(1.0)
    assert program.alive(), "the program ended after the error box"
    assert not s.boxes(), "another box appeared: %r" % s.boxes()
    shot = s.screenshot(main)
    shares = tone_shares(shot)
    log("empty window: %d colours, tones %s" % (shot.distinct_colours(), percentages(shares)))
    assert shares["grass"] == 0 and shares["snow"] == 0, "the window shows terrain: %s" % (
        percentages(shares))
    s.activate(main)
    for key in ["w", "s", "a", "d"]:
        s.key(key)
    time.sleep(0.3)
    assert program.alive(), "walking keys ended the program after the failed start-up"
    assert_ends_with_zero(program, "Alt+F4 on the empty window", lambda: s.key("alt+F4"), status=1)


def test_minimise(session, launch, boxes, bindir):
    """No frames while minimised; once restored, the terrain drawn again, as it was, in a frame
    of its own; Ctrl+C (SIGINT) ends with 0."""
    s = session
    program, main = start_and_dismiss(s, launch, boxes, os.path.join(bindir, PROBE))
    s.wait_for(lambda: program.frames(), "the first frame")
    time.sleep(0.5)
    before_shot = s.screenshot(main)
    run(["xdotool", "windowminimize", "--sync", main.id], env=s.env())
    time.sleep(0.3)  # let a frame already asked for drain
    before = len(program.frames())
    time.sleep(1.5)
    during = len(program.frames()) - before
    log("frames in 1.5 s while minimised: %d" % during)
    assert during == 0, "%d frames rendered while minimised" % during
    restored = time.monotonic() * 1000.0
    run(["xdotool", "windowactivate", "--sync", main.id], env=s.env())
    s.wait_for(lambda: any(t > restored for t in program.frames()), "a frame after restore")
    # The frame is stamped before it is drawn: the picture it draws, once on screen.
    changed = s.settle_on(main, before_shot).differing_pixels(before_shot)
    log("frames after restore: %d; %d pixels differ from before" % (
        len(program.frames()) - before - during, changed))
    assert changed == 0, "the restored window shows %d pixels other than before" % changed

    assert_ends_with_zero(program, "SIGINT", lambda: program.send_signal(signal.SIGINT))


def task_bar_entries(session, caption):
    """What a task bar or an Alt+Tab list offers under `caption`: the windows
    in the window manager's client list, shown or minimised, that carry it
    and are not marked to be left out of the task bar."""
    return [wid for wid in session.client_ids() if session.name_of(wid) == caption and
            "_NET_WM_STATE_SKIP_TASKBAR" not in (session.net_wm_state(wid) or {""})]


def test_minimised_box_is_found_and_restored(session, launch, boxes, bindir):
    """The first box minimised while the main window is still hidden: the box
    stays in the window manager's client list, offered to the task bar; found
    there and restored (_NET_ACTIVE_WINDOW, as a task bar's click asks), it is
    answered, and the start-up goes on to the other boxes and the terrain."""
    s = session
    program = launch(os.path.join(bindir, PROBE))
    box = boxes.next(1, PROGRESS_CAPTION)
    assert task_bar_entries(s, PROGRESS_CAPTION) == [box.id], \
        "the box is not offered to the task bar: _NET_WM_STATE %s" % s.net_wm_state(box.id)

    run(["xdotool", "windowminimize", "--sync", box.id], env=s.env())
    s.wait_for(lambda: "_NET_WM_STATE_HIDDEN" in (s.net_wm_state(box.id) or set()) and
               not s.is_up(box), "the box to be minimised")
    assert not s.boxes(), "a box on the screen while the first is minimised: %r" % s.boxes()
    time.sleep(0.3)
    events = [e for e, _ in program.probe_events()]
    assert events == ["box-shown"], "the start-up went on under a minimised box: %r" % events

    # Nothing of the program is on the screen now: the task bar is where the
    # user looks for it.
    found = task_bar_entries(s, PROGRESS_CAPTION)
    assert found == [box.id], "the minimised box is not in the task bar's list: %r" % found
    run(["xdotool", "windowactivate", "--sync", found[0]], env=s.env())
    s.wait_for(lambda: s.is_up(box) and
               "_NET_WM_STATE_HIDDEN" not in (s.net_wm_state(box.id) or {"gone"}),
               "the box to be restored")
    log("minimised box found in the client list and restored: %s" % box.id)

    boxes.step_through([PROGRESS_CAPTION] * 3)
    s.wait_for_window(MAIN_TITLE)
    s.wait_for(lambda: program.frames(), "a frame after the restored box")
    events = [e for e, _ in program.probe_events()]
    assert events.count("box-shown") == 3 and events.count("box-closed") == 3, events
    assert_ends_with_zero(program, "SIGTERM after the restored box",
                          lambda: program.send_signal(signal.SIGTERM))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


# Keys of a walk: out along the start direction, turning now and then; each
# changes the picture.
WALK = (["w"] * 40 + ["d"] * 10 + ["s"] * 40 + ["a"] * 10) * 3


def test_frame_rate(session, launch, boxes, bindir):
    """Start-up time to the first frame without the boxes; then a walk of 300 keys at 100 a
    second: a frame of its own for every key the pace leaves one, never two within 10 ms;
    SIGTERM ends it."""
    s = session
    program, main = start_and_dismiss(s, launch, boxes, os.path.join(bindir, PROBE))
    events = s.wait_for(lambda: (lambda ev: ev if any(e == "frame" for e, _ in ev) else None)(
        program.probe_events()), "the first frame")
    first = next(t for e, t in events if e == "frame")
    shown = [t for e, t in events if e == "box-shown"]
    closed = [t for e, t in events if e == "box-closed"]
    assert len(shown) == 3 and len(closed) == 3, "probe saw %d boxes shown, %d closed" % (
        len(shown), len(closed))
    assert first > closed[-1], "a frame was rendered before the last box closed"
    in_boxes = sum(c - o for o, c in zip(shown, closed))
    launched_ms = program.launched_at * 1000.0
    startup = first - launched_ms - in_boxes
    ready = next(t for e, t in events if e == "scene-ready")
    log("start-up to first frame, boxes excluded: %.1f ms (launch to first box %.1f, "
        "height map %.1f, layers %.1f, blend to scene ready %.1f, then first frame %.1f)" %
        (startup, shown[0] - launched_ms, shown[1] - closed[0], shown[2] - closed[1],
         ready - closed[2], first - ready))
    assert startup < 3000, "start-up took %.0f ms" % startup

    s.activate(main)
    time.sleep(0.5)
    walks_before = len([e for e, _ in program.probe_events() if e == "walk"])
    mark = time.monotonic() * 1000.0
    s.key(*WALK, delay=10, timeout=60)
    sent = time.monotonic() * 1000.0
    s.wait_for(lambda: len([e for e, _ in program.probe_events() if e == "walk"]) >=
               walks_before + len(WALK), "every key to be taken")
    s.wait_for(lambda: max(program.frames()) > max(t for e, t in program.probe_events()
                                                    if e == "walk"), "a frame after the last key")
    events = [(e, t) for e, t in program.probe_events() if e in ("walk", "frame")]
    walks = [t for e, t in events if e == "walk" and t >= mark]
    frames = [t for e, t in events if e == "frame" and t >= walks[0]]
    intervals = [b - a for a, b in zip(frames, frames[1:])]
    fps = (len(frames) - 1) / ((frames[-1] - frames[0]) / 1000.0)
    # A key's picture: the first frame after it was taken.
    own = len({min((f for f in frames if f >= w), default=None) for w in walks} - {None})
    # The pace, in the program's own events: a key taken 10 ticks or more
    # after the last frame finds its paint due, and a paint that is due goes
    # before any key that waits. A key taken sooner may share the next frame
    # with those that follow it: so do keys that come faster than the pace,
    # as a loaded X server hands them out, in bursts. The ticks are the
    # monotonic clock's whole milliseconds, which the probe stamps a moment
    # after the program reads them (each stamp rounded to a microsecond).
    def tick(ms, later):
        return math.floor(ms + (0.0005 if later else -0.0005))
    due, shared = 0, []
    last_frame = max(t for e, t in events if e == "frame" and t < walks[0])
    walk_and_after = [(e, t) for e, t in events if t >= walks[0]]
    for (e, t), (after, _) in zip(walk_and_after, walk_and_after[1:]):
        if e == "frame":
            last_frame = t
        elif tick(t, False) - tick(last_frame, True) >= 10:
            due += 1
            if after != "frame":
                shared.append(t - walks[0])
    log("walk of %d keys in %.2f s (%.0f a second): %d frames, %.3f a key, %d keys with a "
        "frame of their own, %d taken with their frame due; %.1f fps, interval min %.2f ms, "
        "median %.2f ms, 99th percentile %.2f ms" % (
            len(WALK), (sent - mark) / 1000.0, len(WALK) / ((sent - mark) / 1000.0),
            len(frames), len(frames) / len(walks), own, due, fps, min(intervals),
            percentile(intervals, 50), percentile(intervals, 99)))
    assert len(walks) == len(WALK), "%d of %d keys taken" % (len(walks), len(WALK))
    assert not shared, "%d keys taken with their frame due shared it with the next key (at %s " \
        "ms into the walk)" % (len(shared), ", ".join("%.1f" % t for t in shared[:10]))
    assert due >= len(WALK) // 3, "only %d of %d keys came 10 ticks or more after a frame: too " \
        "few to judge the pace by" % (due, len(WALK))
    # The tick counter has millisecond steps, so two frames can lie a little
    # under 10 ms apart in real time, never much less.
    assert min(intervals) > 8.9, "frames %.2f ms apart: the 10 ms pacing is broken" % (
        min(intervals))
    assert fps <= 101, "%.1f frames per second is above the 100 fps cap" % fps

    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))


class WindowOnTop:
    """xmessage over the whole screen, as another program's window on top."""

    def __init__(self, session):
        self.session = session
        self.process = None

    def hide(self):
        s = self.session
        self.process = subprocess.Popen(
            ["xmessage", "-geometry", "%dx%d+0+0" % SCREEN_SIZE, "-center", "cover"], env=s.env(),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.wait_for(lambda: any(w.name == "xmessage" for w in s.windows()), "the window on top")

    def show(self):
        if self.process is not None:
            self.process.terminate()
            self.process.wait(timeout=10)


class OtherDesktop:
    """The user switches to another desktop and back."""

    def __init__(self, session):
        self.session = session

    def hide(self):
        count = int(run(["xdotool", "get_num_desktops"], env=self.session.env()).strip() or 0)
        if count < 2:
            pytest.skip("the window manager has %d desktop" % count)
        run(["xdotool", "set_desktop", "1"], env=self.session.env())

    def show(self):
        run(["xdotool", "set_desktop", "0"], env=self.session.env())


@pytest.mark.parametrize("away", [WindowOnTop, OtherDesktop],
                         ids=["window_on_top", "other_desktop"])
def test_unseen_window_rests(session, launch, boxes, bindir, away):
    """While no part of it can be seen (another window wholly over it, or on
    another desktop) the program draws nothing and takes next to no CPU; once
    it can be seen again, the terrain is back at once."""
    s = session
    program, main = start_and_dismiss(s, launch, boxes, os.path.join(bindir, PROBE))
    s.wait_for(lambda: program.frames(), "the first frame")
    time.sleep(0.5)
    # Each start makes its own terrain, so the picture after is compared with
    # the one before, not with a fixed share.
    before_shot = s.screenshot(main)
    lit_before = lit_share(before_shot)
    hider = away(s)
    try:
        hider.hide()
        time.sleep(0.5)
        frames_before, cpu_before, mark = len(program.frames()), tree_cpu_seconds(program.pid), \
            time.monotonic()
        time.sleep(2.0)
        unseen_frames = len(program.frames()) - frames_before
        cpu = (tree_cpu_seconds(program.pid) - cpu_before) / (time.monotonic() - mark)
        log("unseen for 2 s: %d frames, CPU %.1f %% of one core" % (unseen_frames, cpu * 100))
    finally:
        hider.show()
    back = time.monotonic() * 1000.0
    s.wait_for(lambda: any(t > back for t in program.frames()), "a frame once it can be seen")
    late = min(t for t in program.frames() if t > back) - back
    log("first frame %.1f ms after it can be seen again" % late)
    assert unseen_frames == 0, "%d frames drawn while it could not be seen" % unseen_frames
    assert cpu < 0.05, "%.0f %% of a core while it could not be seen" % (cpu * 100)
    assert late < 500, "the first frame came %.0f ms after it could be seen again" % late
    after_shot = s.settle_on(main, before_shot)
    lit = lit_share(after_shot)
    log("terrain lit: %.3f before, %.3f after" % (lit_before, lit))
    assert lit_before > 0.05, "the window showed %.0f %% terrain before" % (lit_before * 100)
    assert abs(lit - lit_before) < 0.02, \
        "the window shows %.0f %% terrain once it can be seen again, %.0f %% before" % (
            lit * 100, lit_before * 100)
    changed = after_shot.differing_pixels(before_shot)
    assert changed == 0, "%d pixels differ from the picture before it was hidden" % changed
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))


def assert_rests(program, main, session, seconds, picture, what):
    """Over `seconds` the program and every process it started take at most 2 % of one core
    and draw no frame, and the window still shows `picture`."""
    frames, cpu, mark = len(program.frames()), tree_cpu_seconds(program.pid), time.monotonic()
    time.sleep(seconds)
    cpu = (tree_cpu_seconds(program.pid) - cpu) / (time.monotonic() - mark)
    frames = len(program.frames()) - frames
    changed = session.screenshot(main).differing_pixels(picture)
    log("%s: %d frames and %.2f %% of one core over %.0f s; %d pixels changed" % (
        what, frames, cpu * 100, seconds, changed))
    assert frames == 0, "%s: %d frames drawn at rest" % (what, frames)
    assert cpu <= 0.02, "%s: %.1f %% of one core at rest" % (what, cpu * 100)
    assert changed == 0, "%s: %d pixels of the picture changed" % (what, changed)


@pytest.mark.parametrize("dpi", [96, 192])
def test_rest(session, launch, boxes, bindir, shots, dpi):
    """With nothing to do the program rests: no frame, at most 2 % of one core for it and all it
    started, the picture as it was; and so again after it was minimised and restored, and after
    another window covered it and went away."""
    s = session
    if dpi != 96:
        set_xft_dpi(s.env(), dpi)
    program = launch(os.path.join(bindir, PROBE), args=["--seed", "1234"])
    boxes.step_through([PROGRESS_CAPTION] * 3)
    main = s.wait_for_window(MAIN_TITLE)
    s.wait_for(lambda: program.frames(), "the first frame")
    time.sleep(1.0)  # whatever the window manager still does to the new window
    picture = s.screenshot(main)
    shots.save(picture, "%d-rest" % dpi)
    assert lit_share(picture) > 0.5, "no terrain in the window at %d dpi" % dpi
    assert_rests(program, main, s, 10.0, picture, "%d dpi, after the start" % dpi)

    run(["xdotool", "windowminimize", "--sync", main.id], env=s.env())
    time.sleep(1.0)
    restored = time.monotonic() * 1000.0
    run(["xdotool", "windowactivate", "--sync", main.id], env=s.env())
    s.wait_for(lambda: any(t > restored for t in program.frames()), "a frame after restore")
    # Its picture back on screen, and what the window manager still does to it done.
    s.settle_on(main, picture)
    time.sleep(0.5)
    assert_rests(program, main, s, 5.0, picture, "%d dpi, after minimise and restore" % dpi)

    cover = WindowOnTop(s)
    cover.hide()
    time.sleep(1.0)
    uncovered = time.monotonic() * 1000.0
    cover.show()
    s.wait_for(lambda: any(t > uncovered for t in program.frames()), "a frame once uncovered")
    # Its picture back on screen, and what the window manager still does to it done.
    s.settle_on(main, picture)
    time.sleep(0.5)
    assert_rests(program, main, s, 5.0, picture, "%d dpi, after a window covered it" % dpi)
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def test_installed(session, launch, boxes, bindir):
    """cmake --install into a fresh prefix gives a program that starts from there."""
    build = os.path.dirname(bindir)
    prefix = os.path.join(session.tmp, "prefix")
    run(["cmake", "--install", build, "--prefix", prefix], timeout=60)
    # The command is a link to the program in its own folder, beside its library;
    # under a prefix other than /usr or /usr/local it is in bin, where a user's
    # PATH looks (~/.local/bin), and the package's lintian overrides stay out.
    program = os.path.join(prefix, "bin", PROGRAM)
    assert os.access(program, os.X_OK), "no program at %s" % program
    assert not os.path.exists(os.path.join(prefix, "games"))
    assert not os.path.exists(os.path.join(prefix, "share", "lintian"))
    assert os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps",
                                       "orvenna.svg"))
    desktop = os.path.join(prefix, "share", "applications", "orvenna.desktop")
    run(["desktop-file-validate", desktop])
    for size in (16, 32):
        png = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                           "orvenna.png")
        assert os.path.exists(png), "no icon %s" % png
        assert png_size(png) == (size, size), "%s is %r" % (png, png_size(png))
    # Started from elsewhere, the installed program finds its noise library:
    # the first box is a progress box, not the error box.
    launch(program)
    box = boxes.next(1, PROGRESS_CAPTION)
    log("installed to %s; the installed program started and showed %r" % (prefix, box.name))
