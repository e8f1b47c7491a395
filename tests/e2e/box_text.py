"""Reading the text of the program's message boxes.

This compares SDL's message boxes, which draw their text in an X core font,
with the same texts drawn by xmessage in that font, pixel for pixel. It is the
one place that knows how a box renders its text: a different kind of box needs
a different assert_box_texts, and nothing else changes.
"""

import subprocess
import time

# The X core font SDL's message boxes draw their text with.
BOX_FONT = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*"


def assert_box_texts(session, shots, texts):
    """Each box's text line is, pixel for pixel, its expected text in the boxes' font.
    `shots` are screenshots of the boxes, one per text, in order."""
    expected = _reference_lines(session, texts)
    for i, (shot, text, want) in enumerate(zip(shots, texts, expected)):
        lines = _text_lines(shot)
        assert lines, "box %d shows no text" % (i + 1)
        # The first line is the text, the second the button's label.
        assert lines[0] == want, "box %d does not read %r (%dx%d px of ink, expected %dx%d)" % (
            i + 1, text, len(lines[0][0]), len(lines[0]), len(want[0]), len(want))
        print("box %d reads %r (%d px wide)" % (i + 1, text, len(want[0])), flush=True)


def _text_lines(image):
    """Each line of text in a picture, as its ink bitmap cropped to the ink."""
    background = image.pixel(2, 2)

    def ink(p):
        return sum(abs(a - b) for a, b in zip(p, background)) > 120

    mask = [[ink(image.pixel(x, y)) for x in range(image.width)] for y in range(image.height)]
    lines, top = [], None
    for y in range(image.height + 1):
        has = y < image.height and any(mask[y])
        if has and top is None:
            top = y
        elif not has and top is not None:
            columns = [x for x in range(image.width) if any(mask[r][x] for r in range(top, y))]
            lines.append(tuple(tuple(mask[r][columns[0]:columns[-1] + 1]) for r in range(top, y)))
            top = None
    return lines


def _reference_lines(session, texts):
    """The texts as the X server draws them in the message boxes' font, one line
    each, shown by another program (xmessage) in the same session."""
    viewer = subprocess.Popen(
        ["xmessage", "-title", "reference", "-buttons", "",
         "-xrm", "*international: true", "-xrm", "*fontSet: " + BOX_FONT,
         "-xrm", "*message.scrollVertical: never", "-xrm", "*message.scrollHorizontal: never",
         "-xrm", "*message.borderWidth: 0", "\n\n".join(texts)], env=session.env(),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = session.wait_for_window("reference")
        time.sleep(0.2)
        lines = _text_lines(session.screenshot(window))
    finally:
        viewer.kill()
        viewer.wait()
    assert len(lines) == len(texts), "the reference shows %d lines, not %d" % (
        len(lines), len(texts))
    return lines
