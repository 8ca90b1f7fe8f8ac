#!/usr/bin/env bash
# Installs what building, running and testing need, from Debian's packages; does nothing
# when everything is already there. With the argument "package", also what the package test
# (tests/install/package_test.sh) needs: lintian, and the shells whose completions it tries.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libicu-dev libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libxkbcommon-dev
  fonts-ipafont-gothic fonts-ipaexfont-gothic mecab-ipadic qt6-translations-l10n
  desktop-file-utils appstream groff-base file dpkg-dev
)
if [ "${1:-}" = package ]; then packages+=(lintian man-db zsh fish); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
