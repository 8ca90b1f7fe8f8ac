#!/usr/bin/env bash
# Load and save figures for the 100 MB files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../build/bench/load_bench" run "$here/data/kiv-100mb-cp932.csv" SJIS
"$here/../build/bench/load_bench" run "$here/data/kiv-100mb-utf8.csv" UTF8
# A UTF-8 file whose first kilobyte is ASCII: the whole file decides its encoding.
headed="$here/data/kiv-100mb-utf8-asciihead.csv"
if [ ! -f "$headed" ]; then
  { for i in $(seq 1 60); do echo "A$i,2024-01-02,item,12.50"; done; cat "$here/data/kiv-100mb-utf8.csv"; } >"$headed"
fi
"$here/../build/bench/load_bench" run "$headed" UTF8
