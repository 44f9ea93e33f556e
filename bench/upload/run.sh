#!/usr/bin/env bash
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

# Count files as a dump writes them: zone, article code, quantity on five digits, CR LF; the
# same files in the program's count folder and in the reference's folder.
prepare() {
  local round=$1 home="$work/home-$1"
  mkdir -p "$home/Files/Save" "$work/ref-$round" "$work/root/prog-$round"
  /usr/bin/python3 - "$home/Files" "$work/ref-$round" "$files" "$lines" <<'PY'
import os, random, sys
count_folder, ref_folder, files, lines = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
random.seed(7)
for i in range(files):
    zone = "%d%03d" % (1 + i // 1000, i % 1000)
    body = "".join("%s,978%010d,%05d\r\n" % (zone, random.randrange(10**10), random.randrange(1, 40))
                   for _ in range(lines)).encode("cp1252")
    for folder in (count_folder, ref_folder):
        with open(os.path.join(folder, "Stk%s.txt" % zone), "wb") as out:
            out.write(body)
PY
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

run_program() {
  local start
  start=$(now)
  "$build/bin/korvello-cli" --home "$work/home-$1" upload --yes >/dev/null
  echo "$(now) - $start" | bc -l
}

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
  sent=$(ls "$work/root/prog-$round" | grep -c '^Stk' || true)
  refsent=$(ls "$(ls -d "$work/root/ref-$round"-* | tail -1)" | grep -c '^Stk' || true)
  saved=$(ls "$work/home-$round/Files/Save" | grep -c '^Stk' || true)
  if [ "$sent" -ne "$files" ] || [ "$saved" -ne "$files" ] || [ "$refsent" -ne "$files" ]; then
    echo "round $round: the program sent $sent and saved $saved, curl sent $refsent of $files" >&2
    exit 1
  fi
  keep_round "$round" korvello-cli curl
done

printf 'files: %d of %d lines, %d rounds a side (each sent and saved every file)\n' \
  "$files" "$lines" "$rounds"
printf 'korvello-cli upload, median: %.2f s\n' "$(median "${programs[@]}")"
printf 'curl, one connection, median: %.2f s\n' "$(median "${references[@]}")"
printf 'median ratio (program / curl): %.2f\n' "$(median "${ratios[@]}")"
