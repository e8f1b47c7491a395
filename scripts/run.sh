#!/usr/bin/env bash
# Build Orvenna (release) and run it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake --preset release -DBUILD_TESTING=OFF -DORVENNA_BENCHMARKS=OFF >/dev/null
cmake --build --preset release -j"$(nproc)" --target orvenna
exec build/release/bin/orvenna "$@"
