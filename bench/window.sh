#!/usr/bin/env bash
# The window with the 100 MB files: start-up against the core load, memory, and the commands
# (rows, columns, typing, Enter, sort, a find that misses) against the core (offscreen by default).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -x "$here/../build/bench/window_bench" ] || exit 0
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$here/../build/bench/window_bench" "$here/data/kiv-100mb-cp932.csv"
"$here/../build/bench/window_bench" "$here/data/kiv-100mb-utf8.csv"
