#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# The Debian package: built by scripts/package.sh, its contents and Depends checked, then
# unpacked into a temporary folder and its korvello-cli run by an ordinary user with a fresh
# home: it must start, make ~/.local/share/korvello/Korvello.conf and find its texts. A
# second build from a copy of the sources in another folder must give the same bytes.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
rm -rf "$out"
mkdir -p "$out"
passes=0
failures=0
check() { # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passes=$((passes + 1))
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}

# Both builds date the package from the last commit.
SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
KORVELLO_PACKAGE_DIR=$out bash "$top/scripts/package.sh" >"$out/build.log" 2>&1 ||
  { cat "$out/build.log"; echo "FAILED: the package builds"; exit 1; }
deb=$(ls "$out"/korvello_*_amd64.deb)
check "package named after its version" test "$(basename "$deb")" = "korvello_3.6.3.0_amd64.deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
# The desktop entry and the AppStream description share this id.
app_id=invalid.korvello.korvello
for file in ./usr/bin/korvello ./usr/bin/korvello-cli ./usr/share/korvello/korvello.lng \
  ./usr/share/korvello/adb/adb ./usr/share/applications/$app_id.desktop \
  ./usr/share/icons/hicolor/scalable/apps/korvello.svg ./usr/share/man/man1/korvello.1.gz \
  ./usr/share/man/man1/korvello-cli.1.gz ./usr/share/doc/korvello/copyright \
  ./usr/share/doc/korvello/changelog.gz ./usr/share/doc/korvello/NEWS.gz \
  ./usr/share/doc/korvello/NOTICE ./usr/share/metainfo/$app_id.metainfo.xml \
  ./usr/share/bash-completion/completions/korvello-cli \
  "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/korvello/korvello-report.so"; do
  check "holds $file" grep -qxF "$file" <<<"$contents"
done
check "no uncompressed manual page" test -z "$(grep -E '^\./usr/share/man/.*\.1$' <<<"$contents")"
# Debian's own rules: no error, no warning (what lintian says is kept in lintian.log).
lintian_passes() {
  lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log"; return 1; }
}
check "lintian finds no error or warning" lintian_passes

# The same sources copied to another folder and built in another folder, without the
# compiler cache, with the first build's upload key: the same bytes, or a date or a path
# of the build has slipped into the package.
second=$out/second
mkdir -p "$second/source"
git -C "$top" ls-files -z | (cd "$top" && tar --null -T - --ignore-failed-read -cf -) |
  tar -xf - -C "$second/source"
rebuild() {
  env -u CMAKE_CXX_COMPILER_LAUNCHER -u CMAKE_C_COMPILER_LAUNCHER KORVELLO_PACKAGE_DIR="$second" \
    KORVELLO_RSPPK_FILE="${KORVELLO_RSPPK_FILE:-$out/package-build/src/core/resources/RSPPK.ppk}" \
    bash "$second/source/scripts/package.sh" >"$second/build.log" 2>&1 ||
    { cat "$second/build.log"; return 1; }
}
same_package() {
  local again
  again=$second/$(basename "$deb")
  cmp "$deb" "$again" && return 0
  # What differs, to mend it.
  dpkg-deb -R "$deb" "$second/first"
  dpkg-deb -R "$again" "$second/again"
  diff -r "$second/first" "$second/again" | head -20
  diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again") | head -20
  return 1
}
check "the package builds again in other folders" rebuild
check "the two builds are the same bytes" same_package
rm -rf "$second/source" "$second/package-build"

depends=$(dpkg-deb -f "$deb" Depends)
for package in adb firebird3.0-server-core libqt6sql6-sqlite libqt6sql6-ibase libqt6core6 \
  libqt6widgets6 libcurl4 libssh-4 libargon2-1 ca-certificates; do
  check "depends on $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done

unpacked=$out/unpacked
dpkg-deb -x "$deb" "$unpacked"
# Debian's hardening: immediate binding with read-only relocations, the stack protector,
# and the fortified forms of the C library's calls.
for program in korvello korvello-cli; do
  binary=$unpacked/usr/bin/$program
  check "$program binds at start (BIND_NOW)" grep -qE 'BIND_NOW|FLAGS.*NOW' <(readelf -dW "$binary")
  check "$program has read-only relocations" grep -q GNU_RELRO <(readelf -lW "$binary")
  check "$program is position independent" grep -q 'DYN (' <(readelf -hW "$binary")
  check "$program has the stack protector" grep -q __stack_chk_fail <(readelf -sW --dyn-syms "$binary")
done
# The window program makes no C library call that _FORTIFY_SOURCE can check; korvello-cli does.
fortified() {
  [ "$(grep -E '__[a-z]+_chk(@| |$)' <(readelf -sW --dyn-syms "$1") | grep -vc __stack_chk)" -gt 0 ]
}
check "korvello-cli has fortified calls" fortified "$unpacked/usr/bin/korvello-cli"
entry=$unpacked/usr/share/applications/$app_id.desktop
check "desktop entry is valid" desktop-file-validate "$entry"
check "desktop entry has French and Dutch names" grep -qx 'Name\[nl\]=Inventaris' "$entry"
check "desktop entry names the icon by its theme name" grep -qx 'Icon=korvello' "$entry"
# The icon in the hicolor theme at each size: a PNG (its signature) of that width and
# height (the big-endian words at bytes 16 and 20).
png_of_size() {
  [ "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = 89504e470d0a1a0a ] &&
    [ "$(od --endian=big -An -tu4 -j16 -N8 "$1" | tr -s ' ')" = " $2 $2" ]
}
for size in 16 24 32 48 64 128 256; do
  check "icon of ${size}x${size} pixels" \
    png_of_size "$unpacked/usr/share/icons/hicolor/${size}x${size}/apps/korvello.png" "$size"
done
# The AppStream description: accepted by appstreamcli without the network, alone and with
# the desktop entry and icons of the package; the licence and both languages in it.
metainfo=$unpacked/usr/share/metainfo/$app_id.metainfo.xml
appstream_valid() {
  { appstreamcli validate --no-net "$metainfo" &&
    appstreamcli validate-tree --no-net "$unpacked"; } >"$out/appstream.log" 2>&1 ||
    { cat "$out/appstream.log"; return 1; }
}
check "AppStream description is valid" appstream_valid
check "AppStream description launches the desktop entry" \
  grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
check "AppStream description names the licence" \
  grep -qF '<project_license>Apache-2.0</project_license>' "$metainfo"
in_language() { grep -qF "<summary xml:lang=\"$1\">" "$metainfo" && grep -qF "<p xml:lang=\"$1\">" "$metainfo"; }
for language in fr nl; do
  check "AppStream summary and description in $language" in_language "$language"
done
check "AppStream description lists this version" grep -qF '<release version="3.6.3.0"' "$metainfo"
manual() { [ -n "$(man -l --warnings "$1" 2>&1 >/dev/null)" ] && return 1; man -l "$1" | grep -q EXIT; }
for page in korvello korvello-cli; do
  check "man page $page(1) reads without warnings" manual "$unpacked/usr/share/man/man1/$page.1.gz"
done
check "the copyright file names the program's authors" \
  grep -q '^Copyright: .*Korvello developers' "$unpacked/usr/share/doc/korvello/copyright"
# The copyright file in Debian's machine-readable format, read by python-debian's strict
# parser: the project's files under Apache-2.0, whose short text points to the full one
# Debian ships.
machine_readable_apache() {
  /usr/bin/python3 - "$1" <<'PYTHON'
import sys
from debian import copyright
with open(sys.argv[1], encoding="utf-8") as f:
    parsed = copyright.Copyright(f, strict=True)
assert parsed.header.format == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
assert parsed.find_files_paragraph("src/core/dump/dump.cpp").license.synopsis == "Apache-2.0"
texts = [p.license.text for p in parsed.all_license_paragraphs()
         if p.license.synopsis == "Apache-2.0"]
assert len(texts) == 1 and "/usr/share/common-licenses/Apache-2.0" in texts[0], texts
PYTHON
}
check "the copyright file is machine-readable, Apache-2.0" \
  machine_readable_apache "$unpacked/usr/share/doc/korvello/copyright"
# Completion as bash asks for it: the words typed so far, the word being completed last.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _korvello_cli; echo "${COMPREPLY[*]}"' _ \
    "$unpacked/usr/share/bash-completion/completions/korvello-cli" korvello-cli "$@"
}
check "completion offers the commands" \
  test "$(complete_words "")" = "status dump upload progress empty-zone report reset test-server fetch-settings build-articles transfer"
check "completion finishes a command" test "$(complete_words em)" = "empty-zone"
check "completion offers a command's options" \
  test "$(complete_words reset --)" = "--home --help --version --yes"
check "completion offers the families" \
  grep -qw LIVRE <<<"$(complete_words build-articles --families "")"

# An ordinary user who cannot write where the programs lie.
home=$out/home
mkdir -p "$home"
if [ "$(id -u)" -eq 0 ]; then
  id korvellopkg >/dev/null 2>&1 || useradd --system --no-create-home korvellopkg
  chown korvellopkg "$home"
  chmod 755 "$out"
  run=(runuser -u korvellopkg --)
else
  chmod -R a-w "$unpacked/usr/bin"
  run=()
fi
status=0
output=$("${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin "$unpacked/usr/bin/korvello-cli" status) ||
  status=$?
check "korvello-cli status runs" test "$status" -eq 0
check "the settings go to ~/.local/share/korvello" test -f "$home/.local/share/korvello/Korvello.conf"
check "no settings beside the programs" test ! -e "$unpacked/usr/bin/Korvello.conf"
check "the texts are found (Dutch by default)" grep -q "Handterminal niet verbonden" <<<"$output"
# The sector database, whatever a Firebird server on the machine made of /tmp/firebird.
status=0
output=$("${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin "$unpacked/usr/bin/korvello-cli" progress 2>&1) ||
  status=$?
check "korvello-cli progress opens the sector database" test "$status" -eq 0
check "the sector database is the template, nothing counted" grep -q "0/1003" <<<"$output"
# The report, drawn by the module installed in the library folder.
status=0
"${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin "$unpacked/usr/bin/korvello-cli" report \
  "$home/report.pdf" >/dev/null 2>&1 || status=$?
check "korvello-cli report writes the report with the installed module" \
  test "$status" -eq 0 -a -s "$home/report.pdf"
# The window program answers --version and --help without a screen, and says in one line
# that it has none otherwise.
screenless() { "${run[@]}" env -i HOME="$home" PATH=/usr/bin:/bin "$unpacked/usr/bin/korvello" "$@"; }
check "korvello --version without a screen" \
  test "$(screenless --version | head -n 1)" = "korvello 3.6.3.0"
for program in korvello korvello-cli; do
  check "$program --version names the licence" grep -qx 'Licence: Apache-2.0 .*' \
    <<<"$("${run[@]}" env -i HOME="$home" "$unpacked/usr/bin/$program" --version)"
done
check "korvello --help without a screen" grep -q "^Usage: korvello" <<<"$(screenless --help)"
status=0
output=$(screenless 2>&1) || status=$?
check "korvello without a screen says so in one line" \
  test "$status" -eq 1 -a "$(wc -l <<<"$output")" -eq 1 -a -n "$(grep DISPLAY <<<"$output")"
[ "$(id -u)" -eq 0 ] || chmod -R u+w "$unpacked/usr/bin"

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
