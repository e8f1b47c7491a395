"""The endless world, end to end: a walk far past the start's land, the line the program
leaves on stdout, and the two commands in it.

Run by ctest, or by hand:
python3 -m pytest tests/e2e/test_endless.py --bindir build/release/bin -s
"""

import os
import re
import signal
import time

import pytest
from PIL import Image

from harness import (MAIN_TITLE, PROGRESS_CAPTION, assert_ends_with_zero, log, run,
                     set_xft_dpi, tree_cpu_seconds)

PROBE = "orvenna_probe"
SEED = 42
# 1,000 steps of 5 units: 5,000 units along +z from the start, far past the
# 250 region's edge at 1,250 and past the land made before the first frame.
STEPS = 1000
EXIT_LINE = re.compile(
    r"place (-?\d+),(-?\d+): orvenna --endless --seed (\d+) --at (-?\d+),(-?\d+) starts here "
    r"again, orvenna --export DIR --seed (\d+) --size 1025 --origin (-?\d+),(-?\d+) exports "
    r"the land around it\n")


def is_background(p):
    """The clear colour, black, where no land is drawn (the darkest shaded rock is lighter)."""
    return max(p) <= 4


def land_to_the_horizon(picture):
    """(upper-middle background share, largest background share of a block of the lowest
    third, where the land is near and unfogged: a missing patch there is a hole)."""
    w, h = picture.width, picture.height
    band = [picture.pixel(x, y) for y in range(h // 3, h // 2) for x in range(w // 4, 3 * w // 4)]
    upper = sum(1 for p in band if is_background(p)) / len(band)
    worst = 0.0
    block = max(8, w // 16)
    for y0 in range(2 * h // 3, h - block + 1, block):
        for x0 in range(0, w - block + 1, block):
            holes = sum(1 for y in range(y0, y0 + block) for x in range(x0, x0 + block)
                        if is_background(picture.pixel(x, y)))
            worst = max(worst, holes / (block * block))
    return upper, worst


def sky_share(picture):
    """The background's share of the upper half's middle half: how much of the view is
    over the land's skyline."""
    w, h = picture.width, picture.height
    band = [picture.pixel(x, y) for y in range(h // 2) for x in range(w // 4, 3 * w // 4)]
    return sum(1 for p in band if is_background(p)) / len(band)


def start(session, launch, sanitizer, bindir, args, title=MAIN_TITLE):
    program = launch(os.path.join(bindir, PROBE), env=sanitizer.env(),
                     args=["--endless", "--seed", str(SEED)] + args)
    for _ in range(3):
        box = session.wait_for(lambda: session.boxes() or None, "a progress box")
        assert box[0].name == PROGRESS_CAPTION
        session.dismiss_box(box[0])
    main = session.wait_for_window(title)
    session.activate(main)
    session.wait_for(lambda: program.frames(), "the first frame")
    return program, main


def difference(a, b):
    """Mean absolute difference of two pictures of one size, 0 to 255."""
    pa, pb = list(a.pixels()), list(b.pixels())
    assert len(pa) == len(pb)
    return sum(abs(x - y) for p, q in zip(pa, pb) for x, y in zip(p, q)) / (3 * len(pa))


def test_walk_past_the_start_then_start_and_export_there(session, launch, sanitizer, bindir,
                                                        shots, tmp_path):
    s = session
    program, main = start(s, launch, sanitizer, bindir, [])
    start_view = s.settled_picture(main, "the start view", still_for=0.5)
    shots.save(start_view, "start")

    # Straight ahead, in bursts, each drawn before the next.
    for _ in range(STEPS // 50):
        s.key(*(["w"] * 50), delay=0)
    far = s.settled_picture(main, "the view after the walk", still_for=1.0)
    shots.save(far, "far")
    upper, worst = land_to_the_horizon(far)
    log("after %d steps: %.1f %% of the upper middle and at most %.1f %% of a lower block "
        "of the lowest third are background" % (STEPS, 100 * upper, 100 * worst))
    assert upper < 0.9, "no land toward the horizon after the walk"
    assert worst < 0.25, "a hole of background in the land after the walk"
    assert far.differing_pixels(start_view) > far.width * far.height // 4, \
        "the walk did not move the view"

    # The land around the eye made: no frame, no thread at work, the picture kept.
    frames, cpu, mark = len(program.frames()), tree_cpu_seconds(program.pid), time.monotonic()
    time.sleep(5.0)
    cpu = (tree_cpu_seconds(program.pid) - cpu) / (time.monotonic() - mark)
    frames = len(program.frames()) - frames
    log("at rest after the walk: %d frames, %.2f %% of one core" % (frames, 100 * cpu))
    assert frames == 0 and cpu <= 0.02
    assert s.screenshot(main).differing_pixels(far) == 0, "the picture changed at rest"

    s.activate(main)
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))
    said = program.stdout_text().splitlines(keepends=True)
    log("stdout: %r" % said)
    assert said[0].startswith("seed %d: " % SEED)
    assert len(said) == 2, "stdout: %r" % said
    m = EXIT_LINE.fullmatch(said[1])
    assert m is not None, "exit line: %r" % said[1]
    x, z = int(m.group(1)), int(m.group(2))
    assert (int(m.group(3)), int(m.group(6))) == (SEED, SEED)
    assert (int(m.group(4)), int(m.group(5))) == (x, z)
    # Heading +z from 0,0, 5 units a step: the eye went STEPS x 5 units along z.
    assert abs(x) <= 1 and abs(z - 5 * STEPS) <= 5, "the place %d,%d" % (x, z)
    origin = (int(m.group(7)), int(m.group(8)))
    grounds = [e for e, _ in program.probe_events() if e.startswith("ground-")]
    assert len(grounds) == 1, grounds
    ground = float(grounds[0][len("ground-"):])

    # The first command: the same place, the same picture as before leaving,
    # nearer to it than the start view is.
    again, main = start(s, launch, sanitizer, bindir, ["--at", "%d,%d" % (x, z)])
    there = s.settled_picture(main, "the view at the place again", still_for=1.0)
    shots.save(there, "again")
    near, away = difference(there, far), difference(there, start_view)
    log("at the place again: %.1f from the picture before leaving, %.1f from the start" % (
        near, away))
    assert near < 0.25 * away and near < 12, "not the same place"
    assert_ends_with_zero(again, "SIGTERM", lambda: again.send_signal(signal.SIGTERM))

    # The second: the export's centre sample is the ground at the place.
    folder = tmp_path / "around"
    folder.mkdir()
    out = run([os.path.join(bindir, "orvenna"), "--export", str(folder), "--seed", str(SEED),
               "--size", "1025", "--origin", "%d,%d" % origin], timeout=120)
    log("export: %r" % (out,))
    heights = Image.open(folder / "height.png")
    assert heights.size == (1025, 1025)
    centre = heights.getpixel((512, 512))
    # Sample heights: the byte over 255 of the 400 units the ground spans.
    log("export centre byte %d, ground at the place %.3f" % (centre, ground))
    assert abs(centre * 400.0 / 255.0 - ground) < 1e-3
    sanitizer.assert_clean("the endless walk, the start there and the export")


@pytest.mark.parametrize("dpi", [96, 192])
def test_a_start_a_million_units_out_draws_land_with_no_hole_and_stands_still(
        session, launch, sanitizer, bindir, shots, dpi):
    s = session
    if dpi != 96:
        set_xft_dpi(s.env(), dpi)
    program, main = start(s, launch, sanitizer, bindir, ["--at", "1000000,1000000"])
    picture = s.settled_picture(main, "the view a million units out", still_for=1.0)
    shots.save(picture, "million-%d" % dpi)
    upper, worst = land_to_the_horizon(picture)
    log("a million units out: %.1f %% of the upper middle and at most %.1f %% of a lower "
        "block of the lowest third are background" % (100 * upper, 100 * worst))
    assert upper < 0.9 and worst < 0.25
    assert picture.distinct_colours() > 200, "the picture is (nearly) uniform"
    # Two frames of the standing eye, the second drawn after a turn there and back.
    s.key("a", "d", delay=50)
    again = s.settled_picture(main, "the view after a turn there and back", still_for=0.5)
    assert again.differing_pixels(picture) == 0, "the picture moved with the eye standing"

    # Round about, 30 degrees at a time, to the view that sees farthest: the most
    # background over the land's skyline, and land to it without a hole.
    views = []
    for turn in range(12):
        s.key(*(["d"] * 15), delay=0)
        view = s.settled_picture(main, "the view turned %d degrees" % (30 * (turn + 1)),
                                 still_for=0.5)
        views.append((sky_share(view), turn, view))
    sky, turn, far = max(views, key=lambda v: v[0])
    shots.save(far, "million-horizon-%d" % dpi)
    upper, worst = land_to_the_horizon(far)
    log("a million units out, turned %d degrees: %.1f %% of the upper half over the "
        "skyline, at most %.1f %% of a lower block background" % (
            30 * (turn + 1), 100 * sky, 100 * worst))
    assert 0.05 < sky < 0.9, "no view over the land to its skyline"
    assert worst < 0.25, "a hole of background in the land"
    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))
    said = program.stdout_text().splitlines()
    assert said[-1].startswith("place 1000000,1000000: "), said
    sanitizer.assert_clean("the start a million units out")


# The land's last world place on each axis (the last whole patch's far edge at or
# below the 32-bit sample range's end, 10 units a sample, the start's land at
# samples 0..249).
LAND_MOST = (2147483647 // 32 * 32) * 10 - 1250
WORLDS_END_TITLE = MAIN_TITLE + " — край мира: дальше земли нет"


def test_the_worlds_end_holds_the_walker_and_says_so(session, launch, sanitizer, bindir, shots,
                                                     tmp_path):
    s = session
    program, main = start(s, launch, sanitizer, bindir, ["--at", "%d,0" % (LAND_MOST - 30)])
    assert s.name_of(main.id) == MAIN_TITLE
    # From +z to +x (45 turns of 2 degrees), then 10 steps of 5 units: 30 to the end
    # and 20 into it.
    s.key(*(["a"] * 45), delay=0)
    s.key(*(["w"] * 10), delay=0)
    s.wait_for(lambda: s.name_of(main.id) == WORLDS_END_TITLE, "the caption at the world's end")
    # Out over the end there is nothing: the background, no land wrapped round.
    outward = s.settled_picture(main, "the view out over the world's end", still_for=0.5)
    shots.save(outward, "end-outward")
    assert outward.distinct_colours() == 1 and is_background(outward.pixel(0, 0))
    # Turned about, on the edge still: the land it came over.
    s.key(*(["a"] * 90), delay=0)
    s.wait_for(lambda: sum(1 for e, _ in program.probe_events() if e == "walk") == 145,
               "the 145 keys")
    inward = s.settled_picture(main, "the view back from the world's end", still_for=0.5)
    shots.save(inward, "end-inward")
    _, worst = land_to_the_horizon(inward)
    assert worst < 0.25 and inward.distinct_colours() > 200, "no land back from the end"
    assert s.name_of(main.id) == WORLDS_END_TITLE
    # A step off the edge, and the caption is the window's own again; back onto it
    # (backwards, toward the end), and it says so again.
    s.key("w", delay=0)
    s.wait_for(lambda: s.name_of(main.id) == MAIN_TITLE, "the caption off the world's end")
    s.key("s", "s", delay=0)
    s.wait_for(lambda: s.name_of(main.id) == WORLDS_END_TITLE, "the caption at the end again")

    assert_ends_with_zero(program, "SIGTERM", lambda: program.send_signal(signal.SIGTERM))
    m = EXIT_LINE.fullmatch(program.stdout_text().splitlines(keepends=True)[-1])
    assert m is not None, program.stdout_text()
    assert (int(m.group(1)), int(m.group(2))) == (LAND_MOST, 0)
    # Both commands of the line are taken: the export's square is held inside the
    # 32-bit samples, its right edge the range's last column.
    origin = (int(m.group(7)), int(m.group(8)))
    assert origin[0] == 2147483647 - 1024, origin
    folder = tmp_path / "end"
    folder.mkdir()
    run([os.path.join(bindir, "orvenna"), "--export", str(folder), "--seed", str(SEED),
         "--size", "1025", "--origin", "%d,%d" % origin], timeout=120)
    assert Image.open(folder / "height.png").size == (1025, 1025)
    # Started on the edge, the window says so from the first frame.
    again, main = start(s, launch, sanitizer, bindir, ["--at", "%d,%d" % (LAND_MOST, 0)],
                        title=WORLDS_END_TITLE)
    assert_ends_with_zero(again, "SIGTERM", lambda: again.send_signal(signal.SIGTERM))
    sanitizer.assert_clean("the world's end")
