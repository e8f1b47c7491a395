"""Driving the real program in a real X session, as a user would.

Every scenario starts its own X server (Xvfb, a display between 150 and 199)
with the openbox window manager, so scenarios can run side by side without
taking each other's keyboard focus. The program is driven with xdotool (XTEST
key and mouse events) and judged from what the X server holds: the window tree
(xwininfo), window names, and screenshots (ImageMagick's import).
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Texts the program shows, as the user reads them.
PROGRESS_CAPTION = "Нажмите ОК для продолжения"
PROGRESS_TEXTS = ["Генерирую карту высот....", "Генерирую текстуры....", "Строю итоговую текстуру...."]
ERROR_CAPTION = "Ошибка при загрузке модуля генерации!"
ERROR_TEXT = "Не могу найти необходимую ДЛЛ!"
MAIN_TITLE = "Orvenna"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def log(*parts):
    print(*parts, flush=True)


def run(args, env=None, timeout=10, binary=False):
    """Run a helper command with a timeout; returns its stdout."""
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=timeout)
    if result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(args), result.returncode,
                                             result.stderr.decode(errors="replace")))
    return result.stdout if binary else result.stdout.decode("utf-8", errors="replace")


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
        return [(d[i], d[i + 1], d[i + 2]) for i in range(0, len(d), 3)]

    def distinct_colours(self):
        return len(set(self.pixels()))

    def differing_pixels(self, other):
        check(self.width == other.width and self.height == other.height, "screenshot sizes differ")
        a, b = self.data, other.data
        return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])

    def save_ppm(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.data)


def parse_ppm(raw):
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", raw)
    check(m is not None, "screenshot is not a PPM image")
    width, height = int(m.group(1)), int(m.group(2))
    check(m.group(3) == b"255", "screenshot is not 8 bits per channel")
    data = raw[m.end():m.end() + 3 * width * height]
    check(len(data) == 3 * width * height, "screenshot is truncated")
    return Image(width, height, data)


class Window:
    def __init__(self, wid, name, width, height, x, y):
        self.id = wid
        self.name = name
        self.width = width
        self.height = height
        self.x = x  # absolute position of the client area
        self.y = y

    def __repr__(self):
        return "Window(%s %r %dx%d+%d+%d)" % (self.id, self.name, self.width, self.height,
                                             self.x, self.y)


# One line of `xwininfo -root -tree`: id, name part, class part, size, absolute position.
_TREE_LINE = re.compile(r'^\s*(0x[0-9a-f]+) (.*?): \((.*)\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+'
                        r'\+(-?\d+)\+(-?\d+)')
_NAME_PROPERTY = re.compile(r'^(?:_NET_WM_NAME|WM_NAME)\(\w+\) = "(.*)"$', re.M)


class XSession:
    """A private X server with a window manager, and the program running in it."""

    def __init__(self, displays=range(150, 200)):
        self.display = None
        self.xvfb = None
        self.wm = None
        self.program = None
        self.stderr_path = None
        self.launched_at = None
        self.tmp = tempfile.mkdtemp(prefix="orvenna-e2e-")
        try:
            self._start_display(displays)
        except BaseException:
            self.close()
            raise

    # ---- X server ---------------------------------------------------------

    def _start_display(self, displays):
        numbers = list(displays)
        random.shuffle(numbers)
        for n in numbers:
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-nolisten", "tcp", "-screen", "0",
                                     "1280x1024x24"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            env = dict(os.environ, DISPLAY=":%d" % n)
            for _ in range(100):
                if xvfb.poll() is not None:
                    break
                # Another session may have started a server on the same number
                # a moment before: the display counts as ours only when its lock
                # file names our server.
                if self._owns_display(n, xvfb) and subprocess.run(
                        ["xdpyinfo"], env=env, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=5).returncode == 0:
                    self.display = ":%d" % n
                    self.xvfb = xvfb
                    self._start_wm()
                    return
                time.sleep(0.05)
            if xvfb.poll() is None:
                xvfb.kill()
                xvfb.wait()
        raise Failure("could not start Xvfb on any display from %d to %d" %
                      (min(displays), max(displays)))

    @staticmethod
    def _owns_display(n, xvfb):
        try:
            with open("/tmp/.X%d-lock" % n) as f:
                owner = int(f.read().strip() or 0)
        except (OSError, ValueError):
            return False
        return owner == xvfb.pid and xvfb.poll() is None

    def _start_wm(self):
        # Several sessions starting at once sometimes lose an openbox at start;
        # start it again then.
        log_path = os.path.join(self.tmp, "openbox.log")
        for _ in range(3):
            with open(log_path, "ab") as wm_log:
                self.wm = subprocess.Popen(["openbox"], env=self.env(), stdout=wm_log,
                                           stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and self.wm.poll() is None:
                out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                     env=self.env(), stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, timeout=5)
                if b"window id" in out.stdout:
                    return
                time.sleep(0.05)
            if self.wm.poll() is None:
                self.wm.kill()
            self.wm.wait()
        with open(log_path, "rb") as f:
            raise Failure("openbox did not start: %s" % f.read().decode(errors="replace"))

    def env(self):
        env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("XAUTHORITY", None)
        return env

    def close(self):
        if self.program is not None and self.program.poll() is None:
            # A program with a message box up holds SIGTERM back: kill it.
            self.program.kill()
            self.program.wait()
        for proc in (self.wm, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # ---- the program ------------------------------------------------------

    def launch(self, program, env=None, cwd=None):
        """Start the program in the session. `env` adds variables to its
        environment (None as a value removes one); it runs in `cwd`, by default
        the session's scratch folder."""
        self.stderr_path = os.path.join(self.tmp, "stderr.txt")
        stderr = open(self.stderr_path, "wb")
        self.launched_at = time.monotonic()
        environment = self.env()
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        self.program = subprocess.Popen([program], env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=stderr,
                                        cwd=cwd or self.tmp)
        stderr.close()

    def alive(self):
        return self.program.poll() is None

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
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

    def wait_exit(self, timeout):
        """Exit status, or None when the program is still running after `timeout` seconds."""
        try:
            return self.program.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def send_signal(self, sig):
        self.program.send_signal(sig)

    # ---- windows ----------------------------------------------------------

    def windows(self):
        """Every named, viewable client window of the session."""
        # Windows that close while the tree is read make xwininfo fail: read again.
        for attempt in range(5):
            try:
                out = run(["xwininfo", "-root", "-tree"], env=self.env())
                break
            except Failure:
                if attempt == 4:
                    raise
                time.sleep(0.02)
        found = []
        for line in out.splitlines():
            m = _TREE_LINE.match(line)
            # Client windows have a name or a class; the window manager's
            # decorations have neither.
            if not m or (m.group(2) == "(has no name)" and not m.group(3)):
                continue
            w = Window(m.group(1), None, int(m.group(4)), int(m.group(5)), int(m.group(6)),
                       int(m.group(7)))
            if w.width <= 1 or w.height <= 1 or not self.viewable(w):
                continue
            w.name = self.window_name(w)
            if w.name:
                found.append(w)
        return found

    def window_name(self, window):
        """The window's title as the window manager shows it (UTF-8 name first)."""
        out = subprocess.run(["xprop", "-id", window.id, "_NET_WM_NAME", "WM_NAME"],
                             env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=5).stdout.decode("utf-8", errors="replace")
        m = _NAME_PROPERTY.search(out)
        return m.group(1).replace('\\"', '"') if m else None

    def viewable(self, window):
        out = subprocess.run(["xwininfo", "-id", window.id], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=5)
        return b"IsViewable" in out.stdout

    def program_windows(self):
        # The window manager's own windows have no name of ours; keep those the
        # program owns: the main window and message boxes.
        return [w for w in self.windows() if w.name == MAIN_TITLE or w.name in
                (PROGRESS_CAPTION, ERROR_CAPTION)]

    def wait_for(self, predicate, what, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.program is not None and not self.alive():
                raise Failure("program ended (status %s) while waiting for %s" %
                              (self.program.returncode, what))
            result = predicate()
            if result:
                return result
            time.sleep(0.02)
        raise Failure("timed out waiting for %s; windows: %r" % (what, self.program_windows()))

    def wait_for_window(self, name, timeout=15):
        def find():
            matches = [w for w in self.windows() if w.name == name]
            return matches[0] if matches else None
        return self.wait_for(find, "window %r" % name, timeout)

    def wait_gone(self, window, timeout=10):
        self.wait_for(lambda: all(w.id != window.id for w in self.windows()),
                      "window %r to close" % window.name, timeout)

    # ---- input ------------------------------------------------------------

    def activate(self, window):
        run(["xdotool", "windowactivate", "--sync", window.id], env=self.env())
        # Wait until the window really has the keyboard focus.
        self.wait_for(lambda: int(run(["xdotool", "getwindowfocus"], env=self.env()).strip() or 0)
                      == int(window.id, 16), "focus on %r" % window.name, timeout=5)

    def key(self, *keys):
        run(["xdotool", "key", "--delay", "30"] + list(keys), env=self.env())

    def click(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], env=self.env())

    def dismiss_box(self, box, attempts=4):
        """Press Return in a message box, as a user who reads it and presses OK.

        Each box is a window of its own X connection, so the next box may get
        the same window id: a box counts as closed once no window has its id
        and its size. A key that comes while the box is still setting itself up
        can be lost on a loaded machine; while that same box is still up, it is
        pressed again, sent to the box alone."""
        def same_box_up():
            return any(w.id == box.id and (w.width, w.height) == (box.width, box.height)
                       for w in self.windows())

        self.activate(box)
        self.key("Return")
        for attempt in range(attempts):
            try:
                self.wait_for(lambda: not same_box_up(), "box %r to close" % box.name, timeout=4)
                return
            except Failure:
                if attempt == attempts - 1 or not self.alive():
                    raise
                try:
                    run(["xdotool", "key", "--window", box.id, "Return"], env=self.env())
                except Failure:
                    pass  # the box went between the look and the key

    # ---- screenshots ------------------------------------------------------

    def screenshot(self, window=None):
        target = "root" if window is None else window.id
        raw = run(["timeout", "10", "import", "-window", target, "-depth", "8",
                   "ppm:-"], env=self.env(),
                  timeout=15, binary=True)
        return parse_ppm(raw)

    def geometry(self, window):
        """Where the window's client area is now: (x, y, width, height) on the screen."""
        out = run(["xwininfo", "-id", window.id], env=self.env())
        values = {}
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % key, out, re.M)
            check(m is not None, "xwininfo gives no %s for %r" % (key, window))
            values[key] = int(m.group(1))
        return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"],
                values["Height"])

    def frame_of(self, window):
        """Outer frame (left, top, right, bottom) the window manager has put around a window now."""
        out = run(["xprop", "-id", window.id, "_NET_FRAME_EXTENTS"], env=self.env())
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        check(m is not None, "no frame extents on %r" % window)
        left, right, top, bottom = (int(v) for v in m.groups())
        x, y, width, height = self.geometry(window)
        return (x - left, y - top, x + width + right, y + height + bottom)

def main(scenarios):
    """Run the scenario named on the command line: e2e.py <scenario> <bin-dir>."""
    if len(sys.argv) != 3 or sys.argv[1] not in scenarios:
        print("usage: %s {%s} <bin-dir>" % (sys.argv[0], "|".join(scenarios)), file=sys.stderr)
        return 2
    try:
        scenarios[sys.argv[1]](os.path.abspath(sys.argv[2]))
    except Failure as e:
        print("FAILED: %s" % e, file=sys.stderr, flush=True)
        return 1
    print("passed", flush=True)
    return 0


def session(displays=range(150, 200)):
    """Context manager: an X session that is torn down however the scenario ends."""
    class _Scope:
        def __enter__(self):
            self.s = XSession(displays)
            return self.s

        def __exit__(self, *exc):
            self.s.close()
            return False
    return _Scope()
