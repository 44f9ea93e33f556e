#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Start-up benchmark of the window program: the time from its start until its main window
# is mapped (visible) on an Xvfb screen without a window manager, with the handheld test
# double and no handheld plugged in, each start in a program folder of its own (so that the
# first-start work is measured too, as at a shop's first start: the settings' defaults, the
# sector database made from its template). mapwait.cpp, built here, starts the program,
# watches the screen for the window and ends the program once it is shown.
#
# ROUNDS starts (9 by default). With BASELINE set to another build of the window program
# (an earlier one), the two take turns, each round starting with the other, and the rounds'
# ratios are printed too. The load average is printed with the figures, the machine being
# shared. Needs xvfb and libx11-dev.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
rounds=${ROUNDS:-9}

if [ -z "${KORVELLO_WINDOW:-}" ]; then
  "$top/scripts/build.sh" >/dev/null
fi
window=${KORVELLO_WINDOW:-$build/bin/korvello}
baseline=${BASELINE:-}

root=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT
source "$top/bench/rounds.sh"

c++ -std=c++20 -O2 "$(dirname "$0")/mapwait.cpp" -o "$root/mapwait" -lX11

# A screen of our own: Xvfb names its display on the descriptor given.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 3>"$root/display" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$root/display" ] && break
  sleep 0.1
done
export DISPLAY=:$(head -1 "$root/display")
export XDG_RUNTIME_DIR=$root/runtime
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

mkdir -p "$root/tools/adb-state"
cp "$top/tests/fixtures/adb" "$root/tools/adb"
: >"$root/tools/adb-state/devices" # no handheld

# A fresh program folder; prints the time to the main window.
start_window() {
  local program=$1 home
  home=$(mktemp -d "$root/home.XXXX")
  printf '[CONF]\nADB=%s/tools/\n' "$root" >"$home/Korvello.conf"
  "$root/mapwait" "$program" --home "$home"
}
run_current() { start_window "$window"; }
run_baseline() { start_window "$baseline"; }

# The system's caches warmed for both (libraries, fonts): not measured.
start_window "$window" >/dev/null
[ -n "$baseline" ] && start_window "$baseline" >/dev/null

echo "korvello: $window${baseline:+ (baseline: $baseline)}"
for round in $(seq "$rounds"); do
  if [ -n "$baseline" ]; then
    run_round "$round" run_current run_baseline
    ratio=$(echo "$program / $reference" | bc -l)
    printf '  round %d: %.0f ms, baseline %.0f ms, ratio %.2f\n' "$round" \
      "$(echo "$program * 1000" | bc -l)" "$(echo "$reference * 1000" | bc -l)" "$ratio"
    references+=("$reference")
    ratios+=("$ratio")
  else
    program=$(run_current)
    printf '  round %d: %.0f ms\n' "$round" "$(echo "$program * 1000" | bc -l)"
  fi
  programs+=("$program")
done
printf 'start to a visible main window, median of %d rounds (load average %s)\n' "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  korvello: %.0f ms\n' "$(echo "$(median "${programs[@]}") * 1000" | bc -l)"
if [ -n "$baseline" ]; then
  printf '  baseline: %.0f ms\n' "$(echo "$(median "${references[@]}") * 1000" | bc -l)"
  printf '  median ratio (korvello / baseline): %.2f\n' "$(median "${ratios[@]}")"
fi
