#!/usr/bin/env python3
"""End-to-end scenarios: the built program in its own X session, used as a person would.

Usage: e2e.py <scenario> <bin-dir>, where bin-dir holds orvenna, orvenna_probe
and libPerlin.so. Each scenario prints what it measured and "passed", or
"FAILED: why" with status 1.
"""

import os
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import (ERROR_CAPTION, ERROR_TEXT, MAIN_TITLE, PROGRESS_CAPTION,  # noqa: E402
                     PROGRESS_TEXTS, check, log)

PROGRAM = "orvenna"
PROBE = "orvenna_probe"


# ---- judging pictures ---------------------------------------------------------


def tone(pixel):
    """Which terrain tone a pixel has: 'grass', 'rock', 'snow' or None."""
    r, g, b = pixel
    top, bottom = max(pixel), min(pixel)
    if g > r + 12 and g > b + 12:
        return "grass"
    if top - bottom <= 45:
        mean = (r + g + b) / 3
        if mean >= 165:
            return "snow"
        if 35 <= mean < 165:
            return "rock"
    return None


def tone_shares(image):
    counts = {"grass": 0, "rock": 0, "snow": 0}
    pixels = image.pixels()
    for p in pixels:
        t = tone(p)
        if t:
            counts[t] += 1
    return {k: v / len(pixels) for k, v in counts.items()}


def client_shot(s, window):
    return s.screenshot(window)


def check_terrain_picture(image, what):
    """The picture shows terrain: many colours, not black or uniform, grass and rock."""
    shares = tone_shares(image)
    log("%s: %d colours, tones %s" % (what, image.distinct_colours(),
                                      {k: "%.1f%%" % (100 * v) for k, v in shares.items()}))
    check(image.distinct_colours() > 200, "%s: the picture is (nearly) uniform" % what)
    return shares


def lit_share(image):
    """Share of the picture's pixels that are not black."""
    return sum(1 for p in image.pixels() if max(p) > 24) / (image.width * image.height)


def terrain_pixels_outside(image, box, step=3):
    """Grass-toned pixels of a root screenshot outside a box's frame, on a sparse grid."""
    left, top, right, bottom = box
    count = 0
    for y in range(0, image.height, step):
        for x in range(0, image.width, step):
            if left <= x < right and top <= y < bottom:
                continue
            if tone(image.pixel(x, y)) == "grass":
                count += 1
    return count


# ---- reading message boxes ------------------------------------------------------

# The program that draws the reference of a box's text: GTK labels in the same
# theme, font and font resolution as the boxes (tests/support/GtkTextReference.c).
REFERENCE = "orvenna_text_reference"


def text_lines(image, after_icon=False):
    """Each line of text in a picture, as its ink bitmap cropped to the ink.
    after_icon: leave out the box's icon, the first blot of ink from the left
    in the picture's upper two thirds (above the button)."""
    background = image.pixel(2, 2)

    def ink(p):
        return sum(abs(a - b) for a, b in zip(p, background)) > 120

    mask = [[ink(image.pixel(x, y)) for x in range(image.width)] for y in range(image.height)]
    left = 0
    if after_icon:
        inked = [any(mask[y][x] for y in range(image.height * 2 // 3)) for x in range(image.width)]
        check(True in inked, "no icon in the box")
        icon_end = inked.index(False, inked.index(True)) if False in inked else image.width
        left = icon_end
    lines, top = [], None
    for y in range(image.height + 1):
        has = y < image.height and any(mask[y][left:])
        if has and top is None:
            top = y
        elif not has and top is not None:
            columns = [x for x in range(left, image.width)
                       if any(mask[r][x] for r in range(top, y))]
            lines.append(tuple(tuple(mask[r][columns[0]:columns[-1] + 1]) for r in range(top, y)))
            top = None
    return lines


def reference_lines(s, bindir, texts):
    """The texts as GTK draws them in the message boxes' theme and font, one
    line each, shown by the reference program in the same session."""
    viewer = harness.subprocess.Popen(
        [os.path.join(bindir, REFERENCE), "reference"] + list(texts), env=s.env(),
        stdout=harness.subprocess.DEVNULL, stderr=harness.subprocess.DEVNULL)
    try:
        window = s.wait_for_window("reference")
        time.sleep(0.2)
        lines = text_lines(s.screenshot(window))
    finally:
        viewer.kill()
        viewer.wait()
    check(len(lines) == len(texts), "the reference shows %d lines, not %d" %
          (len(lines), len(texts)))
    return lines


def check_box_texts(s, bindir, shots, texts):
    """Each box's text line is, pixel for pixel, its expected text in the boxes' font."""
    expected = reference_lines(s, bindir, texts)
    for i, (shot, text, want) in enumerate(zip(shots, texts, expected)):
        lines = text_lines(shot, after_icon=True)
        check(lines, "box %d shows no text" % (i + 1))
        # The first line is the text, the second the button's label.
        check(lines[0] == want, "box %d does not read %r (%dx%d px of ink, expected %dx%d)" %
              (i + 1, text, len(lines[0][0]), len(lines[0]), len(want[0]), len(want)))
        log("box %d reads %r (%d px wide)" % (i + 1, text, len(want[0])))


def wait_for_boxes(s, expected):
    """Step through the message boxes one by one; return a screenshot of each."""
    shots = []
    for i, caption in enumerate(expected):
        box = s.wait_for(lambda: [w for w in s.program_windows() if w.name != MAIN_TITLE],
                         "message box %d" % (i + 1))
        check(len(box) == 1, "more than one message box at once: %r" % box)
        box = box[0]
        check(box.name == caption, "box %d has caption %r, not %r" % (i + 1, box.name, caption))
        time.sleep(0.1)  # let the box draw itself
        # The window manager may still be placing the box: take the screen
        # only while its frame stays put.
        for _ in range(10):
            frame = s.frame_of(box)
            root = s.screenshot()
            if s.frame_of(box) == frame:
                break
        # Green is the one terrain tone a message box never has.
        stray = terrain_pixels_outside(root, frame)
        check(stray == 0, "terrain on screen (%d px) while box %d is up" % (stray, i + 1))
        shots.append(s.screenshot(box))
        s.dismiss_box(box)
    return shots


# ---- scenarios ----------------------------------------------------------------


def scenario_startup(bindir):
    """Boxes in order, then the terrain, then keys; Alt+F4 ends it with 0."""
    with harness.session() as s:
        s.launch(os.path.join(bindir, PROGRAM))
        shots = wait_for_boxes(s, [PROGRESS_CAPTION] * 3)
        check_box_texts(s, bindir, shots, PROGRESS_TEXTS)

        main = s.wait_for_window(MAIN_TITLE)
        time.sleep(0.5)
        check([w.name for w in s.program_windows()] == [MAIN_TITLE],
              "windows after start-up: %r" % s.program_windows())
        s.activate(main)
        start = client_shot(s, main)
        shares = check_terrain_picture(start, "start view")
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
            s.key(*(["d"] * 15))
            time.sleep(0.3)
            turns += 1
            shot = client_shot(s, main)
            lit = max(lit, lit_share(shot))
            for k, v in tone_shares(shot).items():
                seen[k] = max(seen[k], v)
        log("looked round %d x 30 degrees; best tone shares %s, best lit share %.0f%%" %
            (turns, {k: "%.1f%%" % (100 * v) for k, v in seen.items()}, 100 * lit))
        for k, v in wanted.items():
            check(seen[k] >= v, "no %s tones anywhere around the start" % k)
        check(lit > 0.2, "every view around the start is mostly black")

        before = client_shot(s, main)
        time.sleep(0.3)
        check(client_shot(s, main).differing_pixels(before) == 0,
              "the picture changes with no key pressed")
        for key in ["q", "Left", "Up", "Right", "Down", "space", "Return", "Escape", "Tab",
                    "x", "1", "F1"]:
            s.key(key)
            time.sleep(0.15)
            check(s.alive(), "the program ended after key %s" % key)
            check(any(w.id == main.id for w in s.windows()), "the window closed after %s" % key)
            changed = client_shot(s, main).differing_pixels(before)
            check(changed == 0, "key %s changed %d pixels" % (key, changed))
        log("12 other keys, Enter and Escape among them, left the picture unchanged")

        previous = before
        for key in ["w", "s", "a", "d", "W", "shift+d"]:
            s.key(key)
            time.sleep(0.25)
            shot = client_shot(s, main)
            changed = shot.differing_pixels(previous)
            log("key %s changed %d of %d pixels" % (key, changed, shot.width * shot.height))
            check(changed > 100, "key %s did not change the picture" % key)
            previous = shot

        s.activate(main)
        check_ends_with_zero(s, "Alt+F4", lambda: s.key("alt+F4"))


def check_ends_with_zero(s, what, action, within=1.0):
    """Do `action`; the program must end with status 0 within `within` seconds."""
    t0 = time.monotonic()
    action()
    status = s.wait_exit(timeout=3 * within)
    elapsed = time.monotonic() - t0
    log("%s: status %s after %.3f s" % (what, status, elapsed))
    check(status == 0, "%s ended the program with status %s" % (what, status))
    check(elapsed < within, "%s took %.3f s to end the program" % (what, elapsed))


def start_and_dismiss(s, program):
    s.launch(program)
    wait_for_boxes(s, [PROGRESS_CAPTION] * 3)
    main = s.wait_for_window(MAIN_TITLE)
    s.activate(main)
    return main


def scenario_close_button(bindir):
    """The title bar's close button ends the program with 0 within a second."""
    with harness.session() as s:
        main = start_and_dismiss(s, os.path.join(bindir, PROGRAM))
        time.sleep(0.3)
        left, top, right, bottom = s.frame_of(main)
        check_ends_with_zero(s, "the close button", lambda: s.click(right - 11, top + 10))


def scenario_window_menu(bindir):
    """The window menu's Close entry ends the program with 0 within a second."""
    with harness.session() as s:
        main = start_and_dismiss(s, os.path.join(bindir, PROGRAM))
        time.sleep(0.3)
        # Alt+Space opens openbox's window menu; Up from the top selects its
        # last entry, Close.
        s.key("alt+space")
        time.sleep(0.3)
        check(s.alive(), "the program ended on Alt+Space")
        check_ends_with_zero(s, "the window menu's Close", lambda: s.key("Up", "Return"))


def scenario_no_library(bindir):
    """Without the noise library: the error box alone, then an empty window until closed."""
    with harness.session() as s:
        alone = os.path.join(s.tmp, "alone")
        os.mkdir(alone)
        shutil.copy2(os.path.join(bindir, PROGRAM), alone)
        check(not os.path.exists(os.path.join(alone, "libPerlin.so")), "library beside the copy")
        s.launch(os.path.join(alone, PROGRAM))
        shots = wait_for_boxes(s, [ERROR_CAPTION])
        check_box_texts(s, bindir, shots, [ERROR_TEXT])

        main = s.wait_for_window(MAIN_TITLE)
        time.sleep(1.0)
        check(s.alive(), "the program ended after the error box")
        others = [w for w in s.program_windows() if w.name != MAIN_TITLE]
        check(not others, "another box appeared: %r" % others)
        shot = client_shot(s, main)
        shares = tone_shares(shot)
        log("empty window: %d colours, tones %s" % (shot.distinct_colours(), shares))
        check(shares["grass"] == 0 and shares["snow"] == 0, "the window shows terrain")
        s.activate(main)
        for key in ["w", "s", "a", "d"]:
            s.key(key)
        time.sleep(0.3)
        check(s.alive(), "walking keys ended the program after the failed start-up")
        check_ends_with_zero(s, "Alt+F4 on the empty window", lambda: s.key("alt+F4"))


def frames(s):
    return [t for e, t in s.probe_events() if e == "frame"]


def scenario_minimise(bindir):
    """No frames while minimised, frames again after restore; Ctrl+C (SIGINT) ends with 0."""
    with harness.session() as s:
        main = start_and_dismiss(s, os.path.join(bindir, PROBE))
        time.sleep(0.5)
        check(len(frames(s)) > 5, "no frames after start-up")
        harness.run(["xdotool", "windowminimize", "--sync", main.id], env=s.env())
        time.sleep(0.3)  # let the last frames before the minimise drain
        before = len(frames(s))
        time.sleep(1.5)
        during = len(frames(s)) - before
        log("frames in 1.5 s while minimised: %d" % during)
        check(during == 0, "%d frames rendered while minimised" % during)
        harness.run(["xdotool", "windowactivate", "--sync", main.id], env=s.env())
        time.sleep(1.0)
        after = len(frames(s)) - before - during
        log("frames in the 1 s after restore: %d" % after)
        check(after > 10, "frames did not resume after restore (%d)" % after)

        check_ends_with_zero(s, "SIGINT", lambda: s.send_signal(signal.SIGINT))


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def scenario_frame_rate(bindir):
    """Start-up time to the first frame without the boxes, 10 s of frame rate; SIGTERM ends it."""
    with harness.session() as s:
        main = start_and_dismiss(s, os.path.join(bindir, PROBE))
        events = s.probe_events()
        first = next(t for e, t in events if e == "frame")
        shown = [t for e, t in events if e == "box-shown"]
        closed = [t for e, t in events if e == "box-closed"]
        check(len(shown) == 3 and len(closed) == 3, "probe saw %d boxes" % len(shown))
        check(first > closed[-1], "a frame was rendered before the last box closed")
        in_boxes = sum(c - o for o, c in zip(shown, closed))
        launched_ms = s.launched_at * 1000.0
        startup = first - launched_ms - in_boxes
        ready = next(t for e, t in events if e == "scene-ready")
        log("start-up to first frame, boxes excluded: %.1f ms (launch to first box %.1f, "
            "height map %.1f, layers %.1f, blend to scene ready %.1f, then first frame %.1f)" %
            (startup, shown[0] - launched_ms, shown[1] - closed[0], shown[2] - closed[1],
             ready - closed[2], first - ready))
        check(startup < 3000, "start-up took %.0f ms" % startup)

        s.activate(main)
        time.sleep(0.5)
        mark = time.monotonic() * 1000.0
        time.sleep(10.0)
        end = time.monotonic() * 1000.0
        window = [t for t in frames(s) if mark <= t < end]
        check(len(window) > 10, "only %d frames in 10 s" % len(window))
        intervals = [b - a for a, b in zip(window, window[1:])]
        fps = (len(window) - 1) / ((window[-1] - window[0]) / 1000.0)
        log("frame rate over 10 s: %.1f fps, %d frames; interval min %.2f ms, median %.2f ms, "
            "99th percentile %.2f ms, max %.2f ms" %
            (fps, len(window), min(intervals), percentile(intervals, 50),
             percentile(intervals, 99), max(intervals)))
        # The tick counter has millisecond steps, so two frames can lie a little
        # under 10 ms apart in real time, never much less.
        check(min(intervals) > 8.9, "frames %.2f ms apart: the 10 ms pacing is broken" %
              min(intervals))
        check(fps <= 101, "%.1f frames per second is above the 100 fps cap" % fps)
        check(fps >= 20, "%.1f frames per second" % fps)

        check_ends_with_zero(s, "SIGTERM", lambda: s.send_signal(signal.SIGTERM))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % path)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def scenario_installed(bindir):
    """cmake --install into a fresh prefix gives a program that starts from there."""
    build = os.path.dirname(bindir)
    with harness.session() as s:
        prefix = os.path.join(s.tmp, "prefix")
        harness.run(["cmake", "--install", build, "--prefix", prefix], timeout=60)
        program = os.path.join(prefix, "bin", PROGRAM)
        check(os.access(program, os.X_OK), "no program at %s" % program)
        desktop = os.path.join(prefix, "share", "applications", "orvenna.desktop")
        harness.run(["desktop-file-validate", desktop])
        for size in (16, 32):
            png = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps",
                               "orvenna.png")
            check(os.path.exists(png), "no icon %s" % png)
            check(png_size(png) == (size, size), "%s is %r" % (png, png_size(png)))
        # Started from elsewhere, the installed program finds its noise library:
        # the first box is a progress box, not the error box.
        s.launch(program)
        box = s.wait_for(lambda: [w for w in s.program_windows() if w.name != MAIN_TITLE],
                         "the first box")[0]
        check(box.name == PROGRESS_CAPTION, "the installed program shows %r first" % box.name)
        log("installed to %s; the installed program started and showed %r" % (prefix, box.name))


SCENARIOS = {
    "installed": scenario_installed,
    "startup": scenario_startup,
    "close_button": scenario_close_button,
    "window_menu": scenario_window_menu,
    "no_library": scenario_no_library,
    "minimise": scenario_minimise,
    "frame_rate": scenario_frame_rate,
}

if __name__ == "__main__":
    sys.exit(harness.main(SCENARIOS))
