#!/usr/bin/env bash
# Build Orvenna and run every test: unit, GL, window, end-to-end and benchmark
# smoke runs in the release build; then, under the address and undefined-
# behaviour sanitizers, the unit, GL and window tests and the program's own
# sessions (hostile noise libraries, failure paths, a 10,000-key walk, leaks at
# exit); then a short fixed-time run of every libFuzzer target (clang).
# Installs missing Debian packages first and starts its own X server (Xvfb)
# with a window manager for the window tests; each end-to-end test starts its
# own, from the same code (tests/support/xsession.py).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh test

jobs=$(nproc)
if [[ "${CI:-}" == true ]]; then export ORVENNA_WERROR=ON; else export ORVENNA_WERROR=OFF; fi

# The window tests and benchmarks draw on one X session (Xvfb + openbox) that
# tests/support/xsession.py starts around each ctest run; the end-to-end tests
# start a session of their own per test from the same module.
session=(/usr/bin/python3 tests/support/xsession.py --)

# ---- release build: everything ---------------------------------------------
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
# The Debian package, for the tests labelled package (lintian, AppStream,
# desktop entry, layout of the unpacked package).
cmake --build --preset release --target package

"${session[@]}" ctest --preset release -j"$jobs"

# ---- sanitizer build: unit, GL and window tests, then the program end to end -
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
"${session[@]}" ctest --preset asan -j"$jobs"
ctest --preset asan-e2e -j"$jobs"

# ---- fuzz build: a few seconds of each libFuzzer target --------------------
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"
