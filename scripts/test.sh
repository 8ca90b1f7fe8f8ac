#!/usr/bin/env bash
# Builds everything and runs every test twice: the ordinary build (build/), then a Debug build
# with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), which finds what the
# ordinary run cannot (a use after free, a leak, an overflow). Then a short run of every fuzz
# target. Prints each CTest summary and one closing line over both runs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ ! -f build-asan/build.ninja ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIV_SANITIZE=ON -DKIV_BUILD_BENCH=OFF
fi
cmake --build build-asan -j "$(nproc)"

export QT_QPA_PLATFORM=offscreen
# No test may write outside its own temporary folder: home and the XDG folders are a fresh one.
# The runtime folder lies outside it, so home must be exactly as empty after each run as before.
home=$(mktemp -d)
runtime=$(mktemp -d)
trap 'rm -rf "$home" "$runtime"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
  XDG_STATE_HOME=$home/.local/state XDG_RUNTIME_DIR=$runtime
status=0
home_stays_empty() {
  if [ -n "$(ls -A "$home")" ]; then
    echo "FAILED: the $1 tests wrote into HOME:"
    find "$home" -mindepth 1 | sed "s|^$home|  ~|"
    status=1
    rm -rf "${home:?}"/..?* "$home"/.[!.]* "$home"/* 2>/dev/null || true
  fi
}
summary() {  # "N% tests passed, F tests failed out of T" -> "T F"
  sed -n 's/.* \([0-9][0-9]*\) tests failed out of \([0-9][0-9]*\).*/\2 \1/p' "$1" | tail -1
}

echo "== ordinary build"
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee /tmp/kiv-ctest-plain.log || status=1
home_stays_empty ordinary

echo "== sanitizer build"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure -j "$(nproc)" --timeout 900) 2>&1 | tee /tmp/kiv-ctest-asan.log || status=1
home_stays_empty sanitizer
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz smoke run"
fuzz/run 20 || status=1

read -r t1 f1 <<<"$(summary /tmp/kiv-ctest-plain.log || echo "0 1")"
read -r t2 f2 <<<"$(summary /tmp/kiv-ctest-asan.log || echo "0 1")"
total=$(( ${t1:-0} + ${t2:-0} ))
failed=$(( ${f1:-1} + ${f2:-1} ))
[ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1  # the fuzz run found something, or a test wrote into HOME
echo "$(( total - failed )) passed, $failed failed"
exit $status
