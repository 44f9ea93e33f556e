#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Debian's hardening build flags (dpkg-buildflags: stack protector, _FORTIFY_SOURCE, format
# checks, RELRO and BIND_NOW; Debian's compiler makes position-independent programs by
# default) as CMake arguments, one a line, for the package build. Optimisation and debug
# information are left to the build type, and the source path map to reproducible builds.
set -euo pipefail
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() {
  dpkg-buildflags --get "$1" | tr ' ' '\n' | grep -v -E '^(-g|-O[0-9s]?|-ffile-prefix-map=.*)$' |
    tr '\n' ' ' | sed 's/ $//'
}
cppflags=$(flags CPPFLAGS)
ldflags=$(flags LDFLAGS)
echo "-DCMAKE_C_FLAGS=$(flags CFLAGS) $cppflags"
echo "-DCMAKE_CXX_FLAGS=$(flags CXXFLAGS) $cppflags"
echo "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
echo "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
