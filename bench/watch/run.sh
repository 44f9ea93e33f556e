#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Idle device watch benchmark: the window program left alone under Xvfb, with the real
# handheld tool, its server running and no handheld plugged in. Prints the CPU seconds that
# the program and all its child processes use over SECONDS_IDLE seconds (60 by default),
# after a settling time for the start-up, first with the tool as it is (the watch follows
# the tool's event stream), then with a tool that refuses "track-devices" (the watch falls
# back to asking "adb devices" every second), for comparison.
#
# The tool's server runs on a port of its own (ANDROID_ADB_SERVER_PORT) and with a home of
# its own, so that another adb server on the machine is neither used nor stopped.
# Needs the project's packages (adb, xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
idle=${SECONDS_IDLE:-60}
settle=${SETTLE:-10}
tool=${ADB_TOOL:-/usr/bin/adb}

"$top/scripts/build.sh" >/dev/null

work=$(mktemp -d)
program_pid=
export HOME="$work/user" ANDROID_ADB_SERVER_PORT=${ANDROID_ADB_SERVER_PORT:-$((20000 + RANDOM % 20000))}
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  "$tool" kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$HOME" "$work/polling"

# The tool as a tool that cannot follow: everything but "track-devices" goes to the real one.
cat >"$work/polling/adb" <<SH
#!/bin/sh
[ "\$1" = track-devices ] && { echo "adb: unknown command \$1" >&2; exit 1; }
exec "$tool" "\$@"
SH
chmod +x "$work/polling/adb"

"$tool" start-server >/dev/null 2>&1
clk=$(getconf CLK_TCK)

# The process and its descendants, one a line.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do tree "$child"; done
}

# CPU ticks so far of the process tree: each process's own (all its threads, living or
# ended) and those of its children that ended and were waited for.
ticks() {
  local total=0 pid fields
  for pid in $(tree "$1"); do
    fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    set -- $fields
    total=$((total + ${12} + ${13} + ${14} + ${15}))
  done
  echo "$total"
}

# Runs the window program with the tools folder given; prints its CPU seconds while idle.
measure() {
  local tools=$1 label=$2 home="$work/home-$2" pidfile="$work/pid-$2" before after
  mkdir -p "$home"
  printf '[CONF]\nADB=%s\nLNG=FR\n' "$tools" >"$home/Korvello.conf"
  xvfb-run -a sh -c 'echo $$ >"$1"; exec "$2" --home "$3"' sh "$pidfile" "$build/bin/korvello" \
    "$home" >"$work/$label.log" 2>&1 &
  for _ in $(seq 100); do [ -s "$pidfile" ] && break; sleep 0.1; done
  program_pid=$(cat "$pidfile")
  sleep "$settle"
  before=$(ticks "$program_pid")
  sleep "$idle"
  after=$(ticks "$program_pid")
  kill "$program_pid"
  wait || true
  program_pid=
  printf '%s: %.2f s of CPU over %d s (%.3f s a minute)\n' "$label" \
    "$(echo "($after - $before) / $clk" | bc -l)" "$idle" \
    "$(echo "($after - $before) / $clk * 60 / $idle" | bc -l)"
}

echo "window program idle, no handheld, adb server running (program and its children;" \
  "counted in steps of $(awk -v c="$clk" 'BEGIN { print 1 / c }') s):"
measure "$(dirname "$tool")/" following
measure "$work/polling/" polling
