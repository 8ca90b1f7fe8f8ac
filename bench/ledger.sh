#!/usr/bin/env bash
# An ASCII-heavy file beside the dictionary one: 100 MB of a Shift_JIS sales ledger (date,
# slip code, customer code, quantity, unit price, amount, tax, total, branch, state, one
# Japanese customer name), loaded and saved with one thread and with all of them, set against
# the dictionary file: load time per byte, and peak memory against the file's size (the
# ledger's goal: at most 1.5 times, cells of one byte a character being kept so).
# Usage: bench/ledger.sh [MEGABYTES]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${KIV_BUILD_DIR:-$here/../build}"
mb=${1:-100}
ledger="$here/data/kiv-${mb}mb-ledger-cp932.csv"
dict="$here/data/kiv-100mb-cp932.csv"
[ -f "$dict" ] || "$here/make-data.sh" >/dev/null
if [ ! -f "$ledger" ]; then
  python3 - "$ledger" "$mb" <<'PY'
import random, sys
path, mb = sys.argv[1], int(sys.argv[2])
random.seed(7)
names = ["株式会社山田商事", "有限会社佐藤工業", "田中物産株式会社", "鈴木電機", "高橋食品株式会社",
         "伊藤建設", "渡辺運輸株式会社", "中村薬品", "小林製作所", "加藤商店"]
limit = mb * 1_000_000
with open(path, "wb") as out:
    out.write("日付,伝票番号,得意先コード,数量,単価,金額,消費税,合計,支店,区分,得意先名\r\n".encode("cp932"))
    size, slip, lines = 0, 100000, []
    while size < limit:
        slip += 1
        q, price = random.randint(1, 500), random.randint(10, 99999)
        amount = q * price
        tax = amount // 10
        line = (f"2024-{random.randint(1, 12):02d}-{random.randint(1, 28):02d},S{slip:08d},"
                f"C{random.randint(1, 99999):05d},{q},{price},{amount},{tax},{amount + tax},"
                f"{random.randint(1, 40):03d},{random.randint(0, 3)},{random.choice(names)}\r\n").encode("cp932")
        lines.append(line)
        size += len(line)
        if len(lines) == 10000:
            out.write(b"".join(lines))
            lines = []
    out.write(b"".join(lines))
PY
fi
# A save ends with the disk taking the file; the same save into memory (/dev/shm) shows the
# program's own part, which is what more threads can shorten.
shm=/dev/shm
declare -A saved=()
for threads in 1 2; do
  declare -A perByte=()
  for file in "$ledger" "$dict"; do
    echo "== KIV_THREADS=$threads $(basename "$file")"
    out=$(KIV_THREADS=$threads "$build/bench/load_bench" run "$file" SJIS | grep -E "load into|peak RSS|RSS once|^  save")
    echo "$out"
    saved[$threads,disk,$file]=$(echo "$out" | awk '/^  save/ { print $2 }')
    if [ -d "$shm" ] && [ -w "$shm" ]; then
      mem=$(KIV_THREADS=$threads TMPDIR=$shm "$build/bench/load_bench" run "$file" SJIS | awk '/^  save/ { print $2 }')
      printf "  save into %-9s %7.3f s\n" "$shm" "$mem"
      saved[$threads,memory,$file]=$mem
    fi
    size=$(stat -c %s "$file")
    perByte[$file]=$(echo "$out" | awk -v size="$size" '/load into/ { printf "%.6f", $4 / size * 1e9 }')
    if [ "$file" = "$ledger" ]; then
      echo "$out" | awk '/peak RSS/ { printf "  ledger peak memory %.2f x its file (goal <= 1.5: %s)\n", $7, $7 <= 1.5 ? "met" : "MISSED" }'
    fi
  done
  awk -v l="${perByte[$ledger]}" -v d="${perByte[$dict]}" 'BEGIN {
    printf "  ledger load %.2f ns a byte, dictionary %.2f: %.2f x (goal <= 1: %s)\n", l, d, l / d, l <= d ? "met" : "MISSED" }'
done
# What the disk alone takes for the same bytes, written and synced as a save writes them: a
# save on disk cannot end sooner, however many threads make the bytes.
diskAlone() {
  local best="" t
  for _ in 1 2 3; do
    local t0; t0=$(date +%s.%N)
    dd if="$1" of="${TMPDIR:-/tmp}/kiv-bench-dd.csv" bs=8M conv=fsync 2>/dev/null
    t=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  rm -f "${TMPDIR:-/tmp}/kiv-bench-dd.csv"
  echo "$best"
}
for file in "$ledger" "$dict"; do
  alone=$(diskAlone "$file")
  awk -v a="${saved[2,disk,$file]}" -v d="$alone" -v f="$(basename "$file")" 'BEGIN {
    printf "save of %s to disk: 2 threads %.3f s; dd of its bytes with fsync %.3f s (%.2f x)\n", f, a, d, a / d }'
  for where in disk memory; do
    [ -n "${saved[2,$where,$file]:-}" ] || continue
    awk -v a="${saved[2,$where,$file]}" -v b="${saved[1,$where,$file]}" -v f="$(basename "$file")" -v w="$where" 'BEGIN {
      printf "save of %s to %s: 2 threads %.2f x 1 thread (goal <= 0.6: %s)\n", f, w, a / b, a <= 0.6 * b ? "met" : "MISSED" }'
  done
done
