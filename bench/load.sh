#!/usr/bin/env bash
# Load and save figures for the 100 MB files, then the UTF-8 file set against the Shift_JIS
# file of the same text: time of load and save, and memory per byte of the Shift_JIS file.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
sjis="$here/data/kiv-100mb-cp932.csv"
utf8="$here/data/kiv-100mb-utf8.csv"
sjisOut=$("$here/../build/bench/load_bench" run "$sjis" SJIS)
utf8Out=$("$here/../build/bench/load_bench" run "$utf8" UTF8)
printf '%s\n%s\n' "$sjisOut" "$utf8Out"
# A UTF-8 file whose first kilobyte is ASCII: the whole file decides its encoding.
headed="$here/data/kiv-100mb-utf8-asciihead.csv"
if [ ! -f "$headed" ]; then
  { for i in $(seq 1 60); do echo "A$i,2024-01-02,item,12.50"; done; cat "$utf8"; } >"$headed"
fi
"$here/../build/bench/load_bench" run "$headed" UTF8
figure() { awk -v key="$2" '$0 ~ key { for (i = 1; i <= NF; ++i) if ($i ~ /^[0-9.]+$/) { print $i; exit } }' <<<"$1"; }
sjisMib=$(awk -v b="$(stat -c %s "$sjis")" 'BEGIN { print b / 1048576 }')
awk -v ul="$(figure "$utf8Out" "load into")" -v sl="$(figure "$sjisOut" "load into")" \
    -v us="$(figure "$utf8Out" "^  save")" -v ss="$(figure "$sjisOut" "^  save")" \
    -v up="$(figure "$utf8Out" "peak RSS")" -v ua="$(figure "$utf8Out" "once loaded")" -v mib="$sjisMib" 'BEGIN {
  printf "UTF-8 against Shift_JIS, the same text\n"
  printf "  load               %.2f x the Shift_JIS load (goal <= 1.1)\n", ul / sl
  printf "  save               %.2f x the Shift_JIS save (goal <= 1.1)\n", us / ss
  printf "  peak RSS in load   %.2f x the Shift_JIS file (goal <= 2.2)\n", up / mib
  printf "  RSS once loaded    %.2f x the Shift_JIS file (goal <= 2.0)\n", ua / mib
}'
