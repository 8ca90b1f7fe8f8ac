#!/usr/bin/env bash
# Checks what a user gets from an installation under ROOT/usr: the two programs, the menu
# entry, icons, AppStream metadata, man pages, the completions for bash, zsh and fish, and
# the licence and history, each checked by the tool that reads it. Arguments: ROOT VERSION
# app|no-app FILES, where FILES lists the installed files, one path under ROOT/usr a line.
# Prints what fails; exits 1 when anything did.
set -uo pipefail
root=$1 version=$2 app=$3 installed=$4
usr=$root/usr
share=$usr/share
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kiv-tree-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check DESCRIPTION COMMAND...: runs COMMAND, prints its output when it fails
  local what=$1 out
  shift
  out=$("$@" 2>&1) || fail "$what: $out"
}

expected=(bin/kiv share/bash-completion/completions/kiv share/zsh/vendor-completions/_kiv
  share/fish/vendor_completions.d/kiv.fish share/man/man1/kiv.1.gz share/man/ja/man1/kiv.1.gz
  share/doc/kivdidurodir/copyright share/doc/kivdidurodir/changelog.gz)
if [ "$app" = app ]; then
  expected+=(bin/kivdidurodir share/applications/kivdidurodir.desktop
    share/metainfo/io.github.kivdidurodir.kivdidurodir.metainfo.xml
    share/icons/hicolor/scalable/apps/kivdidurodir.svg
    share/man/man1/kivdidurodir.1.gz share/man/ja/man1/kivdidurodir.1.gz)
  for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/kivdidurodir.png"); done
fi
# All of them, and nothing else (a test or a benchmark program).
printf '%s\n' "${expected[@]}" | sort >"$tmp/expected"
sort "$installed" >"$tmp/installed"
check "installed files differ from the expected ones" diff -u "$tmp/expected" "$tmp/installed"

out=$("$usr/bin/kiv" --version 2>&1)
[ "$out" = "kiv (KivDIDUrodir) $version" ] || fail "kiv --version printed: $out"
out=$(printf 'a,b\r\n' | "$usr/bin/kiv" json - 2>&1)
[ "$out" = '{"rowCount":2,"colCount":3,"cells":[["a","b"]]}' ] || fail "installed kiv json - printed: $out"
out=$(LC_ALL= LC_MESSAGES= LANG=ja_JP.UTF-8 "$usr/bin/kiv" json "$tmp/none.csv" 2>&1)
[ "$out" = "kiv: ファイル $tmp/none.csv は開けません。 指定されたファイルまたはフォルダーが見つかりません" ] ||
  fail "installed kiv speaks no Japanese: $out"

# The licence and the history, as Debian wants them beside every package.
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$share/doc/kivdidurodir/copyright" ||
  fail "the copyright file is not machine-readable"
grep -qx 'License: Expat' "$share/doc/kivdidurodir/copyright" || fail "the copyright file names no MIT (Expat) licence"
zcat "$share/doc/kivdidurodir/changelog.gz" | head -1 | grep -q "^kivdidurodir ($version) " ||
  fail "the changelog does not start with version $version"

# Man pages: each renders without a warning and names the version installed; a Japanese page
# has no blank after 。 or 、 (troff puts one where a source line ends).
for name in $(grep '^share/man/.*\.1\.gz$' "$installed"); do
  page=$usr/$name
  check "$name does not render cleanly" bash -c 'zcat "$1" | groff -man -ww -z -K utf8 -T utf8 2>&1 | { ! grep .; }' _ "$page"
  zcat "$page" | head -1 | grep -q "\"KivDIDUrodir $version\"" || fail "$name does not carry version $version"
  case $page in
    */ja/*)
      stray=$(zcat "$page" | groff -man -K utf8 -T utf8 -P -cbou 2>/dev/null | grep -n '[。、] ')
      [ -z "$stray" ] || fail "$name has a blank after 。 or 、: $stray" ;;
  esac
done

# The completions complete commands, options, and encodings in the case begun, after a blank
# or an "=".
bashCompletions() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kiv; echo "${COMPREPLY[*]}"' \
    _ "$share/bash-completion/completions/kiv" "$@"
}
while IFS='|' read -r words want; do
  read -ra line <<<"$words"
  got=$(bashCompletions "${line[@]}")
  [ "$got" = "$want" ] || fail "bash completion of '$words': '$got', not '$want'"
done <<'EOF'
kiv co|convert
kiv he|help
kiv help so|sort
kiv sort in out --col|--column
kiv json f --l|--lines
kiv json f --encoding E|EUC
kiv json f --encoding e|euc euc-jp eucjp
kiv convert a b --to-encoding = u|utf8 utf-8 utf-16le utf-16be
kiv json f --encoding=s|--encoding=sjis --encoding=shift_jis
kiv convert a b --to-separator = t|tab
EOF
if command -v zsh >/dev/null; then
  zshCompletions() {
    rm -f "$tmp/hits"
    timeout 30 zsh -f "$(dirname "$0")/zsh_completions.zsh" "$share/zsh/vendor-completions" "$tmp/hits" "$1"
    [ -f "$tmp/hits" ] && grep -v '^$' "$tmp/hits" | sort -u | tr '\n' ' ' | sed 's/ $//'
  }
  while IFS='|' read -r words want; do
    got=$(zshCompletions "$words")
    [ "$got" = "$want" ] || fail "zsh completion of '$words': '$got', not '$want'"
  done <<'EOF'
kiv co|convert
kiv json f --l|--lines
kiv json f --encoding=e|euc euc-jp eucjp
kiv sort a b --to-separator |comma tab
EOF
else
  echo "zsh is not installed: its completion is not tried"
fi
if command -v fish >/dev/null; then
  while IFS='|' read -r words want; do
    got=$(HOME=$tmp XDG_CONFIG_HOME=$tmp XDG_DATA_HOME=$tmp fish --no-config -c \
      'source $argv[1]; complete -C $argv[2]' "$share/fish/vendor_completions.d/kiv.fish" "$words" | cut -f1 | sort |
      tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "fish completion of '$words': '$got', not '$want'"
  done <<'EOF'
kiv co|convert
kiv json f --l|--lines
kiv json f --encoding=eu|--encoding=euc --encoding=euc-jp --encoding=eucjp EUC
kiv sort a b --to-separator |comma tab
EOF
else
  echo "fish is not installed: its completion is not tried"
fi

if [ "$app" = app ]; then
  desktop=$share/applications/kivdidurodir.desktop
  check "desktop-file-validate" desktop-file-validate "$desktop"
  grep -qx 'MimeType=text/csv;text/tab-separated-values;' "$desktop" || fail "the menu entry does not offer .csv and .tsv files"
  for key in Name Comment; do
    grep -q "^$key=" "$desktop" && grep -q "^$key\[ja\]=" "$desktop" || fail "the menu entry lacks $key in English or Japanese"
  done
  exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ "$exec" = kivdidurodir ] && [ -x "$usr/bin/$exec" ] || fail "the menu entry starts $exec, not the installed kivdidurodir"
  metainfo=$share/metainfo/io.github.kivdidurodir.kivdidurodir.metainfo.xml
  check "appstreamcli validate" appstreamcli validate --pedantic --no-net "$metainfo"
  # The tree as the desktop's software centre reads it: the installed files alone, not the
  # rest of a system they may have been installed into.
  grep '^share/' "$installed" | while read -r f; do
    mkdir -p "$tmp/tree/usr/${f%/*}" && cp "$usr/$f" "$tmp/tree/usr/$f"
  done
  check "appstreamcli validate-tree" appstreamcli validate-tree --pedantic --no-net "$tmp/tree/usr"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream metadata does not name release $version"
  grep -q "<project_license>MIT</project_license>" "$metainfo" || fail "the AppStream metadata names no MIT licence"
  grep -q "<binary>kivdidurodir</binary>" "$metainfo" || fail "the AppStream metadata does not provide kivdidurodir"
  # Each PNG is the size of the folder it is in: the width and height of its IHDR chunk.
  for png in "$tmp"/tree/usr/share/icons/hicolor/*x*/apps/kivdidurodir.png; do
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
