#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and starts the window program.
# Arguments are passed on to the program (for example: --home DIR).
# Without a screen the window program says so in one line, and the state of the workstation
# is shown by korvello-cli status instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
build=${KORVELLO_BUILD_DIR:-$top/build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  status=0
  "$build/bin/korvello" "$@" || status=$?
  # 1: no screen (or a program folder that is not there, which korvello-cli says as well).
  [ "$status" -eq 1 ] || exit "$status"
  exec "$build/bin/korvello-cli" "$@" status
fi
exec "$build/bin/korvello" "$@"
