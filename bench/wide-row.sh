#!/usr/bin/env bash
# One wide row against ordinary lines: time and peak memory of kiv find (a miss) over one line
# of 20 million empty fields and over a million lines of 20 empty fields each, the same count
# of fields. A field should cost the same however many share its row.
# FIELDS=N changes the count (a multiple of 20); BEST=N takes the best time of N runs (default
# 3; memory is the largest peak). KIV= another build's kiv, for before and after.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kiv="${KIV:-$here/../build/tools/kiv/kiv}"
fields=${FIELDS:-20000000}
data="$here/data"
mkdir -p "$data"
wide="$data/wide-row-$fields.csv"
lines="$data/wide-lines-$fields.csv"
[ -f "$wide" ] || python3 -c "import sys; sys.stdout.write(','*($fields-1)+'\r\n')" >"$wide"
[ -f "$lines" ] || python3 -c "import sys; sys.stdout.write((','*19+'\r\n')*($fields//20))" >"$lines"

measure() {  # label, file: prints the best seconds and the largest peak RSS
  local label=$1 file=$2 tf secs kb best="" peak=0
  tf=$(mktemp)
  for _ in $(seq 1 "${BEST:-3}"); do
    /usr/bin/time -o "$tf" -f "%e %M" "$kiv" find "$file" --text qz --encoding utf-8 >/dev/null
    read -r secs kb <"$tf"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  rm -f "$tf"
  printf "wide-row: %-28s %6.2f s  %6d MB\n" "$label" "$best" "$((peak / 1024))"
  last=$best
}

echo "wide-row: kiv find (a miss) over $fields fields"
measure "$((fields / 20)) lines of 20 fields" "$lines"
ordinary=$last
measure "one line of $fields fields" "$wide"
awk -v a="$last" -v b="$ordinary" 'BEGIN { printf "wide-row: the wide row takes %.2f x the lines (goal <= 1.5)\n", a / b }'
