"""Fixtures for the end-to-end tests: each test has its own X server, window
manager and program run, so ctest can run the tests side by side.

Options: --bindir (the folder with orvenna, orvenna_probe and libPerlin.so;
build/release/bin by default) and --sanitized (the programs there are the
sanitizer build: runs fail on any sanitizer report).
"""

import glob
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The X session every test that needs a display starts (tests/support/xsession.py).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))

import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPRESSIONS = os.path.join(HERE, "lsan.supp")


def pytest_addoption(parser):
    parser.addoption("--bindir", default=os.path.join(HERE, "..", "..", "build", "release", "bin"),
                     help="folder holding orvenna, orvenna_probe and libPerlin.so")
    parser.addoption("--sanitized", action="store_true",
                     help="the programs are the sanitizer build; fail on any report")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--sanitized"):
        return
    left_out = [item for item in items if item.get_closest_marker("sanitized_only")]
    if left_out:
        config.hook.pytest_deselected(items=left_out)
        items[:] = [item for item in items if item not in left_out]


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    # Kept on the test so that fixtures can tell at teardown whether it failed.
    outcome = yield
    report = outcome.get_result()
    setattr(item, "report_" + report.when, report)


@pytest.fixture(scope="session")
def bindir(request):
    path = os.path.abspath(request.config.getoption("--bindir"))
    assert os.access(os.path.join(path, "orvenna"), os.X_OK), \
        "no program at %s (give the build's bin folder with --bindir)" % path
    return path


@pytest.fixture
def desktop(tmp_path):
    """The test's private Xvfb with openbox on it, handed over once openbox has
    taken the screen; a start that fails is made again (and said in the log)."""
    made = harness.Session(str(tmp_path), log=harness.log)
    yield made
    made.close()


@pytest.fixture
def session(desktop, tmp_path):
    """The test's X session: windows, input and screenshots; `tmp` is its scratch folder."""
    return harness.XSession(desktop.server, str(tmp_path))


@pytest.fixture
def launch(session):
    """Start a program in the session: launch(path, env=None, cwd=None, args=()).

    `env` adds variables to its environment (None as a value removes one); it
    runs in `cwd`, by default the session's scratch folder. Its stderr is kept
    (program.stderr_text(), program.probe_events()); it is killed and reaped
    when the test ends, whatever happened."""
    started = []

    def start(path, env=None, cwd=None, args=()):
        environment = session.env()
        for name, value in (env or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        stderr = os.path.join(session.tmp, "stderr-%d.txt" % len(started))
        program = harness.Program(path, environment, cwd or session.tmp, stderr, args)
        started.append(program)
        session.program = program
        return program

    yield start
    for program in started:
        program.kill()


class Shots:
    """Screenshots kept to look at: PNGs in $ORVENNA_E2E_SHOTS when it is set,
    else in the test's scratch folder; each path is printed."""

    def __init__(self, folder, prefix):
        self.folder = folder
        self.prefix = prefix
        os.makedirs(folder, exist_ok=True)

    def save(self, image, name):
        path = os.path.join(self.folder, "%s-%s.png" % (self.prefix, name))
        image.save_png(path)
        harness.log("screenshot: %s (%dx%d)" % (path, image.width, image.height))
        return path


@pytest.fixture
def shots(request, tmp_path):
    folder = os.environ.get("ORVENNA_E2E_SHOTS") or str(tmp_path / "shots")
    prefix = "".join(c if c.isalnum() or c in "-_" else "_" for c in request.node.name)
    return Shots(folder, prefix)


class Boxes:
    """Stepping through the program's message boxes as a user would."""

    def __init__(self, session):
        self.session = session

    def next(self, number, caption, timeout=15):
        """The one message box up now, once there is one; it must have `caption`."""
        s = self.session

        def named_boxes():
            # A box listed by the window manager may not read back its
            # caption yet (seen once with SDL's boxes): look again.
            found = s.boxes()
            return found if found and all(w.name is not None for w in found) else None
        boxes = s.wait_for(named_boxes, "message box %d (%s)" % (number, caption), timeout)
        assert len(boxes) == 1, "more than one message box at once: %r" % boxes
        box = boxes[0]
        assert box.name == caption, "box %d has caption %r, not %r" % (number, box.name, caption)
        return box

    def step_through(self, captions, timeout=15, look=None):
        """Dismiss the boxes one by one with Return, checking that they come in
        the order of `captions`, one at a time. `look(number, box)` runs while
        each box is up; the list of what it returned comes back."""
        seen = []
        for i, caption in enumerate(captions):
            box = self.next(i + 1, caption, timeout)
            if look is not None:
                seen.append(look(i + 1, box))
            self.session.dismiss_box(box, timeout=timeout)
        return seen


@pytest.fixture
def boxes(session):
    return Boxes(session)


def preloads(program):
    """The program's shared sanitizer runtime (it must come first), then the Mesa
    modules that GL loads at run time: the list the GL and window tests use."""
    script = os.path.join(HERE, "..", "support", "sanitized-gl.sh")
    out = subprocess.run([script, "--preloads", program], stdout=subprocess.PIPE, check=True,
                         timeout=30).stdout.decode(errors="replace")
    return out.split()


class Sanitizer:
    """How a test runs programs: plain, or under the sanitizers with their
    reports sent to files in a folder of their own."""

    def __init__(self, bindir, sanitized, reports):
        self.bindir = bindir
        self.sanitized = sanitized
        self.reports = reports

    def env(self):
        if not self.sanitized:
            return {}
        base = os.path.join(self.reports, "report")
        return {
            # exitcode: a report that does reach the end of the run still fails it.
            "ASAN_OPTIONS": "log_path=%s:halt_on_error=1:detect_leaks=1:exitcode=86:"
                            "detect_stack_use_after_return=1:check_initialization_order=1" % base,
            "UBSAN_OPTIONS": "log_path=%s:halt_on_error=1:print_stacktrace=1" % base,
            "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % SUPPRESSIONS,
            # Mesa's modules kept loaded for the leak check at exit (see
            # tests/support/sanitized-gl.sh).
            "LD_PRELOAD": " ".join(preloads(os.path.join(self.bindir, "orvenna"))),
        }

    def report_text(self):
        """Every sanitizer report the runs so far wrote, or an empty string."""
        if not self.sanitized:
            return ""
        texts = []
        for path in sorted(glob.glob(os.path.join(self.reports, "report*"))):
            with open(path, errors="replace") as f:
                texts.append("%s:\n%s" % (os.path.basename(path), f.read()))
        return "\n".join(texts)

    def assert_clean(self, what):
        if not self.sanitized:
            return
        reports = self.report_text()
        assert not reports, "%s: sanitizer reports\n%s" % (what, reports)
        harness.log("%s: no sanitizer report" % what)


@pytest.fixture
def sanitizer(request, bindir, tmp_path):
    """Environment for the programs a test runs, and the reports they left."""
    sanitized = request.config.getoption("--sanitized")
    reports = tmp_path / "sanitizer-reports"
    reports.mkdir()
    run = Sanitizer(bindir, sanitized, str(reports))
    yield run
    call = getattr(request.node, "report_call", None)
    if call is not None and call.failed and run.report_text():
        print("sanitizer reports:\n%s" % run.report_text(), file=sys.stderr, flush=True)
