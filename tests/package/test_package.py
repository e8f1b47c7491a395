"""What the Debian package holds, unpacked with dpkg-deb -x.

ORVENNA_PACKAGE is the .deb, ORVENNA_PACKAGE_ROOT the folder it was unpacked
into, ORVENNA_BIN_DIR the build's own program, ORVENNA_VERSION the project's
version number.
"""
import gzip
import os
import subprocess

import pytest
from PIL import Image

PACKAGE = os.environ["ORVENNA_PACKAGE"]
ROOT = os.environ["ORVENNA_PACKAGE_ROOT"]
BIN_DIR = os.environ["ORVENNA_BIN_DIR"]
VERSION = os.environ["ORVENNA_VERSION"]
ICON_SIZES = (16, 32, 48, 64, 128, 256)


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
    helper = at("/usr/lib/orvenna/orvenna-boxes")
    assert os.path.isfile(helper) and not os.path.islink(helper)
    assert os.access(helper, os.X_OK), "the boxes' helper is not executable"


def test_program_leaves_gtk_to_its_boxes_helper():
    """GTK's libraries load in the boxes' helper process, not with the program."""
    def needed(path):
        dynamic = subprocess.run(["readelf", "-d", "-W", at(path)], check=True,
                                 capture_output=True, text=True).stdout
        return [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
                if "(NEEDED)" in line]
    assert not [lib for lib in needed("/usr/lib/orvenna/orvenna") if "gtk" in lib]
    assert "libgtk-3.so.0" in needed("/usr/lib/orvenna/orvenna-boxes")
    # And the helper takes nothing of the program's own toolkit.
    assert not [lib for lib in needed("/usr/lib/orvenna/orvenna-boxes") if "SDL" in lib]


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
                                  "/usr/lib/orvenna/orvenna-boxes"])
def test_binaries_are_stripped(path):
    sections = subprocess.run(["readelf", "-S", "-W", at(path)], check=True,
                              capture_output=True, text=True).stdout
    assert ".symtab" not in sections and ".debug_" not in sections


def test_man_page_is_section_6_from_the_help():
    with gzip.open(at("/usr/share/man/man6/orvenna.6.gz"), "rt") as f:
        page = f.read()
    assert '.TH ORVENNA "6"' in page
    assert "orvenna " + VERSION in page
    for option in (r"\-\-seed", r"\-\-export", r"\-\-size", r"\-\-help", r"\-\-version"):
        assert option in page


def icon(size):
    """(width, height, Pillow mode, rows of RGBA bytes) of the installed icon."""
    with Image.open(at("/usr/share/icons/hicolor/%dx%d/apps/orvenna.png" % (size, size))) as image:
        pixels = image.tobytes()
        row = image.size[0] * len(image.getbands())
        rows = [pixels[y * row:(y + 1) * row] for y in range(image.size[1])]
        return image.size[0], image.size[1], image.mode, rows


@pytest.mark.parametrize("size", ICON_SIZES)
def test_icons_are_whole_factor_enlargements(size):
    width, height, mode, rows = icon(size)
    assert (width, height, mode) == (size, size, "RGBA")
    # The largest embedded picture (32 or 16) whose side divides the size.
    source = 32 if size % 32 == 0 else 16
    _, _, _, small = icon(source)
    factor = size // source
    for y in range(size):
        for x in range(size):
            assert rows[y][4 * x:4 * x + 4] == small[y // factor][4 * (x // factor):
                                                                   4 * (x // factor) + 4]


def test_documents():
    with open(at("/usr/share/doc/orvenna/copyright")) as f:
        assert f.readline().startswith("Format: https://www.debian.org/doc/packaging-manuals/")
    with gzip.open(at("/usr/share/doc/orvenna/changelog.gz"), "rt") as f:
        assert f.readline().startswith("orvenna (%s) " % VERSION)


def test_metainfo_names_the_desktop_entry_and_this_release():
    with open(at("/usr/share/metainfo/org.orvenna.Orvenna.metainfo.xml")) as f:
        info = f.read()
    assert '<launchable type="desktop-id">orvenna.desktop</launchable>' in info
    assert '<release version="%s"' % VERSION in info
    assert "<content_rating" in info
    assert os.path.isfile(at("/usr/share/applications/orvenna.desktop"))
