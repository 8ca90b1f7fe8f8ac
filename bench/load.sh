#!/usr/bin/env bash
# Load and save figures for the 100 MB files.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/../build/bench/load_bench" run "$here/data/kiv-100mb-cp932.csv" SJIS
"$here/../build/bench/load_bench" run "$here/data/kiv-100mb-utf8.csv" UTF8
