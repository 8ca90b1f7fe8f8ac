#!/usr/bin/env bash
# Load times of this build against another one (a build folder of an older commit), for a host
# whose timings drift: each load runs in a fresh process, the two builds take turns, and the
# best and the median of each are printed, with one thread and with two.
# Usage: bench/versus.sh OTHER_BUILD_DIR [FILE [ENCODING [RUNS]]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
this="${KIV_BUILD_DIR:-$here/../build}"
other="${1:?usage: bench/versus.sh OTHER_BUILD_DIR [FILE [ENCODING [RUNS]]]}"
file="${2:-$here/data/kiv-100mb-cp932.csv}"
encoding="${3:-SJIS}"
runs="${4:-10}"
[ -f "$file" ] || "$here/make-data.sh" >/dev/null
for threads in 1 2; do
  declare -A times=([this]="" [other]="")
  for _ in $(seq 1 "$runs"); do
    for which in other this; do
      build=$this
      [ "$which" = other ] && build=$other
      t=$(KIV_THREADS=$threads "$build/bench/load_bench" load "$file" "$encoding" 1 | awk '{ print $2 }')
      times[$which]+="$t "
    done
  done
  for which in other this; do
    echo "${times[$which]}" | tr ' ' '\n' | grep . | sort -n | awk -v w="$which" -v t="$threads" '
      { v[NR] = $1 } END { printf "KIV_THREADS=%d %-5s best %.3f s  median %.3f s\n", t, w, v[1], v[int((NR + 1) / 2)] }'
  done
done
