#!/usr/bin/env bash
# Build Orvenna (release) and run it. Installs missing Debian packages first.
# It builds in a folder of its own (build/run), without the tests, so it needs
# none of the test packages and leaves the test command's builds alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset release -B build/run -DBUILD_TESTING=OFF -DORVENNA_BENCHMARKS=OFF >/dev/null
cmake --build build/run -j"$(nproc)" --target orvenna
exec build/run/bin/orvenna "$@"
