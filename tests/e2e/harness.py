"""Driving the real program in a real X session, as a user would.

Every test gets its own X server (Xvfb on a display number held for it alone)
with the openbox window manager, from tests/support/xsession.py, so tests can run side by side without taking each
other's keyboard focus. The program is driven
with xdotool (XTEST key and mouse events) and judged from what the X server
holds: the window manager's client list, window properties and screenshots
(ImageMagick's import). conftest.py turns these pieces into pytest fixtures.
"""

import io
import os
import re
import shutil
import signal
import subprocess
import time

import PIL.Image

from xsession import (SCREEN_SIZE, X_QUERY_SECONDS, Session, XServer,  # noqa: F401
                      stop, supporting_wm)

# Texts the program shows, as the user reads them.
PROGRESS_CAPTION = "Нажмите ОК для продолжения"
PROGRESS_TEXTS = ["Генерирую карту высот....", "Генерирую текстуры....", "Строю итоговую текстуру...."]
ERROR_CAPTION = "Ошибка при загрузке модуля генерации!"
ERROR_TEXT = "Не могу найти необходимую ДЛЛ!"
MAIN_TITLE = "Orvenna"


# The message boxes' programs, which the program starts from its own folder:
# GTK's helper, and SDL's box where GTK cannot show one.
BOXES_HELPER = "orvenna-boxes"
SDL_BOX = "orvenna-sdl-box"


def copy_program(bindir, program, folder, helper=True):
    """Copy `program` into `folder` with SDL's box and the boxes' GTK helper
    beside it (the helper unless `helper` is false), as an install lays them
    out, but without the noise library; returns the copy's path."""
    shutil.copy2(os.path.join(bindir, program), folder)
    shutil.copy2(os.path.join(bindir, SDL_BOX), folder)
    if helper:
        shutil.copy2(os.path.join(bindir, BOXES_HELPER), folder)
    return os.path.join(folder, program)


def child_pids(pid):
    """The processes `pid` has started and not yet reaped (a box's process)."""
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def ended(pid):
    """Whether the process is gone or only waits to be reaped by whoever
    took it over."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True

# Set on a message box before it is dismissed: the X server may hand the next
# box the same window id, and that new window does not carry the mark.
_SEEN_MARK = "_ORVENNA_TEST_SEEN"


class HelperFailed(Exception):
    """A helper command (xdotool, xprop, ...) failed."""


def log(*parts):
    print(*parts, flush=True)


def run(args, env=None, timeout=10, binary=False):
    """Run a helper command with a timeout; returns its stdout."""
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=timeout)
    if result.returncode != 0:
        raise HelperFailed("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                                  result.stderr.decode(errors="replace")))
    return result.stdout if binary else result.stdout.decode("utf-8", errors="replace")


def wait_until(predicate, what, timeout, while_alive=None, describe=None):
    """The first true value of `predicate`, polled until `timeout` seconds pass.
    Gives up early when `while_alive` (a Program) has ended."""
    deadline = time.monotonic() + timeout
    while True:
        if while_alive is not None and not while_alive.alive():
            raise AssertionError("the program ended (status %s) while waiting for %s" %
                                 (while_alive.returncode, what))
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            break
        time.sleep(0.02)
    raise AssertionError("timed out after %g s waiting for %s%s" %
                         (timeout, what, "; " + describe() if describe else ""))


def assert_ends_with_zero(program, what, action, within=5.0, status=0):
    """Do `action`; the program must end with `status` (0). It ends at once, and the time it
    took is printed; `within` seconds is only the outer limit of a machine under load (what
    must not happen before the end, the tests check by the program's own events)."""
    t0 = time.monotonic()
    action()
    got = program.wait_exit(timeout=3 * within)
    elapsed = time.monotonic() - t0
    log("%s: status %s after %.3f s" % (what, got, elapsed))
    assert got == status, "%s ended the program with status %s, not %s" % (what, got, status)
    assert elapsed < within, "%s took %.3f s to end the program" % (what, elapsed)


def process_tree(pid):
    """`pid` and every process it started that still runs."""
    pids = [pid]
    for p in pids:
        pids += child_pids(p)
    return pids


def tree_cpu_seconds(pid):
    """CPU time the process and all it started have used so far: the
    scheduler's count of every thread, in nanoseconds."""
    total = 0
    for p in process_tree(pid):
        try:
            for task in os.listdir("/proc/%d/task" % p):
                with open("/proc/%d/task/%s/schedstat" % (p, task)) as f:
                    total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


# ---- pictures -------------------------------------------------------------------


class Image:
    """An RGB screenshot: width, height and one (r, g, b) triple per pixel, rows top down."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return self.data[i], self.data[i + 1], self.data[i + 2]

    def crop(self, x, y, w, h):
        rows = [self.data[3 * ((y + r) * self.width + x):3 * ((y + r) * self.width + x + w)]
                for r in range(h)]
        return Image(w, h, b"".join(rows))

    def pixels(self):
        d = self.data
        return list(zip(d[0::3], d[1::3], d[2::3]))

    def distinct_colours(self):
        return len(set(self.pixels()))

    def differing_pixels(self, other):
        assert (self.width, self.height) == (other.width, other.height), \
            "screenshot sizes differ: %dx%d and %dx%d" % (self.width, self.height,
                                                          other.width, other.height)
        if self.data == other.data:
            return 0
        return sum(1 for p, q in zip(self.pixels(), other.pixels()) if p != q)

    def pil(self):
        """The picture as a Pillow image."""
        return PIL.Image.frombytes("RGB", (self.width, self.height), self.data)

    def save_png(self, path):
        """The very picture a test judged, as an 8-bit RGB PNG to look at."""
        self.pil().save(path, "PNG")


def parse_screenshot(raw):
    """An Image from the bytes of a picture file (the PPM that import writes)."""
    with PIL.Image.open(io.BytesIO(raw)) as picture:
        assert picture.mode == "RGB", "screenshot is %s, not 8-bit RGB" % picture.mode
        return Image(picture.width, picture.height, picture.tobytes())


# ---- the X server and the window manager ------------------------------------------


def set_xft_dpi(env, dpi):
    """Set the desktop's font resolution, Xft.dpi, in the server's resource
    database as a desktop's settings daemon would, for programs started after."""
    result = subprocess.run(["xrdb", "-nocpp", "-merge"], input=b"Xft.dpi: %d\n" % dpi, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=10)
    if result.returncode != 0:
        raise HelperFailed("xrdb -merge failed (%d): %s" % (
            result.returncode, result.stderr.decode(errors="replace")))
    resources = run(["xrdb", "-query"], env=env)
    assert re.search(r"^Xft\.dpi:\s*%d$" % dpi, resources, re.M), \
        "Xft.dpi did not reach the server's resources: %r" % resources


# ---- the program ------------------------------------------------------------------


def _as_from_a_terminal():
    # A test runner may run as a shell's background job, which starts with
    # SIGINT and SIGQUIT ignored, and the program keeps a signal it was
    # started with ignored; from a terminal they come at their defaults.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT):
        signal.signal(sig, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT))


class Program:
    """One run of a program in a session, its stderr kept in a file. It starts
    as a terminal starts a command: SIGINT and SIGTERM at their defaults.
    `path` without a slash is looked up on the PATH of `env`."""

    def __init__(self, path, env, cwd, stderr_path, args=()):
        self.path = path
        self.stderr_path = stderr_path
        self.stdout_path = stderr_path.replace("stderr", "stdout")
        with open(stderr_path, "wb") as stderr, open(self.stdout_path, "wb") as stdout:
            self.launched_at = time.monotonic()
            self.process = subprocess.Popen([path] + list(args), env=env,
                                            stdin=subprocess.DEVNULL, stdout=stdout,
                                            stderr=stderr, cwd=cwd,
                                            preexec_fn=_as_from_a_terminal)

    @property
    def pid(self):
        return self.process.pid

    @property
    def returncode(self):
        return self.process.returncode

    def alive(self):
        return self.process.poll() is None

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def stdout_text(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode(errors="replace")

    def probe_events(self):
        """(event, milliseconds) pairs the probe build wrote, in order."""
        events = []
        for line in self.stderr_text().splitlines():
            parts = line.split()
            if len(parts) == 2:
                try:
                    events.append((parts[0], float(parts[1])))
                except ValueError:
                    pass
        return events

    def frames(self):
        return [t for e, t in self.probe_events() if e == "frame"]

    def wait_exit(self, timeout):
        """Exit status, or None when the program is still running after `timeout` seconds."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def send_signal(self, sig):
        self.process.send_signal(sig)

    def ignored_signals(self):
        """The signals the running program ignores, from /proc."""
        with open("/proc/%d/status" % self.pid) as f:
            mask = int(re.search(r"^SigIgn:\s*([0-9a-f]+)$", f.read(), re.M).group(1), 16)
        return {sig for sig in signal.Signals if mask & (1 << (sig - 1))}

    def kill(self):
        # A program with a message box up holds SIGTERM back: kill it outright.
        if self.alive():
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()


# ---- windows ------------------------------------------------------------------------


class Window:
    def __init__(self, wid, name, width, height, x, y, pid=None, transient_for=None):
        self.id = wid
        self.name = name
        self.width = width
        self.height = height
        self.x = x  # absolute position of the client area
        self.y = y
        self.pid = pid
        self.transient_for = transient_for

    def __repr__(self):
        return "Window(%s %r %dx%d+%d+%d)" % (self.id, self.name, self.width, self.height,
                                             self.x, self.y)


_NAME_PROPERTY = re.compile(r'^(?:_NET_WM_NAME|WM_NAME)\(\w+\) = "(.*)"$', re.M)
_PID_PROPERTY = re.compile(r"^_NET_WM_PID\(CARDINAL\) = (\d+)$", re.M)
_TRANSIENT_PROPERTY = re.compile(r"^WM_TRANSIENT_FOR\(WINDOW\): window id # (0x[0-9a-f]+)$",
                                 re.M)
_GEOMETRY = {key: re.compile(r"^\s*%s:\s*(-?\d+)" % key, re.M) for key in
             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}


class XSession:
    """A server with its window manager: the windows on it, input, screenshots."""

    def __init__(self, server, tmp):
        self.server = server
        self.display = server.display
        self.tmp = tmp
        self.program = None  # the Program being judged, once launched

    def env(self):
        return self.server.env()

    # ---- windows -----------------------------------------------------------------

    def properties(self, wid, *names):
        """xprop's text for a window's properties, or None when the window is gone."""
        result = subprocess.run(["xprop", "-id", wid] + list(names), env=self.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                timeout=X_QUERY_SECONDS)
        return result.stdout.decode("utf-8", errors="replace") if result.returncode == 0 else None

    def window(self, wid):
        """The window `wid` as it is now when it is viewable, else None."""
        props = self.properties(wid, "_NET_WM_NAME", "WM_NAME", "_NET_WM_PID",
                                "WM_TRANSIENT_FOR")
        info = subprocess.run(["xwininfo", "-id", wid], env=self.env(), stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=X_QUERY_SECONDS)
        out = info.stdout.decode("utf-8", errors="replace")
        if props is None or info.returncode != 0 or "IsViewable" not in out:
            return None
        geometry = [int(_GEOMETRY[k].search(out).group(1)) for k in _GEOMETRY]
        name = _NAME_PROPERTY.search(props)
        pid = _PID_PROPERTY.search(props)
        parent = _TRANSIENT_PROPERTY.search(props)
        return Window(wid, name.group(1).replace('\\"', '"') if name else None,
                      geometry[2], geometry[3], geometry[0], geometry[1],
                      pid=int(pid.group(1)) if pid else None,
                      transient_for=parent.group(1) if parent else None)

    def client_ids(self):
        """The windows the window manager manages, in the order it took them
        on, shown or not (a minimised one too): its _NET_CLIENT_LIST."""
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=X_QUERY_SECONDS).stdout.decode(errors="replace")
        return re.findall(r"0x[0-9a-f]+", out.partition("#")[2])

    def windows(self):
        """Every viewable top-level window the window manager manages, in the
        order it took them on."""
        found = []
        for wid in self.client_ids():
            w = self.window(wid)
            if w is not None:
                found.append(w)
        return found

    def net_wm_state(self, wid):
        """The window's _NET_WM_STATE atoms as names (an empty set when it has
        none), or None when the window is gone."""
        props = self.properties(wid, "_NET_WM_STATE")
        if props is None:
            return None
        return set(re.findall(r"_NET_WM_STATE_\w+", props.partition("=")[2]))

    def name_of(self, wid):
        """The window's caption, shown or not, or None."""
        m = _NAME_PROPERTY.search(self.properties(wid, "_NET_WM_NAME", "WM_NAME") or "")
        return m.group(1).replace('\\"', '"') if m else None

    def owner_pid(self, wid):
        props = self.properties(wid, "_NET_WM_PID")
        m = _PID_PROPERTY.search(props or "")
        return int(m.group(1)) if m else None

    def program_windows(self):
        """The program's windows: those carrying its process id or its boxes'
        helper's, and those transient for one of them (a message box names the
        main window, which may not be shown yet)."""
        if self.program is None:
            return []
        pids = {self.program.pid} | set(child_pids(self.program.pid))
        return [w for w in self.windows() if w.pid in pids or
                (w.transient_for is not None and self.owner_pid(w.transient_for) in pids)]

    def boxes(self):
        """The program's windows other than its main window: its message boxes."""
        return [w for w in self.program_windows()
                if not (w.name == MAIN_TITLE and w.transient_for is None)]

    def describe(self):
        return "windows: %r" % self.windows()

    def wait_for(self, predicate, what, timeout=15):
        return wait_until(predicate, what, timeout, while_alive=self.program,
                          describe=self.describe)

    def wait_for_window(self, name, timeout=15):
        """The first window called `name`; the main window is the program's own."""
        def find():
            pool = self.program_windows() if name == MAIN_TITLE else self.windows()
            matches = [w for w in pool if w.name == name]
            return matches[0] if matches else None
        return self.wait_for(find, "window %r" % name, timeout)

    def is_up(self, window):
        return any(w.id == window.id for w in self.windows())

    # ---- input -------------------------------------------------------------------

    def activate(self, window):
        run(["xdotool", "windowactivate", "--sync", window.id], env=self.env())
        # Wait until the window really has the keyboard focus.
        self.wait_for(lambda: int(run(["xdotool", "getwindowfocus"], env=self.env()).strip() or 0)
                      == int(window.id, 16), "focus on %r" % window.name, timeout=5)

    def key(self, *keys, delay=30, timeout=10):
        run(["xdotool", "key", "--delay", str(delay)] + list(keys), env=self.env(),
            timeout=timeout)

    def click(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=self.env())

    def dismiss_box(self, box, timeout=10):
        """Press Return in a message box, as a user who reads it and presses OK:
        focus the box, type, and wait for that very box to be gone.

        The key goes to the focused window (XTEST), never to a window by id: a
        GTK dialog ignores key events sent straight to it."""
        run(["xprop", "-id", box.id, "-f", _SEEN_MARK, "32c", "-set", _SEEN_MARK, "1"],
            env=self.env())
        run(["xdotool", "windowactivate", "--sync", box.id, "key", "Return"], env=self.env())

        def gone():
            props = self.properties(box.id, _SEEN_MARK)
            return props is None or "not found" in props or not self.is_up(box)
        self.wait_for(gone, "box %r to close after Return" % box.name, timeout)

    # ---- screenshots ---------------------------------------------------------------

    def screenshot(self, window=None):
        target = "root" if window is None else window.id
        raw = run(["timeout", "10", "import", "-window", target, "-depth", "8", "ppm:-"],
                  env=self.env(), timeout=15, binary=True)
        return parse_screenshot(raw)

    def settled_picture(self, window, what, ready=None, still_for=0.0, timeout=15):
        """A screenshot of `window` once it is drawn: the same picture twice in a
        row, and for `still_for` seconds at least, of which `ready(picture)`,
        when given, holds (a box not drawn yet is as still as a drawn one)."""
        last = []  # the picture, and when it was first seen

        def still():
            shot, now = self.screenshot(window), time.monotonic()
            if not last or shot.data != last[0].data:
                last[:] = [shot, now]
                return None
            return shot if now - last[1] >= still_for and (ready is None or ready(shot)) else None
        return self.wait_for(still, what, timeout)

    def settle_on(self, window, picture, timeout=15):
        """The window's screenshot once it shows `picture`, or the last one
        taken when `timeout` seconds pass first (the caller compares it)."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screenshot(window)
            if shot.data == picture.data or time.monotonic() >= deadline:
                return shot
            time.sleep(0.02)

    def top_levels(self):
        """The ids of the windows on the root that are viewable now: clients'
        frames and the window manager's own (its menus among them)."""
        # xdotool search fails when it finds nothing: an answer like any other.
        out = subprocess.run(["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", ""],
                             env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=X_QUERY_SECONDS).stdout.decode(errors="replace")
        return set(out.split())

    def geometry(self, window):
        """Where the window's client area is now: (x, y, width, height) on the screen."""
        out = run(["xwininfo", "-id", window.id], env=self.env())
        values = []
        for key, pattern in _GEOMETRY.items():
            m = pattern.search(out)
            assert m is not None, "xwininfo gives no %s for %r" % (key, window)
            values.append(int(m.group(1)))
        return tuple(values)

    def motif_hints(self, window):
        """The window's _MOTIF_WM_HINTS as integers (flags, functions,
        decorations, input mode, status), or None when it has none."""
        out = run(["xprop", "-id", window.id, "_MOTIF_WM_HINTS"], env=self.env())
        if "=" not in out:
            return None
        return [int(v, 0) for v in out.partition("=")[2].replace(",", " ").split()]

    def size_hints(self, window):
        """The window's WM_NORMAL_HINTS: {'minimum': (w, h), 'maximum': (w, h), ...}
        for each size the program gave."""
        out = run(["xprop", "-id", window.id, "WM_NORMAL_HINTS"], env=self.env())
        return {m.group(1): (int(m.group(2)), int(m.group(3))) for m in
                re.finditer(r"program specified (\w+) size: (\d+) by (\d+)", out)}

    def frame_of(self, window):
        """Outer frame (left, top, right, bottom) the window manager has put around a window now."""
        out = run(["xprop", "-id", window.id, "_NET_FRAME_EXTENTS"], env=self.env())
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        assert m is not None, "no frame extents on %r" % window
        left, right, top, bottom = (int(v) for v in m.groups())
        x, y, width, height = self.geometry(window)
        return (x - left, y - top, x + width + right, y + height + bottom)
