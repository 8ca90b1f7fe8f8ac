#!/usr/bin/env bash
# Installs the build with DESTDIR into a temporary folder and checks what a user gets there:
# the two programs, the menu entry, icons, AppStream metadata, man pages and the completion,
# each checked by the tool that reads it. Arguments: BUILD_DIR VERSION app|no-app.
set -uo pipefail
build=$1 version=$2 app=$3
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kiv-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_CACHE_HOME=$tmp/home/.cache \
  XDG_DATA_HOME=$tmp/home/.local/share XDG_STATE_HOME=$tmp/home/.local/state
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...: runs COMMAND, prints its output when it fails
  local what=$1 out
  shift
  out=$("$@" 2>&1) || fail "$what: $out"
}

root=$tmp/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 || {
  cat "$tmp/install.log"
  exit 1
}
usr=$root/usr
share=$usr/share

expected=(bin/kiv share/bash-completion/completions/kiv share/man/man1/kiv.1.gz share/man/ja/man1/kiv.1.gz)
if [ "$app" = app ]; then
  expected+=(bin/KivDIDUrodir share/applications/kivdidurodir.desktop
    share/metainfo/io.github.kivdidurodir.kivdidurodir.metainfo.xml
    share/icons/hicolor/scalable/apps/kivdidurodir.svg
    share/man/man1/kivdidurodir.1.gz share/man/ja/man1/kivdidurodir.1.gz)
  for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/kivdidurodir.png"); done
fi
# All of them, nothing outside the prefix, and nothing else (a test or a benchmark program).
(cd "$root" && find . -type f | sed 's|^\./usr/||' | sort) >"$tmp/installed"
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
check "installed files differ from the expected ones" diff -u "$tmp/expected" "$tmp/installed"

out=$("$usr/bin/kiv" --version 2>&1)
[ "$out" = "kiv (KivDIDUrodir) $version" ] || fail "kiv --version printed: $out"
out=$(printf 'a,b\r\n' | "$usr/bin/kiv" json - 2>&1)
[ "$out" = '{"rowCount":2,"colCount":3,"cells":[["a","b"]]}' ] || fail "installed kiv json - printed: $out"

# Man pages: each renders without a warning (Japanese lines are allowed to run long, and the
# terminal's font decides the glyphs), and names the version installed.
for page in "$share"/man/man1/*.1.gz "$share"/man/ja/man1/*.1.gz; do
  name=${page#"$share/"}
  case $page in */ja/*) allow=(-Wbreak -Wchar) ;; *) allow=() ;; esac
  check "$name does not render cleanly" bash -c 'zcat "$1" | groff -man -ww "${@:2}" -z -K utf8 -T utf8 2>&1 | { ! grep .; }' _ "$page" "${allow[@]}"
  zcat "$page" | head -1 | grep -q "\"KivDIDUrodir $version\"" || fail "$name does not carry version $version"
done

# The completion completes commands, options and encodings.
completions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kiv; echo "${COMPREPLY[*]}"' \
    _ "$share/bash-completion/completions/kiv" "$@"
}
[ "$(completions kiv co)" = "convert" ] || fail "completion of 'kiv co': $(completions kiv co)"
[ "$(completions kiv sort in out --col)" = "--column" ] || fail "completion of an option: $(completions kiv sort in out --col)"
[ "$(completions kiv json f --encoding E)" = "EUC" ] || fail "completion of an encoding: $(completions kiv json f --encoding E)"

if [ "$app" = app ]; then
  desktop=$share/applications/kivdidurodir.desktop
  check "desktop-file-validate" desktop-file-validate "$desktop"
  grep -qx 'MimeType=text/csv;' "$desktop" || fail "the menu entry offers more than .csv files, the only kind a command line opens"
  for key in Name Comment; do
    grep -q "^$key=" "$desktop" && grep -q "^$key\[ja\]=" "$desktop" || fail "the menu entry lacks $key in English or Japanese"
  done
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$usr/bin/$exec" ] || fail "the menu entry starts $exec, which is not installed"
  check "appstreamcli validate" appstreamcli validate --no-net "$share/metainfo/io.github.kivdidurodir.kivdidurodir.metainfo.xml"
  check "appstreamcli validate-tree" appstreamcli validate-tree --no-net "$usr"
  grep -q "<release version=\"$version\"" "$share/metainfo/io.github.kivdidurodir.kivdidurodir.metainfo.xml" ||
    fail "the AppStream metadata does not name release $version"
  # Each PNG is the size of the folder it is in: the width and height of its IHDR chunk.
  for png in "$share"/icons/hicolor/*x*/apps/kivdidurodir.png; do
    size=${png%/apps/*}
    size=${size##*/}
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
    [ "${w}x$h" = "$size" ] || fail "$size icon is ${w}x$h"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install tree: all checks passed"
