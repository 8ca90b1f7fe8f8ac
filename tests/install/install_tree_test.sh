#!/usr/bin/env bash
# Installs the build with DESTDIR into a temporary folder and checks what a user gets there
# (check_tree.sh). Arguments: BUILD_DIR VERSION app|no-app.
set -uo pipefail
build=$1 version=$2 app=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kiv-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache \
  XDG_DATA_HOME=$tmp/home/.local/share XDG_STATE_HOME=$tmp/home/.local/state
mkdir -p "$HOME"

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  exit 1
}
# Nothing outside the prefix.
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || { echo "FAIL: installed outside /usr: $outside"; exit 1; }
(cd "$root/usr" && find . -type f | sed 's|^\./||') >"$tmp/installed"
bash "$(dirname "$0")/check_tree.sh" "$root" "$version" "$app" "$tmp/installed" && echo "install tree: all checks passed"
