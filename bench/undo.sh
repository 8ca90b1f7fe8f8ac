#!/usr/bin/env bash
# Undo and redo on the 100 MB Shift_JIS file: each command made, taken back and made again, and
# the memory its step keeps. Usage: bench/undo.sh [FILE] (bench/data/scale/1gb.csv after scale.sh)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
file="${1:-$root/bench/data/kiv-100mb-cp932.csv}"
[ -f "$file" ] || "$root/bench/make-data.sh" >/dev/null
"$build/bench/undo_bench" "$file" 0
