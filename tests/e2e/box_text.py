"""Reading the text of the program's message boxes.

The boxes are GTK message dialogs: an icon on the left, the text beside it, an
OK button below. Their text is compared, pixel for pixel, with the same texts
drawn in plain GTK labels by the reference program (orvenna_text_reference,
built with the tests), which uses the same theme, font and font resolution. It
is the one place that knows how a box renders its text.
"""

import os
import subprocess

# The program that draws the reference of a box's text (tests/support/GtkTextReference.c).
REFERENCE = "orvenna_text_reference"


def assert_box_texts(session, bindir, shots, texts):
    """Each box's text line is, pixel for pixel, its expected text in the boxes' font.
    `shots` are screenshots of the boxes, one per text, in order."""
    expected = _reference_lines(session, bindir, texts)
    for i, (shot, text, want) in enumerate(zip(shots, texts, expected)):
        lines = _text_lines(shot, after_icon=True)
        assert lines, "box %d shows no text" % (i + 1)
        # The first line is the text, the second the button's label.
        assert lines[0] == want, "box %d does not read %r (%dx%d px of ink, expected %dx%d)" % (
            i + 1, text, len(lines[0][0]), len(lines[0]), len(want[0]), len(want))
        print("box %d reads %r (%d px wide)" % (i + 1, text, len(want[0])), flush=True)


def box_drawn(image):
    """Whether a box's picture shows its icon and, beside it, its text and its
    button's label: what a box that has drawn itself shows."""
    mask = _ink_mask(image)
    if _icon_span(mask, image) is None:
        return False
    return len(_text_lines(image, after_icon=True, mask=mask)) >= 2


def box_layout(image):
    """What a box's picture holds: (the icon's width in px, its lines of text
    beside the icon, each as in _text_lines: the text, then the button's label)."""
    mask = _ink_mask(image)
    start, end = _icon_columns(mask, image)
    return end - start, _text_lines(image, after_icon=True, mask=mask)


def _ink_mask(image):
    background = image.pixel(2, 2)

    def ink(p):
        return sum(abs(a - b) for a, b in zip(p, background)) > 120

    return [[ink(image.pixel(x, y)) for x in range(image.width)] for y in range(image.height)]


def _icon_span(mask, image):
    """The columns of the box's icon: the first blot of ink from the left in
    the picture's upper two thirds (above the button); None without ink."""
    inked = [any(mask[y][x] for y in range(image.height * 2 // 3)) for x in range(image.width)]
    if True not in inked:
        return None
    start = inked.index(True)
    return start, inked.index(False, start) if False in inked[start:] else image.width


def _icon_columns(mask, image):
    span = _icon_span(mask, image)
    assert span is not None, "no icon in the box"
    return span


def _text_lines(image, after_icon=False, mask=None):
    """Each line of text in a picture, as its ink bitmap cropped to the ink.
    after_icon: leave out the box's icon."""
    if mask is None:
        mask = _ink_mask(image)
    left = _icon_columns(mask, image)[1] if after_icon else 0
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


def _reference_lines(session, bindir, texts):
    """The texts as GTK draws them in the boxes' theme and font, one line each,
    shown by the reference program in the same session."""
    viewer = subprocess.Popen(
        [os.path.join(bindir, REFERENCE), "reference"] + list(texts), env=session.env(),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = session.wait_for_window("reference")
        shot = session.settled_picture(window, "the reference texts drawn",
                                       ready=lambda image: len(_text_lines(image)) >= len(texts))
        lines = _text_lines(shot)
    finally:
        viewer.kill()
        viewer.wait()
    assert len(lines) == len(texts), "the reference shows %d lines, not %d" % (
        len(lines), len(texts))
    return lines
