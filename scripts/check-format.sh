#!/usr/bin/env bash
# Fails when a C or C++ file of the project does not match .clang-format.
# Usage: scripts/check-format.sh [clang-format binary]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${1:-clang-format}
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.c' -o -name '*.cc' \
                       -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print)
fi
"$format" --dry-run --Werror "${files[@]}"
