#!/usr/bin/env bash
# Makes the ~100 MB benchmark files (Shift_JIS and UTF-8) under bench/data; prints their paths.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../build/bench/load_bench" make "$here/data" "${1:-100}"
