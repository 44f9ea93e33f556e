#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Dump benchmark, at two sizes (200 000 lines over 2 000 numeric zones, and 50 000 over 500):
# a count database on the handheld test double dumped by "korvello-cli dump --yes" (pulls,
# count files and save copies made durable, sector records, push), next to the shell
# pipeline a shop's IT person would write with the same tools, on a handheld double of its
# own: "adb devices", "adb pull" of the count database, the sqlite3 tool exporting the same
# lines grouped by zone into one file a zone (with an index on ZONE), "sync -f" of that
# folder, sqlite3 deleting the exported lines, "adb push" of the database back. Prints the
# times and their ratio for each size, then what the extra lines of the larger size cost each side:
# the program's fixed cost a dump (starting, asking the handheld six times, starting the
# Firebird engine) weighs on the small size, the growth shows the cost a line.
#
# Each side runs ROUNDS times (5 by default) on fresh folders, the two taking turns and each
# round starting with the other side; each size prints its rounds, the median time of each
# side and the median of the rounds' ratios. Nothing is deleted until the end: on a file
# system that looks past recently freed inodes when it creates files (ext4 does for 30 s), a
# deletion just before a run slows whichever side runs next, and that would measure the
# order of the runs rather than the programs.
#
# After the small size, its floor: the fixed costs of a dump measured one by one (see
# measure_floor), their sum against the reference's median, and that sum without the engine's
# attach, which korvello-cli runs beside its reading of the lines.
#
# Then several handhelds: HANDHELDS (4) handhelds of SMALL_LINES lines each over their own
# SMALL_ZONES zones, dumped by one "korvello-cli dump --all --yes" against one
# "korvello-cli dump --serial S --yes" a handheld; prints the rounds, the medians and the
# median ratio of the one run to the single ones (below 1: the run saves the fixed costs).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
rounds=${ROUNDS:-5}

# KORVELLO_CLI runs another build of korvello-cli (an earlier one, for a before/after figure).
if [ -z "${KORVELLO_CLI:-}" ]; then
  "$top/scripts/build.sh" >/dev/null
fi
cli=${KORVELLO_CLI:-$build/bin/korvello-cli}
handheld_database=/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db
command -v sqlite3 >/dev/null || { echo "sqlite3 is needed (Debian package sqlite3)" >&2; exit 1; }
command -v isql-fb >/dev/null || { echo "isql-fb is needed (Debian package firebird3.0-utils)" >&2; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

source "$top/bench/rounds.sh"

# A fresh handheld double and program folder holding the generated count database.
prepare() {
  local work=$1 lines=$2 zones=$3
  mkdir -p "$work/home/Count/Save" "$work/tools" "$work/ref"
  cp "$top/tests/fixtures/adb" "$work/tools/adb"
  local handheld="$work/tools/adb-state/storage/storage/emulated/0/Android/data/com.korvello.scanner/files"
  mkdir -p "$handheld"
  printf 'BENCH\tdevice\n' > "$work/tools/adb-state/devices"
  /usr/bin/python3 "$(dirname "$0")/generate.py" "$handheld/Inventaire.s3db" "$lines" "$zones"
  # The pipeline's own handheld, holding the same database.
  mkdir -p "$work/reftools"
  cp "$top/tests/fixtures/adb" "$work/reftools/adb"
  cp -r "$work/tools/adb-state" "$work/reftools/adb-state"
  cp "$handheld/Inventaire.s3db" "$work/ref/generated.s3db"
  cat >"$work/home/Korvello.conf" <<CONF
[CONF]
ADB=$work/tools/
EDITCHEMIN=$work/home/Count/
EDITCHEMINSECU=$work/home/Count/Save/
TRANSAUTO=T
CONF
  # The reference's statements: the same lines, grouped by zone, one file a zone.
  {
    echo "CREATE INDEX bench_zone ON GCD (ZONE);"
    sqlite3 "$work/ref/generated.s3db" "SELECT DISTINCT ZONE FROM GCD" | while read -r zone; do
      echo ".once $work/ref/Stk$zone.txt"
      echo "SELECT ZONE || ',' || Code || ',' || printf('%05d', Quantite) FROM GCD WHERE ZONE = '$zone';"
    done
  } > "$work/ref/export.sql"
}

run_program() {
  local start
  sync # nothing waiting to be written: the generator's output is on disk
  start=$(now)
  "$cli" --home "$1/home" dump --yes >/dev/null
  echo "$(now) - $start" | bc -l
}

run_reference() {
  local start adb=$1/reftools/adb
  sync
  start=$(now)
  "$adb" devices >/dev/null
  "$adb" pull "$handheld_database" "$1/ref/copy.s3db" >/dev/null
  sqlite3 "$1/ref/copy.s3db" < "$1/ref/export.sql"
  sync -f "$1/ref"
  sqlite3 "$1/ref/copy.s3db" "DELETE FROM GCD"
  "$adb" push "$1/ref/copy.s3db" "$handheld_database" >/dev/null
  echo "$(now) - $start" | bc -l
}

measure() {
  local lines=$1 zones=$2
  local round work written left
  programs=()
  references=()
  ratios=()
  for round in $(seq "$rounds"); do
    # A folder of its own even when both sizes are the same (one size measured twice).
    work=$(mktemp -d "$root/$lines-$round.XXXX")
    prepare "$work" "$lines" "$zones"
    run_round "$round" run_program run_reference "$work"

    written=$(ls "$work/home/Count" | grep -c '^Stk' || true)
    left=$(sqlite3 "$work/tools/adb-state/storage$handheld_database" "SELECT COUNT(*) FROM GCD")
    if [ "$written" -ne "$zones" ] || [ "$left" -ne 0 ]; then
      echo "round $round: the program wrote $written count files and left $left lines" >&2
      exit 1
    fi
    written=$(ls "$work/ref" | grep -c '^Stk' || true)
    left=$(sqlite3 "$work/reftools/adb-state/storage$handheld_database" "SELECT COUNT(*) FROM GCD")
    if [ "$written" -ne "$zones" ] || [ "$left" -ne 0 ]; then
      echo "round $round: the pipeline wrote $written count files and left $left lines" >&2
      exit 1
    fi
    keep_round "$round" korvello-cli pipeline '  '
  done
  last_program=$(median "${programs[@]}")
  last_reference=$(median "${references[@]}")
  printf '%d lines over %d zones (%d rounds a side; each wrote %d count files and emptied the handheld)\n' \
    "$lines" "$zones" "$rounds" "$zones"
  printf '  korvello-cli dump, median: %.2f s\n' "$last_program"
  printf '  pipeline (adb, sqlite3 export, sync, sqlite3 delete, adb push), median: %.2f s\n' "$last_reference"
  printf '  median ratio (program / pipeline): %.2f (load average %s)\n' "$(median "${ratios[@]}")" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
}

# The fixed costs of a dump, each measured alone, for the floor the small size cannot go
# below: the program's bare start ("korvello-cli --version"); the Firebird engine attaching
# the sector database the dump wrote and letting it go, timed through Firebird's own isql-fb
# (its run on the database less its bare start), with a root like the one the program gives
# its embedded engine; and the handheld double alone answering the tool calls a dump made,
# replayed from its list of calls on a copy of the handheld as it was.
replay_calls() {
  local work=$1 replay=$2 start line dest
  local -a args
  rm -rf "$replay"
  mkdir -p "$replay/tools"
  cp "$top/tests/fixtures/adb" "$replay/tools/adb"
  cp -r "$work/tools/adb-state.before" "$replay/tools/adb-state"
  sed "s#$work/home/#$replay/home/#g" "$work/tools/adb-state/calls" >"$replay/calls"
  # The folders the program had made for its pulls.
  while IFS=$'\x1f' read -r -a args; do
    if [ "${args[0]}" = pull ]; then
      dest=${args[2]}
      case $dest in */) mkdir -p "$dest" ;; *) mkdir -p "$(dirname "$dest")" ;; esac
    fi
  done <"$replay/calls"
  sync
  start=$(now)
  while IFS=$'\x1f' read -r -a args; do
    "$replay/tools/adb" "${args[@]}" >/dev/null 2>&1 || true
  done <"$replay/calls"
  echo "$(now) - $start" | bc -l
}

firebird_root() {
  local fb="$root/firebird"
  if [ ! -d "$fb" ]; then
    mkdir -p "$fb/intl" "$fb/lock"
    printf 'ServerMode = SuperClassic\n' >"$fb/firebird.conf"
    cp /usr/lib/x86_64-linux-gnu/firebird/3.0/intl/libfbintl.so "$fb/intl/"
  fi
  echo "$fb"
}

attach_sectors() {
  local fb start bare whole
  fb=$(firebird_root)
  sync
  start=$(now)
  FIREBIRD=$fb FIREBIRD_LOCK=$fb/lock isql-fb -z -q </dev/null >/dev/null 2>&1
  bare=$(echo "$(now) - $start" | bc -l)
  start=$(now)
  echo 'quit;' | FIREBIRD=$fb FIREBIRD_LOCK=$fb/lock isql-fb -q -ch WIN1252 -user SYSDBA "$1" >/dev/null
  whole=$(echo "$(now) - $start" | bc -l)
  echo "$whole - $bare" | bc -l
}

run_timed() {
  local start
  sync
  start=$(now)
  "$@" >/dev/null
  echo "$(now) - $start" | bc -l
}

measure_floor() {
  local lines=$1 zones=$2 round work bare attach calls
  local -a bares=() attaches=() tool_calls=()
  for round in $(seq "$rounds"); do
    work="$root/floor-$round"
    prepare "$work" "$lines" "$zones"
    cp -r "$work/tools/adb-state" "$work/tools/adb-state.before"
    "$cli" --home "$work/home" dump --yes >/dev/null
    bare=$(run_timed "$cli" --version)
    attach=$(attach_sectors "$work/home/ListeSectBD.fdb")
    calls=$(replay_calls "$work" "$work/replay")
    bares+=("$bare")
    attaches+=("$attach")
    tool_calls+=("$calls")
  done
  bare=$(median "${bares[@]}")
  attach=$(median "${attaches[@]}")
  calls=$(median "${tool_calls[@]}")
  printf 'fixed costs of one dump of %d lines (medians of %d rounds)\n' "$lines" "$rounds"
  printf '  korvello-cli --version (bare start): %.3f s\n' "$bare"
  printf '  the Firebird engine attaching the sector database and letting it go (isql-fb): %.3f s\n' \
    "$attach"
  printf '  the handheld double alone, the same %d tool calls: %.3f s\n' \
    "$(wc -l <"$work/tools/adb-state/calls")" "$calls"
  printf '  floor (the three): %.3f s, %.2f times the reference'"'"'s median\n' \
    "$(echo "$bare + $attach + $calls" | bc -l)" \
    "$(echo "($bare + $attach + $calls) / $last_reference" | bc -l)"
  # korvello-cli dump starts the engine on a thread of its own while it reads the lines it
  # will write: as long as that reading lasts, the attach costs the dump nothing.
  printf '  floor without the attach, hidden behind the reading of the lines: %.3f s, %.2f times the reference'"'"'s median\n' \
    "$(echo "$bare + $calls" | bc -l)" "$(echo "($bare + $calls) / $last_reference" | bc -l)"
}

# HANDHELDS handhelds, each with its own storage in the double and its own zones, in
# $1/all and again in $1/single, one for each side.
prepare_several() {
  local work=$1 lines=$2 zones=$3 side i serial handheld
  for side in all single; do
    mkdir -p "$work/$side/home/Count/Save" "$work/$side/tools/adb-state"
    cp "$top/tests/fixtures/adb" "$work/$side/tools/adb"
    : >"$work/$side/tools/adb-state/devices"
    for i in $(seq "$handhelds"); do
      serial=$(printf 'HH%02d' "$i")
      handheld="$work/$side/tools/adb-state/storage-$serial/storage/emulated/0/Android/data/com.korvello.scanner/files"
      mkdir -p "$handheld"
      if [ "$side" = all ]; then
        /usr/bin/python3 "$(dirname "$0")/generate.py" "$handheld/Inventaire.s3db" "$lines" \
          "$zones" $(((i - 1) * zones))
      else
        cp "$work/all/tools/adb-state/storage-$serial/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db" \
          "$handheld/Inventaire.s3db"
      fi
      printf '%s\tdevice\tTC21\n' "$serial" >>"$work/$side/tools/adb-state/devices"
    done
    cat >"$work/$side/home/Korvello.conf" <<CONF
[CONF]
ADB=$work/$side/tools/
EDITCHEMIN=$work/$side/home/Count/
EDITCHEMINSECU=$work/$side/home/Count/Save/
TRANSAUTO=T
CONF
  done
}

run_all() {
  local start
  sync
  start=$(now)
  "$cli" --home "$1/all/home" dump --all --yes >/dev/null
  echo "$(now) - $start" | bc -l
}

run_singles() {
  local start i
  sync
  start=$(now)
  for i in $(seq "$handhelds"); do
    "$cli" --home "$1/single/home" dump --serial "$(printf 'HH%02d' "$i")" \
      --yes >/dev/null
  done
  echo "$(now) - $start" | bc -l
}

# Each side wrote a count file a zone and emptied every handheld.
check_several() {
  local work=$1 zones=$2 side written left i
  for side in all single; do
    written=$(ls "$work/$side/home/Count" | grep -c '^Stk' || true)
    if [ "$written" -ne $((handhelds * zones)) ]; then
      echo "$side: $written count files instead of $((handhelds * zones))" >&2
      exit 1
    fi
    for i in $(seq "$handhelds"); do
      left=$(sqlite3 "$work/$side/tools/adb-state/storage-$(printf 'HH%02d' "$i")/storage/emulated/0/Android/data/com.korvello.scanner/files/Inventaire.s3db" "SELECT COUNT(*) FROM GCD")
      if [ "$left" -ne 0 ]; then
        echo "$side: handheld $i kept $left lines" >&2
        exit 1
      fi
    done
  done
}

measure_several() {
  local lines=$1 zones=$2 round work
  programs=()
  references=()
  ratios=()
  for round in $(seq "$rounds"); do
    work="$root/several-$round"
    prepare_several "$work" "$lines" "$zones"
    run_round "$round" run_all run_singles "$work"
    check_several "$work" "$zones"
    keep_round "$round" 'dump --all' "$handhelds x dump --serial" '  '
  done
  printf '%d handhelds of %d lines over %d zones each (%d rounds a side)\n' \
    "$handhelds" "$lines" "$zones" "$rounds"
  printf '  korvello-cli dump --all, median: %.2f s\n' "$(median "${programs[@]}")"
  printf '  %d x korvello-cli dump --serial, median: %.2f s\n' "$handhelds" "$(median "${references[@]}")"
  printf '  median ratio (--all / single dumps): %.2f\n' "$(median "${ratios[@]}")"
}

handhelds=${HANDHELDS:-4}
big_lines=${LINES:-200000}
small_lines=${SMALL_LINES:-50000}
measure "$big_lines" "${ZONES:-2000}"
big_program=$last_program
big_reference=$last_reference
measure "$small_lines" "${SMALL_ZONES:-500}"
measure_floor "$small_lines" "${SMALL_ZONES:-500}"
printf 'from %d to %d lines (medians)\n' "$small_lines" "$big_lines"
printf '  korvello-cli dump: +%.2f s\n' "$(echo "$big_program - $last_program" | bc -l)"
printf '  pipeline: +%.2f s\n' "$(echo "$big_reference - $last_reference" | bc -l)"
printf '  ratio (program / reference): %.2f\n' \
  "$(echo "($big_program - $last_program) / ($big_reference - $last_reference)" | bc -l)"
# SEVERAL=0 leaves out the several handhelds.
[ "${SEVERAL:-1}" = 0 ] || measure_several "$small_lines" "${SMALL_ZONES:-500}"
