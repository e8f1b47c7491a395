"""The tests' X session itself: many sessions side by side, as ctest -j starts
them, each with a display of its own that answers, and a start that fails
made again."""

import concurrent.futures
import os
import subprocess
import threading

import pytest

import xsession

# Sessions in all, and how many are up or starting at once.
SESSIONS, AT_ONCE = 40, 15

# What a start looks like when two sessions' servers collide or a client meets
# a server that is regenerating: a display reported that nobody can reach.
RACE_SIGNS = ("Failed to open the display", "no server to connect to")


def answers(env):
    return subprocess.run(["xprop", "-root"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=xsession.X_QUERY_SECONDS).returncode == 0


def own_locks():
    """The flocks this process holds, as /proc/locks lists them."""
    with open("/proc/locks") as f:
        return [line for line in f if " FLOCK " in line and line.split()[4] == str(os.getpid())]


def test_many_sessions_side_by_side_all_come_up_and_answer(tmp_path):
    """Sessions started and ended side by side, a third of them ended as the
    tests that kill their server end them: each comes up on a display no live
    session holds, its server answers, its openbox holds the screen, and no
    start shows the race. Ended servers give their number back."""
    lock = threading.Lock()
    live, said = set(), []

    def one(index):
        folder = tmp_path / ("session-%02d" % index)
        folder.mkdir()

        def log(text):
            with lock:
                said.append("session %d: %s" % (index, text))
        session = xsession.Session(str(folder), log=log)
        try:
            with lock:
                assert session.display not in live, "%s handed out twice" % session.display
                live.add(session.display)
            env = session.env()
            assert answers(env), "%s does not answer" % session.display
            assert xsession.supporting_wm(env) is not None, "no openbox on %s" % session.display
            # A second client right after the first has gone: a server that
            # regenerated on the first one's leaving would drop it.
            assert answers(env), "%s dropped the next client" % session.display
            if index % 3 == 0:
                session.server.process.kill()
                session.server.process.wait()
        finally:
            with lock:
                live.discard(session.display)
            session.close()
        return session.display

    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        displays = list(pool.map(one, range(SESSIONS)))
    for line in said:
        print(line)
    assert len(displays) == SESSIONS
    raced = [line for line in said if any(sign in line for sign in RACE_SIGNS)]
    assert not raced, "starts that met the race:\n%s" % "\n".join(raced)
    # Every number is back: this process holds no lock any more.
    assert not own_locks(), "numbers still held: %r" % own_locks()


def test_the_server_keeps_its_state_when_its_last_client_leaves(tmp_path):
    """A server that regenerated whenever its last client left would drop a
    client connecting during the regeneration: the race behind sessions whose
    window manager found no display. A regeneration clears the root window's
    properties, so one set by a client that was the only one must outlive it."""
    server = xsession.XServer(str(tmp_path / "xvfb.log"))
    try:
        env = server.env()
        for i in range(20):
            subprocess.run(["xprop", "-root", "-f", "_ORVENNA_MARK", "8s", "-set",
                            "_ORVENNA_MARK", "mark %d" % i], env=env, check=True,
                           timeout=xsession.X_QUERY_SECONDS)
            read = subprocess.run(["xprop", "-root", "_ORVENNA_MARK"], env=env,
                                  stdout=subprocess.PIPE, check=True,
                                  timeout=xsession.X_QUERY_SECONDS).stdout.decode()
            assert '"mark %d"' % i in read, "the server reset after its last client: %r" % read
    finally:
        server.close()


def test_a_held_display_number_is_not_handed_out_again(monkeypatch):
    held = xsession.DisplayNumber()
    real = xsession._RANDOM.randint
    draws = iter([held.number, held.number])
    monkeypatch.setattr(xsession._RANDOM, "randint",
                        lambda first, last: next(draws, None) or real(first, last))
    try:
        other = xsession.DisplayNumber()
        try:
            assert other.number != held.number
        finally:
            other.release()
    finally:
        held.release()


def test_a_session_that_fails_to_start_is_made_again_and_said(tmp_path, monkeypatch):
    """The first window manager fails: that start's server is ended and its
    number given back, the log says so, and the second start is handed over."""
    real = xsession.WindowManager
    first = []

    class FailsFirst(real):
        def __init__(self, server, log_path, timeout=15):
            if not first:
                first.append(server)
                raise RuntimeError("planted: openbox did not take the screen")
            super().__init__(server, log_path, timeout)

    monkeypatch.setattr(xsession, "WindowManager", FailsFirst)
    said = []
    session = xsession.Session(str(tmp_path), log=said.append)
    try:
        assert answers(session.env())
        assert xsession.supporting_wm(session.env()) is not None
        failed = first[0]
        assert failed.process.poll() is not None, "the failed start's server still runs"
        assert failed.display != session.display
        assert said[0].startswith("X session: start 1 of %d failed, making a new one: planted" %
                                  xsession.Session.ATTEMPTS), said
        assert said[1] == "X session: up on %s at start 2 of %d" % (
            session.display, xsession.Session.ATTEMPTS), said
    finally:
        session.close()


def test_a_session_that_never_starts_gives_up_after_its_attempts(tmp_path, monkeypatch):
    class Never(xsession.WindowManager):
        def __init__(self, server, log_path, timeout=15):
            raise RuntimeError("planted")

    monkeypatch.setattr(xsession, "WindowManager", Never)
    said = []
    with pytest.raises(RuntimeError, match="no X session after %d starts" %
                       xsession.Session.ATTEMPTS):
        xsession.Session(str(tmp_path), log=said.append)
    assert len(said) == xsession.Session.ATTEMPTS
    assert said[-1].startswith("X session: start %d of %d failed, giving up" %
                               (xsession.Session.ATTEMPTS, xsession.Session.ATTEMPTS))
