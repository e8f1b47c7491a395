#!/usr/bin/env bash
# Build Orvenna and run every test: unit, GL, window, end-to-end and benchmark
# smoke runs in the release build; then, under the address and undefined-
# behaviour sanitizers, the unit, GL and window tests and the program's own
# sessions (hostile noise libraries, failure paths, a 10,000-key walk, leaks at
# exit); then a short fixed-time run of every libFuzzer target (clang).
# Installs missing Debian packages first and starts its own X server (Xvfb)
# with a window manager for the window tests; each end-to-end test starts its
# own.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh test

jobs=$(nproc)
if [[ "${CI:-}" == true ]]; then export ORVENNA_WERROR=ON; else export ORVENNA_WERROR=OFF; fi

# ---- the X display for the window tests ----------------------------------
# The window gtests draw on the DISPLAY started here; the end-to-end tests start
# an X server and window manager of their own for each test.
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

start_display() {
  # Xvfb picks a free display itself and writes its number once it accepts
  # connections, so no number is guessed.
  local number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$number_file" >/dev/null 2>&1 &
  local xpid=$!
  pids+=("$xpid")
  for _ in $(seq 1 200); do
    if [[ -s $number_file ]]; then
      DISPLAY=":$(tr -dc 0-9 <"$number_file")"
      export DISPLAY
      rm -f "$number_file"
      openbox >/dev/null 2>&1 &
      pids+=("$!")
      # Ready once openbox has taken the screen.
      for _ in $(seq 1 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.05
      done
      echo "test.sh: openbox did not start on $DISPLAY" >&2
      return 1
    fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$number_file"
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

# ---- sanitizer build: unit, GL and window tests, then the program end to end -
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs"
ctest --preset asan-e2e -j"$jobs"

# ---- fuzz build: a few seconds of each libFuzzer target --------------------
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$jobs"
ctest --preset fuzz -j"$jobs"
