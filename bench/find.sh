#!/usr/bin/env bash
# Find: a search step that misses over every cell of the 100 MB file, against a plain scan.
# Usage: bench/find.sh [FILE [ENCODING]]  (default: the generated UTF-8 file)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
data="${1:-$root/bench/data/kiv-100mb-utf8.csv}"
encoding="${2:-UTF8}"
if [[ ! -f "$data" ]]; then
    echo "find: no data file $data (bench/make-data.sh makes it)" >&2
    exit 1
fi
"$build/bench/find_bench" "$data" "$encoding"
