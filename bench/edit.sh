#!/usr/bin/env bash
# Memory after a long run of typing: a wide row, and a row of the 100 MB Shift_JIS file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../build/bench/edit_bench" "$here/data/kiv-100mb-cp932.csv" SJIS
