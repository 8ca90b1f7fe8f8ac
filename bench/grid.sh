#!/usr/bin/env bash
# The grid with a million rows open: insert, delete, drag, typing and the Enter walk, each
# timed until the window is idle again. Usage: bench/grid.sh [FILE]  (default: generated rows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$build/bench/grid_bench" "$@"
