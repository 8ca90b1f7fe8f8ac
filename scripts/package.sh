#!/usr/bin/env bash
# Builds the Debian package (kivdidurodir_VERSION_ARCH.deb) from a Release build without
# tests or benchmarks, in build-package/ or the folder given, with Debian's hardening flags
# (dpkg-buildflags, bind-now included) and binaries stripped as dh_strip strips them.
# Install it with
#   apt-get install ./build-package/kivdidurodir_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
scripts/deps.sh
# The flags are given to CMake on every run, so a folder configured before takes them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF \
  -DKIV_BUILD_FUZZ=OFF -DKIV_SANITIZE=OFF "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_STRIP="$PWD/scripts/debian-strip.sh"
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/kivdidurodir_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/kivdidurodir_*.deb
