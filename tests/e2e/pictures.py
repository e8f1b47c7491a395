"""Judging screenshots of the terrain: which tones a picture holds, how much is lit."""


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


def percentages(shares):
    return {k: "%.1f%%" % (100 * v) for k, v in shares.items()}


def lit_share(image):
    """Share of the picture's pixels that are not black."""
    return sum(1 for p in image.pixels() if max(p) > 24) / (image.width * image.height)


def terrain_pixels_outside(image, box, step=3):
    """Grass-toned pixels of a root screenshot outside a box's frame, on a sparse grid."""
    left, top, right, bottom = box
    d, width = image.data, image.width
    count = 0
    for y in range(0, image.height, step):
        row = 3 * y * width
        in_box_rows = top <= y < bottom
        for x in range(0, width, step):
            if in_box_rows and left <= x < right:
                continue
            i = row + 3 * x
            # tone() == "grass", spelled out: this runs over a whole screen.
            r, g, b = d[i], d[i + 1], d[i + 2]
            if g > r + 12 and g > b + 12:
                count += 1
    return count
