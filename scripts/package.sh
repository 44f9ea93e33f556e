#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian package in release mode: build/korvello_<version>_amd64.deb.
# KORVELLO_RSPPK_FILE names the upload key to embed (a PuTTY key file); without it the build
# makes a development key (kept in the build folder for the next runs). KORVELLO_PACKAGE_DIR
# sets where the package goes. Two runs from the same sources and key give the same bytes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
out=${KORVELLO_PACKAGE_DIR:-$top/build}
work=$out/package-build
key=()
if [ -n "${KORVELLO_RSPPK_FILE:-}" ]; then
  key=(-DKORVELLO_RSPPK_FILE="$KORVELLO_RSPPK_FILE")
fi
# The same package from the same sources: every date in it (the archives, the embedded
# resources, the sector database template) is the last commit's, or the changelog's outside
# a git checkout; the source and build folders are left out of the programs.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l "$top/packaging/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH
prefix_maps="-ffile-prefix-map=$top=. -ffile-prefix-map=$work=."
# A compiler cache that rewrites the paths it is given into relative ones (ccache's base
# folder) would put paths that depend on where the build folder lies past the map above.
export CCACHE_BASEDIR=
# Debian's hardening flags, as every build of the project has them.
mapfile -t hardening < <("$top/scripts/buildflags.sh")
for i in "${!hardening[@]}"; do
  case ${hardening[$i]} in
    -DCMAKE_C_FLAGS=* | -DCMAKE_CXX_FLAGS=*) hardening[$i]="${hardening[$i]} $prefix_maps" ;;
  esac
done
cmake -S "$top" -B "$work" -DCMAKE_BUILD_TYPE=Release -DKORVELLO_BUILD_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "${hardening[@]}" "${key[@]}" >/dev/null
cmake --build "$work" -j"$(nproc)"
(cd "$work" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/korvello_*_amd64.deb
