#!/usr/bin/env bash
# The package as Debian and a user meet it: builds it (scripts/package.sh), has lintian judge
# it (any error or warning fails, pedantic tags included in the report), installs it with
# apt-get, checks the installed system as the install tree test does (check_tree.sh), removes
# it and checks that nothing of it is left. Run as root on Debian 12 or later, on a machine
# where the package is not installed; it installs what it needs (scripts/deps.sh package).
# Argument: the build folder (default build-package/). Prints how long each step took.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-package}
if dpkg-query -W -f='${Status}' kivdidurodir 2>/dev/null | grep -q "ok installed"; then
  echo "kivdidurodir is installed: remove it first (apt-get remove kivdidurodir), this test installs and removes it"
  exit 1
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kiv-package-XXXXXX")
# However the test ends, the system is left without the package, as it was found.
cleanUp() {
  if dpkg-query -W -f='${Status}' kivdidurodir 2>/dev/null | grep -q "ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y kivdidurodir >/dev/null 2>&1
  fi
  rm -rf "$tmp"
}
trap cleanUp EXIT
# lintian and the checks keep nothing of theirs in the user's home.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache \
  XDG_DATA_HOME=$tmp/home/.local/share XDG_STATE_HOME=$tmp/home/.local/state
mkdir -p "$HOME"
started=$SECONDS
step() { echo "== $1 ($((SECONDS - started)) s so far)"; }

step "packages the tests need"
scripts/deps.sh package
step "build the package"
scripts/package.sh "$dir" >"$tmp/package.log" 2>&1 || {
  cat "$tmp/package.log"
  exit 1
}
deb=$(ls "$dir"/kivdidurodir_*.deb)
version=$(dpkg-deb -f "$deb" Version)

step "lintian --pedantic"
# Root is warned about on stderr; the tags come on stdout.
lintian --pedantic --display-info --fail-on error,warning "$deb" 2>"$tmp/lintian.err" | tee "$tmp/lintian" || {
  echo "FAIL: lintian reports an error or a warning"
  exit 1
}
grep -q '^[EW]: ' "$tmp/lintian" && { echo "FAIL: lintian reports an error or a warning"; exit 1; }
echo "lintian: $(grep -c . "$tmp/lintian" || true) tags"

step "install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "./$deb" >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  exit 1
}
failed=0
# The libraries dpkg-shlibdeps named are the ones the programs find.
for program in /usr/bin/kiv /usr/bin/kivdidurodir; do
  missing=$(ldd "$program" | grep 'not found' || true)
  [ -z "$missing" ] || { echo "FAIL: $program lacks $missing"; failed=1; }
done
man -w kivdidurodir >/dev/null && man -w kiv >/dev/null && [ "$(man -L ja -w kiv)" = /usr/share/man/ja/man1/kiv.1.gz ] ||
  { echo "FAIL: man does not find the pages"; failed=1; }
dpkg -L kivdidurodir | while read -r f; do [ -f "$f" ] && echo "${f#/usr/}"; done >"$tmp/files"
bash tests/install/check_tree.sh / "$version" app "$tmp/files" || failed=1

step "remove"
apt-get remove -y kivdidurodir >"$tmp/remove.log" 2>&1 || {
  cat "$tmp/remove.log"
  exit 1
}
while read -r f; do
  [ ! -e "/usr/$f" ] || { echo "FAIL: /usr/$f is left after the removal"; failed=1; }
done <"$tmp/files"
step "done"
[ "$failed" -eq 0 ] && echo "package test: all checks passed"
exit "$failed"
