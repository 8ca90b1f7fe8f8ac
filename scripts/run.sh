#!/usr/bin/env bash
# Builds what the editor needs and starts it; an optional argument is the file to open.
set -euo pipefail
args=()
for a in "$@"; do
  # A relative file name means one in the folder the command was given in.
  if [ -e "$a" ]; then args+=("$(realpath -- "$a")"); else args+=("$a"); fi
done
cd "$(dirname "$0")/.."
scripts/deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
# Only the editor: the tests, benchmarks and the command-line tool wait for the test command.
cmake --build build -j "$(nproc)" --target KivDIDUrodir
exec build/src/app/KivDIDUrodir "${args[@]}"
