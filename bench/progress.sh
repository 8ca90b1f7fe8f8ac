#!/usr/bin/env bash
# What reporting progress costs in load, save, sort and find, with and without a hook.
# Usage: bench/progress.sh [ROWS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIV_BUILD_DIR:-$root/build}"
"$build/bench/progress_bench" "${1:-2000000}"
