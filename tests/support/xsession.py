"""An X session for the tests: a private Xvfb with the openbox window manager.

Everything in the tests that needs a display gets it from here. The end-to-end
tests (tests/e2e/harness.py) start one session per test, so tests can run side
by side without taking each other's keyboard focus; the test command runs the
window tests and benchmarks inside one session, as

    python3 tests/support/xsession.py -- ctest ...

which starts the server and its window manager, runs the command with DISPLAY
naming the server, ends both and exits with the command's status.
"""

import os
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


class XServer:
    """A private Xvfb. It chooses a free display number itself and writes it to
    a pipe once it accepts connections, so nothing is guessed or polled.

    Servers starting side by side, and others killed without the chance to
    clean up, can still leave one reporting a number that nobody can connect
    to (seen under a full test run: openbox then found no display). A start
    whose display does not answer is taken back and made again.

    With `auth`, an Xauthority file, the server lets in only the clients that
    show one of its cookies."""

    ATTEMPTS = 5

    def __init__(self, log_path, auth=None):
        self.log_path = log_path
        self.auth = auth
        for attempt in range(self.ATTEMPTS):
            number = self._start()
            if number is not None and self._answers(":" + number):
                self.display = ":" + number
                return
            stop(self.process)
            with open(log_path, "ab") as server_log:
                server_log.write(b"(start %d of %d taken back: no server to connect to)\n" %
                                 (attempt + 1, self.ATTEMPTS))
        with open(log_path, "rb") as f:
            raise RuntimeError("Xvfb did not start: %s" % f.read().decode(errors="replace"))

    def _start(self):
        """Start a server; the display number it reports, or None."""
        read_end, write_end = os.pipe()
        with open(self.log_path, "ab") as server_log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                 "%dx%dx24" % SCREEN_SIZE] + (["-auth", self.auth] if self.auth else []),
                pass_fds=(write_end,), stdout=server_log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        try:
            # The server closes its end when it exits, so this cannot hang.
            while not number.endswith(b"\n"):
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
        number = number.decode(errors="replace").strip()
        return number if number.isdigit() else None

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
        stop(self.process)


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




def main(argv):
    """Run the command after "--" in a session of its own."""
    if "--" not in argv or argv.index("--") == len(argv) - 1:
        print("usage: xsession.py -- COMMAND [ARGUMENTS...]", file=sys.stderr)
        return 2
    command = argv[argv.index("--") + 1:]
    with tempfile.TemporaryDirectory(prefix="orvenna-xsession-") as logs:
        server = XServer(os.path.join(logs, "xvfb.log"))
        wm = None
        try:
            wm = WindowManager(server, os.path.join(logs, "openbox.log"))
            env = dict(os.environ, DISPLAY=server.display)
            env.pop("XAUTHORITY", None)
            # The command's own handling of Ctrl+C decides; the session ends after it.
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                return subprocess.call(command, env=env)
            finally:
                signal.signal(signal.SIGINT, previous)
        finally:
            if wm is not None:
                wm.close()
            server.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
