#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Upload benchmark: 1000 count files of a typical size sent by "korvello-cli upload --yes" to a
# local FTP server, next to curl's command-line tool sending the same files over one
# connection, in the same run. Each side runs ROUNDS times (5 by default), the two taking
# turns and each round starting with the other side, on fresh folders (nothing is deleted
# until the end, see bench/dump/run.sh). Prints each round, the median time of each side and
# the median of the rounds' ratios.
# Needs root (the program's FTP client uses port 21) and the project's packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
files=${FILES:-1000}
lines=${LINES_PER_FILE:-120}
rounds=${ROUNDS:-5}

"$top/scripts/build.sh" >/dev/null
KORVELLO_CLI=$build/bin/korvello-cli

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
/usr/bin/python3 "$top/tests/fixtures/ftpserver.py" --root "$work/root" --user bench \
  --password bench >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q READY "$work/server.log" 2>/dev/null && break; sleep 0.1; done
if ! grep -q READY "$work/server.log"; then
  echo "the FTP server did not start (is port 21 taken?):" >&2
  cat "$work/server.log" >&2
  exit 1
fi

# The round's count files, in the program's count folder and in the reference's folder.
prepare() {
  local round=$1 home="$work/home-$1"
  mkdir -p "$home/Files/Save" "$work/ref-$round" "$work/root/prog-$round"
  make_count_files "$home/Files" "$work/ref-$round"
  cat >"$home/Korvello.conf" <<CONF
[CONF]
EDITCHEMIN=$home/Files/
EDITCHEMINSECU=$home/Files/Save/
[FTP]
HOST=127.0.0.1
LOGIN=bench
MDP=bench
DIR=prog-$round
CONF
}

source "$top/bench/rounds.sh"
source "$top/bench/upload/common.sh"

# curl's command-line tool at times waits a whole second before a data connection (its
# threaded name resolver, even for the address a PASV reply gives), which has nothing to do
# with the work measured: a run in which a file took that second is run again, into a fresh
# server folder, up to four times more (and said on standard error).
run_reference() {
  local start list elapsed try paused
  list=$(cd "$work/ref-$1" && ls Stk*.txt | paste -sd, -)
  for try in 1 2 3 4 5; do
    mkdir -p "$work/root/ref-$1-$try"
    start=$(now)
    (cd "$work/ref-$1" && curl -sS --disable-epsv --use-ascii --append -u bench:bench \
      -w '%{time_total}\n' -T "{$list}" "ftp://127.0.0.1/ref-$1-$try/" >"$work/curl-$1-$try")
    elapsed=$(echo "$(now) - $start" | bc -l)
    paused=$(awk '$1 >= 0.9' "$work/curl-$1-$try" | wc -l)
    [ "$paused" -eq 0 ] && break
    echo "  round $1: curl waited on its resolver before $paused files; run again" >&2
  done
  echo "$elapsed"
}

for round in $(seq "$rounds"); do
  prepare "$round"
  sync
  run_round "$round" run_program run_reference "$round"
  check_round "$round" curl "$(ls -d "$work/root/ref-$round"-* | tail -1)"
  keep_round "$round" korvello-cli curl
done

print_summary curl 'curl, one connection'
