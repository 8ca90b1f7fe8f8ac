#!/usr/bin/env bash
# Start-up of the window with the 100 MB files (offscreen unless a display is set).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ -x "$here/../build/bench/window_bench" ] || exit 0
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
"$here/../build/bench/window_bench" "$here/data/kiv-100mb-cp932.csv"
"$here/../build/bench/window_bench" "$here/data/kiv-100mb-utf8.csv"
