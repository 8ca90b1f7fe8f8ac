#!/usr/bin/env bash
# Sort: a million generated rows by numbers, date-times and Japanese words, both directions,
# each time set against std::sort of the same keys.
# Usage: bench/sort.sh [ROWS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
"$build/bench/sort_bench" "${1:-1000000}"
