#!/usr/bin/env bash
# Builds and starts the editor; an optional argument is the .csv file to open.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
if [ -x build/src/app/KivDIDUrodir ]; then
  exec build/src/app/KivDIDUrodir "$@"
fi
echo "The window is not built yet. The command-line tool is: build/tools/kiv/kiv"
build/tools/kiv/kiv --help || true
