#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Start-up benchmark of the command line: "korvello-cli status" with no handheld plugged
# in (the handheld test double, one "devices -l" call), next to a bare Qt command-line
# program built here (Qt Core only, see bare.cpp) that starts and asks the same double for
# "devices -l". Both start BATCH times (10 by default) a round, so that a round lasts long
# enough to be timed; ROUNDS rounds (9 by default) alternate which side starts. Prints the
# rounds, the median time of one start of each side and the median of the rounds' ratios.
#
# KORVELLO_CLI runs another build of korvello-cli (an earlier one, for a before/after
# figure); the load average is printed with the figures, the machine being shared.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
rounds=${ROUNDS:-9}
batch=${BATCH:-10}

if [ -z "${KORVELLO_CLI:-}" ]; then
  "$top/scripts/build.sh" >/dev/null
fi
cli=${KORVELLO_CLI:-$build/bin/korvello-cli}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
source "$top/bench/rounds.sh"

# shellcheck disable=SC2046 # the flags are words
c++ -std=c++20 -O2 -fPIC "$(dirname "$0")/bare.cpp" -o "$root/bare" \
  $(pkg-config --cflags --libs Qt6Core)

mkdir -p "$root/home" "$root/tools/adb-state"
cp "$top/tests/fixtures/adb" "$root/tools/adb"
: >"$root/tools/adb-state/devices" # no handheld
printf '[CONF]\nADB=%s/tools/\n' "$root" >"$root/home/Korvello.conf"
# The first start writes the settings' defaults and the engine's folders: not measured.
"$cli" --home "$root/home" status >/dev/null

run_status() {
  local start i
  start=$(now)
  for i in $(seq "$batch"); do
    "$cli" --home "$root/home" status >/dev/null
  done
  echo "($(now) - $start) / $batch" | bc -l
}

run_bare() {
  local start i
  start=$(now)
  for i in $(seq "$batch"); do
    "$root/bare" "$root/tools/adb" >/dev/null
  done
  echo "($(now) - $start) / $batch" | bc -l
}

echo "korvello-cli: $cli"
for round in $(seq "$rounds"); do
  run_round "$round" run_status run_bare
  ratio=$(echo "$program / $reference" | bc -l)
  printf '  round %d: korvello-cli status %.1f ms, bare Qt program %.1f ms, ratio %.2f\n' \
    "$round" "$(echo "$program * 1000" | bc -l)" "$(echo "$reference * 1000" | bc -l)" "$ratio"
  programs+=("$program")
  references+=("$reference")
  ratios+=("$ratio")
done
printf 'one start, median of %d rounds of %d starts a side (load average %s)\n' "$rounds" "$batch" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '  korvello-cli status: %.1f ms\n' "$(echo "$(median "${programs[@]}") * 1000" | bc -l)"
printf '  bare Qt program running adb devices: %.1f ms\n' \
  "$(echo "$(median "${references[@]}") * 1000" | bc -l)"
printf '  median ratio (korvello-cli / bare): %.2f\n' "$(median "${ratios[@]}")"
printf '  libraries korvello-cli status loads: %d (the bare program: %d)\n' \
  "$(LD_DEBUG=libs "$cli" --home "$root/home" status 2>&1 >/dev/null | grep -c 'calling init')" \
  "$(LD_DEBUG=libs "$root/bare" "$root/tools/adb" 2>&1 >/dev/null | grep -c 'calling init')"
