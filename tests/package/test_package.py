"""What the Debian package holds, unpacked with dpkg-deb -x.

ORVENNA_PACKAGE is the .deb, ORVENNA_PACKAGE_ROOT the folder it was unpacked
into, ORVENNA_BIN_DIR the build's own program, ORVENNA_VERSION the project's
version number.
"""
import gzip
import os
import re
import subprocess
from xml.etree import ElementTree

import numpy as np
import pytest
from PIL import Image


PACKAGE = os.environ["ORVENNA_PACKAGE"]
ROOT = os.environ["ORVENNA_PACKAGE_ROOT"]
BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
VERSION = os.environ["ORVENNA_VERSION"]
PIXEL_ICON_SIZES = (16, 32)
SCALED_ICON_SIZES = (48, 64, 128, 256)
SVG_ICON = "/usr/share/icons/hicolor/scalable/apps/orvenna.svg"
METAINFO = "/usr/share/metainfo/org.orvenna.orvenna.metainfo.xml"
DESKTOP_ENTRY = "/usr/share/applications/orvenna.desktop"


def at(path):
    return os.path.join(ROOT, path.lstrip("/"))


def field(name):
    return subprocess.run(["dpkg-deb", "-f", PACKAGE, name], check=True, capture_output=True,
                          text=True).stdout.strip()


def no_display():
    return {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}


def test_control_fields():
    assert field("Package") == "orvenna"
    assert field("Version") == VERSION
    assert field("Section") == "games"
    depends = [d.strip().split(" ")[0] for d in field("Depends").split(",")]
    # The icon theme by hand; the libraries the program links from dpkg-shlibdeps.
    # libgtk-3-0 through the boxes' helper alone: the program does not link it.
    for package in ("adwaita-icon-theme", "libc6", "libsdl2-2.0-0", "libgtk-3-0", "zlib1g"):
        assert package in depends, field("Depends")


def test_command_is_a_relative_link_to_the_private_program():
    link = at("/usr/games/orvenna")
    assert os.path.islink(link)
    assert os.readlink(link) == "../lib/orvenna/orvenna"
    assert os.path.realpath(link) == os.path.realpath(at("/usr/lib/orvenna/orvenna"))
    assert os.path.isfile(at("/usr/lib/orvenna/libPerlin.so"))
    for name in ("orvenna-boxes", "orvenna-sdl-box"):
        helper = at("/usr/lib/orvenna/" + name)
        assert os.path.isfile(helper) and not os.path.islink(helper)
        assert os.access(helper, os.X_OK), "%s is not executable" % name


def test_program_leaves_gtk_to_its_boxes_helper():
    """GTK's libraries load in the boxes' helper process, not with the program."""
    def needed(path):
        dynamic = subprocess.run(["readelf", "-d", "-W", at(path)], check=True,
                                 capture_output=True, text=True).stdout
        return [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                if "(NEEDED)" in line]
    assert not [lib for lib in needed("/usr/lib/orvenna/orvenna") if "gtk" in lib]
    assert "libgtk-3.so.0" in needed("/usr/lib/orvenna/orvenna-boxes")
    # And the helper takes nothing of the program's own toolkit, nor SDL's box GTK.
    assert not [lib for lib in needed("/usr/lib/orvenna/orvenna-boxes") if "SDL" in lib]
    assert not [lib for lib in needed("/usr/lib/orvenna/orvenna-sdl-box") if "gtk" in lib]


def test_program_run_through_the_link_finds_its_library(tmp_path):
    """The unpacked, stripped program makes the same maps as the build's own,
    so it found libPerlin.so beside its real file, not beside the link."""
    packaged, built = tmp_path / "packaged", tmp_path / "built"
    packaged.mkdir()
    built.mkdir()
    for program, folder in ((at("/usr/games/orvenna"), packaged),
                            (os.path.join(BIN_DIR, "orvenna"), built)):
        done = subprocess.run([program, "--export", str(folder), "--seed", "99"],
                              env=no_display(), capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
    for name in ("height.png", "height16.png", "colour.png"):
        assert (packaged / name).read_bytes() == (built / name).read_bytes()


@pytest.mark.parametrize("path", ["/usr/lib/orvenna/orvenna", "/usr/lib/orvenna/libPerlin.so",
                                  "/usr/lib/orvenna/orvenna-boxes",
                                  "/usr/lib/orvenna/orvenna-sdl-box"])
def test_binaries_are_stripped(path):
    sections = subprocess.run(["readelf", "-S", "-W", at(path)], check=True,
                              capture_output=True, text=True).stdout
    assert ".symtab" not in sections and ".debug_" not in sections


def man_page():
    with gzip.open(at("/usr/share/man/man6/orvenna.6.gz"), "rt") as f:
        return f.read()


def man_sections(page):
    """The page's sections, in order, as (name, text) pairs."""
    parts = re.split(r'^\.SH "?([^"\n]*)"?\n', page, flags=re.M)
    return list(zip(parts[1::2], parts[2::2]))


def test_man_page_is_section_6_from_the_help():
    page = man_page()
    assert '.TH ORVENNA "6"' in page
    assert "orvenna " + VERSION in page
    for option in (r"\-\-seed", r"\-\-export", r"\-\-size", r"\-\-help", r"\-\-version"):
        assert option in page


def test_man_page_has_the_keys_the_exit_statuses_and_the_licence_in_their_places():
    sections = man_sections(man_page())
    assert [name for name, _ in sections] == ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS",
                                              "KEYS", "COPYRIGHT"]
    text = dict(sections)
    keys = re.findall(r"^\.TP\n\.BR? (.*)$", text["KEYS"], re.M)
    assert keys == ["W", "S", "A", "D", 'Alt+F4 ", the close button"', "Ctrl+C"], keys
    # The exit statuses close the options, each status once, and nothing after them.
    statuses = text["OPTIONS"].split('.SS "Exit status:"\n', 1)[1]
    assert re.findall(r"^\.TP\n(\S+)$", statuses, re.M) == ["0", "1", "2", "130", "143"]
    assert "License" not in statuses and ".SS" not in statuses
    # The licence under its own heading, with the holder the package's
    # copyright file names.
    with open(at("/usr/share/doc/orvenna/copyright")) as f:
        holder = re.search(r"^Copyright: (.*)$", f.read(), re.M).group(1)
    assert text["COPYRIGHT"].startswith("Copyright \\(co %s." % holder), text["COPYRIGHT"]
    assert "License: MIT" in text["COPYRIGHT"] and "NO WARRANTY" in text["COPYRIGHT"]


def rgba_pixels(path):
    """The pixels of an 8-bit RGBA PNG as a height x width x 4 array."""
    with Image.open(path) as picture:
        assert picture.mode == "RGBA", "%s is %s, not RGBA" % (path, picture.mode)
        return np.asarray(picture)


def icon_pixels(size):
    """The installed size x size icon as an array of RGBA rows."""
    pixels = rgba_pixels(at("/usr/share/icons/hicolor/%dx%d/apps/orvenna.png" % (size, size)))
    assert pixels.shape == (size, size, 4)
    return pixels


# The classic 16-colour palette the embedded pictures are drawn in.
PALETTE = {(r, g, b) for r, g, b in [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]}


@pytest.mark.parametrize("size", PIXEL_ICON_SIZES)
def test_small_icons_are_the_embedded_pictures(size):
    """At 16 and 32 px the pictures themselves: every pixel opaque and in the
    palette, or wholly transparent."""
    pixels = icon_pixels(size)
    alpha = pixels[..., 3]
    assert set(np.unique(alpha).tolist()) == {0, 255}
    colours = {tuple(p) for p in pixels[alpha == 255][:, :3].tolist()}
    assert colours <= PALETTE
    assert len(colours) >= 8


def premultiplied(pixels):
    return pixels[..., :3].astype(np.float64) * pixels[..., 3:] / 255.0


@pytest.mark.parametrize("size", SCALED_ICON_SIZES)
def test_large_icons_are_the_svg_drawn_sharp_at_their_size(size, tmp_path):
    """From 48 px up: the installed SVG rendered at that size (smooth edges,
    no enlarged pixels), a picture of the 32 px icon's motif."""
    pixels = icon_pixels(size)
    rendered = tmp_path / "icon.png"
    subprocess.run(["rsvg-convert", "--width=%d" % size, "--height=%d" % size,
                    "--output=%s" % rendered, at(SVG_ICON)], check=True)
    assert np.array_equal(pixels, rgba_pixels(rendered))
    # Antialiased, not blocks: edge pixels partly transparent and colours between
    # the palette's.
    assert ((pixels[..., 3] > 0) & (pixels[..., 3] < 255)).any()
    colours = {tuple(p) for p in pixels[pixels[..., 3] == 255][:, :3].tolist()}
    assert len(colours - PALETTE) > 16
    # Brought down to 32 px, it is the 32 px picture near enough: a mean
    # difference of some 10 in 255 where the picture turned over or moved by 3
    # px gives over 40.
    small = Image.fromarray(pixels, "RGBA").resize((32, 32), Image.BOX)
    difference = np.abs(premultiplied(np.asarray(small)) - premultiplied(icon_pixels(32)))
    assert difference.mean() < 20, difference.mean()


def test_scalable_icon():
    root = ElementTree.parse(at(SVG_ICON)).getroot()
    assert root.tag == "{http://www.w3.org/2000/svg}svg"
    _, _, width, height = (float(v) for v in root.get("viewBox").split())
    assert width == height
    # Nothing from outside the file: no linked picture, no script.
    text = open(at(SVG_ICON)).read()
    assert "<image" not in text and "<script" not in text and "href" not in text


def test_documents():
    with open(at("/usr/share/doc/orvenna/copyright")) as f:
        assert f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/")
    with gzip.open(at("/usr/share/doc/orvenna/changelog.gz"), "rt") as f:
        assert f.readline().startswith("orvenna (%s) " % VERSION)


def test_metainfo_names_the_desktop_entry_and_this_release():
    with open(at(METAINFO)) as f:
        info = f.read()
    assert "<id>org.orvenna.orvenna</id>" in info
    assert '<launchable type="desktop-id">orvenna.desktop</launchable>' in info
    assert '<release version="%s"' % VERSION in info
    assert "<content_rating" in info
    assert os.path.isfile(at(DESKTOP_ENTRY))


def test_metainfo_and_desktop_entry_are_clean_for_the_strictest_checks():
    """No finding at all, pedantic ones included (appstreamcli exits 0 on those)."""
    done = subprocess.run(["appstreamcli", "validate", "--pedantic", "--no-net", at(METAINFO)],
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.strip() == "\u2714 Validation was successful.", (
        done.stdout + done.stderr)
    done = subprocess.run(["desktop-file-validate", at(DESKTOP_ENTRY)], capture_output=True,
                          text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    with open(at(DESKTOP_ENTRY)) as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    assert entry["Comment"] not in ("", entry["Name"], "Orvenna Application")
