#!/usr/bin/env bash
# The window with the 100 MB files: start-up against the core load, memory, and the commands
# (rows, columns, typing, Enter, sort, a find that misses) against the core (offscreen by default).
# Start-up is timed in three fresh processes (the machine's huge-page supply varies from one
# start to the next); the commands in the last.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -x "$here/../build/bench/window_bench" ] || exit 0
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
for file in "$here/data/kiv-100mb-cp932.csv" "$here/data/kiv-100mb-utf8.csv"; do
  for run in 1 2; do
    "$here/../build/bench/window_bench" --start "$file" 2>/dev/null | grep -E "core:|painted" | sed "s/^/  (start $run) /"
  done
  "$here/../build/bench/window_bench" "$file" 2>/dev/null
done
