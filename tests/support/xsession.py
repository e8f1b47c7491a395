"""An X session for the tests: a private Xvfb with the openbox window manager.

Everything in the tests that needs a display gets it from here. The end-to-end
tests (tests/e2e/harness.py) start one session per test, so tests can run side
by side without taking each other's keyboard focus; the test command runs the
window tests and benchmarks inside one session, as

    python3 tests/support/xsession.py -- ctest ...

which starts the server and its window manager, runs the command with DISPLAY
naming the server, ends both and exits with the command's status.
"""

import fcntl
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time

# How long one query of the X server (xprop, xwininfo) may take: a server
# shared with a program drawing on every core can be slow to answer, and a
# query that gives up too soon fails a test that would have passed.
X_QUERY_SECONDS = 20
# The private X server's screen, in pixels.
SCREEN_SIZE = (1280, 1024)


def stop(process, timeout=5):
    """End a helper process and reap it: politely first, then for good."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# Not the random module's shared generator: threads starting servers at once,
# or processes forked from one parent, would draw the same numbers from it.
_RANDOM = random.SystemRandom()


class DisplayNumber:
    """A display number held for one server of ours until it is released.

    Numbers come at random from a range far above those that desktops and
    -displayfd servers (which take the lowest free one) use, so a number that
    a server of another run has just given back is unlikely to be drawn again
    soon. Among the tests' own servers a number is held through an exclusive
    flock on a file named after it: the kernel hands it to one holder at a
    time and takes it back when the holder dies, so there is no stale lock to
    clear and no window in which two servers can take the same number. The
    number is given back only once its server has exited, so a new server
    never binds a socket an old one is still tearing down. A server that is
    not ours on the same number cannot be displaced either: its abstract
    socket stays bound, our server fails to listen and exits, and another
    number is drawn."""

    FIRST, LAST = 1000, 29999
    FOLDER = os.path.join(tempfile.gettempdir(), "orvenna-x-displays")

    def __init__(self):
        os.makedirs(self.FOLDER, exist_ok=True)
        try:
            os.chmod(self.FOLDER, 0o1777)  # every user's tests draw from it
        except PermissionError:
            pass  # another user's folder, already open to all
        while True:
            number = _RANDOM.randint(self.FIRST, self.LAST)
            fd = os.open(os.path.join(self.FOLDER, str(number)), os.O_RDWR | os.O_CREAT, 0o666)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                os.close(fd)
                continue
            self.number, self._fd = number, fd
            return

    def release(self):
        if self._fd is not None:
            os.close(self._fd)
            self._fd = None


class XServer:
    """A private Xvfb on a display number of its own (DisplayNumber). It names
    the number on a pipe once it accepts connections, so nothing is polled.

    -noreset: by default the server regenerates whenever its last client
    disconnects, and a client that connects during that regeneration is
    dropped (xcb's XCB_CONN_ERROR, "Failed to open the display"): the check
    that the server answers is such a last client, and the window manager
    started right after it is such a connection. The tests never rely on a
    reset.

    With `auth`, an Xauthority file, the server lets in only the clients that
    show one of its cookies."""

    # Servers started on numbers that turned out to be in use by a server
    # that is not ours: each such start fails at once, and another is drawn.
    ATTEMPTS = 10

    def __init__(self, log_path, auth=None):
        self.log_path = log_path
        self.auth = auth
        self.process = None
        for attempt in range(self.ATTEMPTS):
            held = DisplayNumber()
            if self._start(held.number) and self._answers(":%d" % held.number):
                self.display = ":%d" % held.number
                self._held = held
                return
            if self.process is not None:
                stop(self.process)
            held.release()
            with open(log_path, "ab") as server_log:
                server_log.write(b"(display :%d given up, start %d of %d: no server to connect to)\n"
                                 % (held.number, attempt + 1, self.ATTEMPTS))
        with open(log_path, "rb") as f:
            raise RuntimeError("Xvfb did not start: %s" % f.read().decode(errors="replace"))

    def _start(self, number):
        """Start a server on `number`; whether it reported that number."""
        read_end, write_end = os.pipe()
        with open(self.log_path, "ab") as server_log:
            self.process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-noreset", "-displayfd", str(write_end), "-nolisten",
                 "tcp", "-screen", "0", "%dx%dx24" % SCREEN_SIZE] +
                (["-auth", self.auth] if self.auth else []), pass_fds=(write_end,),
                stdout=server_log, stderr=subprocess.STDOUT)
        os.close(write_end)
        reported = b""
        try:
            # The server closes its end when it exits, so this cannot hang.
            while not reported.endswith(b"\n"):
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                reported += chunk
        finally:
            os.close(read_end)
        return reported.strip() == str(number).encode()

    def _answers(self, display):
        """Whether the server takes connections on `display`."""
        if self.process.poll() is not None:
            return False
        env = dict(os.environ, DISPLAY=display)
        env.pop("XAUTHORITY", None)
        if self.auth:
            env["XAUTHORITY"] = self.auth
        try:
            return subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=X_QUERY_SECONDS).returncode == 0
        except subprocess.TimeoutExpired:
            return False

    def state(self):
        """What went on with the server, for a failure message."""
        status = self.process.poll()
        with open(self.log_path, "rb") as f:
            text = f.read().decode(errors="replace").strip()
        return "Xvfb on %s %s; its log: %s" % (
            self.display, "running" if status is None else "exited with status %s" % status,
            text or "(empty)")

    def env(self):
        env = dict(os.environ, DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("XAUTHORITY", None)
        return env

    def close(self):
        """End the server (also one a test has killed), then give its number back."""
        stop(self.process)
        self._held.release()


_WINDOW_ID = re.compile(r"window id # (0x[0-9a-f]+)")


def supporting_wm(env):
    """The window a running EWMH window manager names as its own, or None.

    The root's _NET_SUPPORTING_WM_CHECK must name a window that names itself:
    a stale property left by a window manager that died does not count."""
    out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=X_QUERY_SECONDS).stdout.decode(errors="replace")
    m = _WINDOW_ID.search(out)
    if not m:
        return None
    own = subprocess.run(["xprop", "-id", m.group(1), "_NET_SUPPORTING_WM_CHECK"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         timeout=X_QUERY_SECONDS).stdout.decode(errors="replace")
    n = _WINDOW_ID.search(own)
    return m.group(1) if n and int(n.group(1), 16) == int(m.group(1), 16) else None


class WindowManager:
    """openbox on a server, ready once it has taken the screen."""

    def __init__(self, server, log_path, timeout=15):
        env = server.env()
        with open(log_path, "ab") as wm_log:
            self.process = subprocess.Popen(["openbox"], env=env, stdout=wm_log,
                                            stderr=subprocess.STDOUT)
        deadline = time.monotonic() + timeout
        while supporting_wm(env) is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                stop(self.process)
                with open(log_path, "rb") as f:
                    raise RuntimeError("openbox did not take the screen (status %s): %s\n%s" %
                                       (self.process.returncode,
                                        f.read().decode(errors="replace"), server.state()))
            time.sleep(0.02)

    def close(self):
        stop(self.process)


class Session:
    """A server with its window manager, handed over only once the window
    manager has taken the screen.

    A start that fails (a server that does not come up or does not answer, a
    window manager that cannot take the screen in time) says so through `log`,
    is taken down whole and made again, at most ATTEMPTS times: a busy machine
    starting many sessions at once is no reason for a test to fail. Only the
    start is retried; what runs in the session is never."""

    ATTEMPTS = 4

    def __init__(self, folder, log=None):
        log = log or (lambda text: print(text, file=sys.stderr, flush=True))
        failures = []
        for attempt in range(1, self.ATTEMPTS + 1):
            server = None
            try:
                server = XServer(os.path.join(folder, "xvfb-%d.log" % attempt))
                self.wm = WindowManager(server, os.path.join(folder, "openbox-%d.log" % attempt))
                self.server = server
                if failures:
                    log("X session: up on %s at start %d of %d" %
                        (server.display, attempt, self.ATTEMPTS))
                return
            except (RuntimeError, OSError, subprocess.SubprocessError) as e:
                if server is not None:
                    server.close()
                failures.append(str(e))
                log("X session: start %d of %d failed, %s: %s" %
                    (attempt, self.ATTEMPTS,
                     "making a new one" if attempt < self.ATTEMPTS else "giving up", e))
        raise RuntimeError("no X session after %d starts:\n%s" %
                           (self.ATTEMPTS, "\n".join(failures)))

    @property
    def display(self):
        return self.server.display

    def env(self):
        return self.server.env()

    def close(self):
        self.wm.close()
        self.server.close()


def main(argv):
    """Run the command after "--" in a session of its own."""
    if "--" not in argv or argv.index("--") == len(argv) - 1:
        print("usage: xsession.py -- COMMAND [ARGUMENTS...]", file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1:]
    with tempfile.TemporaryDirectory(prefix="orvenna-xsession-") as logs:
        session = Session(logs)
        try:
            env = dict(os.environ, DISPLAY=session.display)
            env.pop("XAUTHORITY", None)
            # The command's own handling of Ctrl+C decides; the session ends after it.
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                return subprocess.call(command, env=env)
            finally:
                signal.signal(signal.SIGINT, previous)
        finally:
            session.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
