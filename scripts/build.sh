#!/usr/bin/env bash
# Builds incrementally into build/. Arguments go to CMake: given any, build/ is configured
# again with them (a cached option keeps its value until it is given anew); without any, it
# is configured only the first time.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
elif [ "$#" -gt 0 ]; then
  cmake -S . -B build "$@"
fi
cmake --build build -j "$(nproc)"
