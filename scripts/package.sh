#!/usr/bin/env bash
# Builds the Debian package (kivdidurodir_VERSION_ARCH.deb) from a Release build without
# tests or benchmarks, in build-package/ or the folder given. Install it with
#   apt-get install ./build-package/kivdidurodir_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
scripts/deps.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF \
  -DKIV_BUILD_FUZZ=OFF -DKIV_SANITIZE=OFF
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/kivdidurodir_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/kivdidurodir_*.deb
