#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Article code database benchmark, 1 000 000 codes (CODES=n to change), each case ROUNDS times
# (5 by default) a side, the sides alternating, the median kept:
#  1. from a text file of valid codes: "korvello-cli build-articles --text" against sqlite3's
#     own ".import" of the same file into the same table;
#  2. the same with a text file whose every code is suspicious (a wrong check digit);
#  3. that file again with "--report FILE" against the same build without it: what writing
#     1 000 000 suspicious codes into the report adds;
#  4. from a store database on a Firebird server of the benchmark's own (loopback):
#     "korvello-cli build-articles --store" against isql-fb exporting the same query to a file.
# Prints the medians, the four ratios and the peak memory (resident set) of the runs.
# Goals: 1 and 2 at most 1.0, 3 at most 1.2, 4 at most 1.1, the program's peak at most 64 MB.
#
# Every run writes into a folder or file of its own and nothing is deleted until the end: a
# deletion just before a run would slow whichever side runs next (ext4 looks past recently
# freed inodes), measuring the order of the runs rather than the programs. Other work on the
# machine makes the figures noisy: run it on a quiet machine, or read them with that in mind.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
codes=${CODES:-1000000}
rounds=${ROUNDS:-5}

"$top/scripts/build.sh" >/dev/null
for tool in sqlite3 isql-fb /usr/sbin/firebird /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (see scripts/packages.txt)" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cli=$build/bin/korvello-cli
run=0
# A program folder of its own for the next run.
home() {
  local dir=$work/home-$((run + 1))
  mkdir -p "$dir"
  printf '[CONF]\nLNG=FR\n' > "$dir/Korvello.conf"
  echo "$dir"
}
# timed FILE COMMAND...: runs COMMAND once, adds "microseconds peak-KB" to FILE.
timed() {
  local file=$1 start end
  shift
  run=$((run + 1))
  sync
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/rss")" >> "$file"
}
median() {
  cut -d' ' -f1 "$1" | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", v[int((NR + 1) / 2)] / 1e6 }'
}
peak() { cut -d' ' -f2 "$@" | sort -n | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'; }
ratio() { awk -v a="$(median "$1")" -v b="$(median "$2")" 'BEGIN { printf "%.2f", a / b }'; }
line() { printf '  %-45s %s s, peak %s MB\n' "$1" "$(median "$2")" "$(peak "$2")"; }

# Valid EAN-13 codes, and the same codes with every check digit wrong.
python3 - "$work" "$codes" <<'PY'
import sys
work, n = sys.argv[1], int(sys.argv[2])
with open(work + "/valid.txt", "w", newline="\r\n") as valid, \
     open(work + "/suspicious.txt", "w", newline="\r\n") as suspicious:
    for i in range(n):
        body = "978%09d" % i
        total = sum(int(d) * (1 if k % 2 == 0 else 3) for k, d in enumerate(body))
        check = (10 - total % 10) % 10
        valid.write(body + str(check) + "\n")
        suspicious.write(body + str((check + 1) % 10) + "\n")
PY

# ---- text files ----
for round in $(seq "$rounds"); do
  for kind in valid suspicious; do
    timed "$work/$kind.program" "$cli" --home "$(home)" build-articles --text "$work/$kind.txt"
    timed "$work/$kind.reference" sqlite3 "$work/reference-$((run + 1)).s3db" \
      "CREATE TABLE GENCOD(Code Char(13));" ".import $work/$kind.txt GENCOD"
  done
  dir=$(home)
  timed "$work/report.program" "$cli" --home "$dir" build-articles --text "$work/suspicious.txt" \
    --report "$dir/report.txt"
done
rows=$(sqlite3 "$work/home-1/GenCodBD.s3db" "SELECT COUNT(*) FROM GENCOD")
reported=$(wc -l < "$dir/report.txt")
printf '%d valid codes from a text file (program wrote %d rows)\n' "$codes" "$rows"
line "korvello-cli build-articles --text:" "$work/valid.program"
line "sqlite3 .import:" "$work/valid.reference"
printf '%d suspicious codes from a text file\n' "$codes"
line "korvello-cli build-articles --text:" "$work/suspicious.program"
line "sqlite3 .import:" "$work/suspicious.reference"
line "the same with --report ($reported lines):" "$work/report.program"

# ---- store database on a Firebird server of our own ----
fb=$work/firebird
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
mkdir -p "$fb/lock" "$fb/tmp" "$fb/intl"
for name in plugins lib UDF firebird.msg; do ln -s "$lib/$name" "$fb/$name"; done
ln -s "$lib/intl/libfbintl.so" "$fb/intl/fbintl"
cp /etc/firebird/3.0/fbintl.conf "$fb/intl/"
cp /etc/firebird/3.0/plugins.conf "$fb/"
: > "$fb/databases.conf"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$fb/firebird.conf" <<CONF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $fb/security3.fdb
AuthServer = Srp
AuthClient = Srp
UserManager = Srp
ServerMode = Super
CONF
export FIREBIRD=$fb FIREBIRD_LOCK=$fb/lock FIREBIRD_TMP=$fb/tmp
isqlq() { isql-fb -q -b "$@"; }
echo "create database '$fb/security3.fdb';" | isqlq -user SYSDBA
isqlq -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$fb/security3.fdb"
printf "create user SYSDBA password 'masterkey' using plugin Srp;\ncreate user QUOREL password 'Qz7391r#' using plugin Srp;\ncommit;\n" |
  isqlq -user SYSDBA "$fb/security3.fdb"
/usr/sbin/firebird & server=$!
for _ in $(seq 100); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

store="127.0.0.1/$port:$work/store.fdb"
isqlq <<SQL
SET SQL DIALECT 1;
CREATE DATABASE '$store' USER 'SYSDBA' PASSWORD 'masterkey' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;
CREATE TABLE Gestion (ID INTEGER);
CREATE TABLE PRODUIT (GCD_FABRICANT VARCHAR(13), CODE_PRODUIT VARCHAR(5));
CREATE TABLE appromo (gcd_fabricant_app VARCHAR(13), active_app INTEGER, date_to_app TIMESTAMP);
CREATE TABLE produitslies (gcd_produit CHAR(13), etat INTEGER);
CREATE ROLE RQRAPP;
GRANT SELECT ON Gestion TO ROLE RQRAPP;
GRANT SELECT ON PRODUIT TO ROLE RQRAPP;
GRANT SELECT ON appromo TO ROLE RQRAPP;
GRANT SELECT ON produitslies TO ROLE RQRAPP;
GRANT RQRAPP TO QUOREL;
COMMIT;
SET TERM ^;
EXECUTE BLOCK AS
DECLARE i INTEGER = 0;
BEGIN
  WHILE (i < $codes) DO BEGIN
    INSERT INTO PRODUIT VALUES ('978' || LPAD(:i, 10, '0'),
      CASE MOD(:i, 6) WHEN 0 THEN 'MEDIA' WHEN 1 THEN 'PAPET' WHEN 2 THEN 'VIDEO'
                     WHEN 3 THEN 'DISQU' WHEN 4 THEN 'DIVER' ELSE 'LIVRE' END);
    i = i + 1;
  END
END^
SET TERM ;^
INSERT INTO Gestion VALUES (1);
INSERT INTO appromo VALUES ('3333333333338', 1, '2099-12-31');
INSERT INTO produitslies VALUES ('6666666666666', 10);
COMMIT;
SQL

query="SELECT a.GCD_FABRICANT FROM PRODUIT a
union
Select ap.gcd_fabricant_app from appromo ap where ap.active_app = 1 and ap.date_to_app > 'now'
Union
Select  pl.gcd_produit from produitslies pl where pl.etat = 10;"
printf 'SET HEADING OFF;\n%s\n' "$query" > "$work/export.sql"
# Both sides read the database once before the clock starts: the same warm cache.
echo "SELECT COUNT(*) FROM PRODUIT;" | isqlq -user QUOREL -password 'Qz7391r#' -role RQRAPP "$store" >/dev/null
for round in $(seq "$rounds"); do
  dir=$(home)
  timed "$work/store.program" "$cli" --home "$dir" build-articles --store "$store"
  timed "$work/store.reference" isql-fb -q -b -user QUOREL -password 'Qz7391r#' -role RQRAPP \
    -i "$work/export.sql" -o "$work/export-$((run + 1)).txt" "$store"
done
rows=$(sqlite3 "$dir/GenCodBD.s3db" "SELECT COUNT(*) FROM GENCOD")
printf '%d products in a store database (program wrote %d rows)\n' "$codes" "$rows"
line "korvello-cli build-articles --store:" "$work/store.program"
line "isql-fb export:" "$work/store.reference"

echo "Ratios, median of $rounds runs a side:"
printf '  1. text build / sqlite3 .import:                 %s (goal 1.0)\n' \
  "$(ratio "$work/valid.program" "$work/valid.reference")"
printf '  2. all suspicious: text build / sqlite3 .import: %s (goal 1.0)\n' \
  "$(ratio "$work/suspicious.program" "$work/suspicious.reference")"
printf '  3. all suspicious: with --report / without:      %s (goal 1.2)\n' \
  "$(ratio "$work/report.program" "$work/suspicious.program")"
printf '  4. store build / isql-fb export:                 %s (goal 1.1)\n' \
  "$(ratio "$work/store.program" "$work/store.reference")"
printf 'Peak memory of korvello-cli over every run: %s MB (goal 64)\n' \
  "$(peak "$work"/*.program)"
