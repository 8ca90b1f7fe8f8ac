#!/usr/bin/env bash
# Figures at scale: time and peak memory of kiv convert, sort, find (a miss) and json on
#  - 1 GB and 2.5 GB of Shift_JIS dictionary text (the 100 MB benchmark file repeated),
#  - one line of 300 MB, one quoted cell of 100 MB spanning many lines, 100,000 columns,
# and the window's start with the 1 GB file to its first paint. Needs bench/make-data.sh first
# (bench/run does it). The files go to bench/data/scale/ (about 4.5 GB); KEEP=1 keeps them.
# FILES="100mb 1gb" and COMMANDS="convert sort" measure only those; BEST=3 takes the best
# time of three runs (memory is the largest peak), and each 1 GB time is set against the
# 100 MB one.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
kiv="${KIV:-$here/../build/tools/kiv/kiv}"  # KIV= another build's kiv, for before and after
data="$here/data/scale"
src="$here/data/kiv-100mb-cp932.csv"
mkdir -p "$data"
[ -f "$src" ] || "$here/make-data.sh" >/dev/null

files=${FILES:-100mb 1gb 2500mb line-300mb cell-100mb cols-100k}
make_file() {  # name, then a command that writes the file to stdout
  local name=$1
  shift
  case " $files " in *" ${name%.csv} "*) ;; *) return 0 ;; esac
  [ -f "$data/$name" ] || "$@" >"$data/$name"
}
repeat() { for _ in $(seq 1 "$1"); do cat "$src"; done; }
make_file 100mb.csv cat "$src"
make_file 1gb.csv repeat 10
make_file 2500mb.csv repeat 25
# One line: every line end becomes a comma.
make_file line-300mb.csv bash -c "for _ in 1 2 3; do tr '\r\n' ',,' <'$src'; done; printf '\r\n'"
# One quoted cell of 100 MB with the dictionary's line breaks inside it (its quotes made single).
make_file cell-100mb.csv bash -c "printf 'before,\"'; tr '\"' \"'\" <'$src'; printf '\",after\r\nnext,row\r\n'"
# 100,000 columns on 300 rows.
make_file cols-100k.csv awk 'BEGIN { for (r = 0; r < 300; r++) { for (c = 0; c < 100000; c++) printf "%sv%d", (c ? "," : ""), (r * 7 + c) % 1000; printf "\r\n" } }'

declare -A at100mb
measure() {  # label, command...: prints seconds and peak RSS
  local label=$1 tf secs kb best="" peak=0 ratio=""
  shift
  tf=$(mktemp)
  for _ in $(seq 1 "${BEST:-1}"); do
    /usr/bin/time -o "$tf" -f "%e %M" "$@" >/dev/null 2>&1 || true
    read -r secs kb <"$tf"
    if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  rm -f "$tf"
  [ "$f" = 100mb ] && at100mb[$label]=$best
  if [ "$f" = 1gb ] && [ -n "${at100mb[$label]:-}" ]; then
    ratio=$(awk -v a="$best" -v b="${at100mb[$label]}" 'BEGIN { printf "  %.1f x the 100 MB time (goal <= 11)", a / b }')
  fi
  printf "  %-8s %8.2f s  %8d MB%s\n" "$label" "$best" "$((peak / 1024))" "$ratio"
}

printf "%-16s %10s\n" "file" "size"
for f in $files; do
  file="$data/$f.csv"
  printf "%-16s %8.0f MB\n" "$f" "$(( $(stat -c %s "$file") / 1000000 ))"
  for command in ${COMMANDS:-convert sort find json}; do
    case $command in
      convert) measure convert "$kiv" convert "$file" "$data/out.csv" --encoding SJIS --to-encoding UTF8 ;;
      sort) measure sort "$kiv" sort "$file" "$data/out.csv" --encoding SJIS --column 1 ;;
      find) measure find "$kiv" find "$file" --encoding SJIS --text "見つからない文字列" ;;
      json) measure json "$kiv" json "$file" --encoding SJIS ;;
    esac
  done
  rm -f "$data/out.csv"
done

if [ -z "${FILES:-}" ] && [ -x "$here/../build/bench/window_bench" ]; then
  echo "window, start to the first paint of the filled grid:"
  for f in 100mb 1gb; do
    best=""
    for _ in $(seq 1 "${BEST:-1}"); do
      secs=$(QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$here/../build/bench/window_bench" --start "$data/$f.csv" 2>/dev/null |
        awk '/painted/ { print $4 }')
      if [ -z "$best" ] || awk -v a="$secs" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$secs; fi
    done
    [ "$f" = 100mb ] && window100=$best
    ratio=""
    [ "$f" = 1gb ] && ratio=$(awk -v a="$best" -v b="$window100" 'BEGIN { printf "  %.1f x the 100 MB time (goal <= 11)", a / b }')
    printf "  %-8s %8.3f s%s\n" "$f" "$best" "$ratio"
  done
fi
[ "${KEEP:-0}" = 1 ] || rm -rf "$data"
