#!/usr/bin/env bash
# Build Orvenna and run every test: unit, GL, window, end-to-end and benchmark
# smoke runs in the release build; then, under the address and undefined-
# behaviour sanitizers, the unit tests and the program's own sessions (hostile
# noise libraries, failure paths, a 10,000-key walk, leaks at exit); then a
# short fixed-time run of every libFuzzer target (clang). Installs missing
# Debian packages first and starts its own X server (Xvfb) with a window
# manager for the tests that need one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh test

jobs=$(nproc)
if [[ "${CI:-}" == true ]]; then export ORVENNA_WERROR=ON; else export ORVENNA_WERROR=OFF; fi

# ---- the X display for window and end-to-end tests -------------------------
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

start_display() {
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1280x1024x24 >/dev/null 2>&1 &
    local xpid=$!
    for _ in $(seq 1 100); do
      if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
        pids+=("$xpid")
        export DISPLAY=":$n"
        DISPLAY=":$n" openbox >/dev/null 2>&1 &
        pids+=("$!")
        sleep 0.3
        return 0
      fi
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.05
    done
    kill "$xpid" 2>/dev/null || true
  done
  echo "test.sh: could not start Xvfb" >&2
  return 1
}

# ---- release build: everything ---------------------------------------------
cmake --preset release >/dev/null
cmake --build --preset release -j"$jobs"
# The Debian package, for the tests labelled package (lintian, AppStream,
# desktop entry, layout of the unpacked package).
cmake --build --preset release --target package

start_display
ctest --preset release -j"$jobs"

# ---- sanitizer build: unit tests, then the program end to end ---------------
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"
ctest --preset asan-e2e -j"$jobs"

# ---- fuzz build: a few seconds of each libFuzzer target --------------------
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"
