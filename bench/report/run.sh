#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
#
# Campaign report benchmark: a sector database of 10 000 zones over 10 sectors (zones 000 to
# 999 of sectors 0 to 9), every third zone counted, then ROUNDS rounds (5 by default), the
# sides alternating: "korvello-cli report FILE.pdf" against "korvello-cli progress --csv" on
# the same database. Prints both medians, their ratio, the report's peak memory (resident
# set) and its pages. Goal: the report under a second and under 100 MB.
#
# Both runs pay the same start-up (the program folder, the embedded Firebird engine): the
# ratio is what drawing the pages adds to reading the figures. Other work on the machine
# makes the figures noisy: run it on a quiet machine, or read them with that in mind.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${KORVELLO_BUILD_DIR:-$top/build}
rounds=${ROUNDS:-5}

"$top/scripts/build.sh" >/dev/null
for tool in isql-fb pdfinfo /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (see scripts/packages.txt)" >&2; exit 1; }
done
source "$top/bench/rounds.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cli=$build/bin/korvello-cli
home=$work/home
mkdir -p "$home" "$work/lock"
printf '[CONF]\nLNG=FR\n' > "$home/Korvello.conf"

# The template's database, made by the program, then filled by the engine itself.
"$cli" --home "$home" progress >/dev/null
FIREBIRD_LOCK=$work/lock isql-fb -q -b -user SYSDBA -password pinewharf "$home/ListeSectBD.fdb" <<'SQL'
SET TERM ^ ;
DELETE FROM DETSECT^
DELETE FROM LISTESECT^
EXECUTE BLOCK AS
  DECLARE s INTEGER = 0;
  DECLARE z INTEGER;
BEGIN
  WHILE (s < 10) DO BEGIN
    INSERT INTO LISTESECT (SECTEUR, MINIMUM, MAXIMUM, NOM, ZONE, POURCENTAGE, VOLUMES, ZONES)
      VALUES (:s, 0, 999, 'Rayon ' || :s, '334/1000', '33,4%', 3340,
              :s || '000 --> ' || :s || '999');
    z = 0;
    WHILE (z < 1000) DO BEGIN
      INSERT INTO DETSECT (ZONE, QUANTITE, SECTEUR, COMPTEUR, NB_FICHIER, ETAT)
        VALUES (:s || LPAD(:z, 3, '0'), IIF(MOD(:z, 3) = 0, 10, 0), :s, :z,
                IIF(MOD(:z, 3) = 0, 1, 0), 'A');
      z = z + 1;
    END
    s = s + 1;
  END
END^
COMMIT^
SQL
zones=$("$cli" --home "$home" progress --csv | tail -1 | cut -d';' -f3)
echo "campaign: $zones zones done/all, 10 sectors"

n=0
report() {
  n=$((n + 1))
  local start end
  start=$(now)
  /usr/bin/time -f %M -o "$work/rss-$n" "$cli" --home "$home" report "$work/report-$n.pdf" >/dev/null
  end=$(now)
  cat "$work/rss-$n" >> "$work/rss"
  echo "$end - $start" | bc -l
}
progress() {
  local start end
  start=$(now)
  "$cli" --home "$home" progress --csv >/dev/null
  end=$(now)
  echo "$end - $start" | bc -l
}

for round in $(seq "$rounds"); do
  run_round "$round" report progress
  keep_round "$round" report "progress --csv"
done
printf 'median: report %.3f s, progress --csv %.3f s, ratio %.2f\n' \
  "$(median "${programs[@]}")" "$(median "${references[@]}")" "$(median "${ratios[@]}")"
printf 'report: peak %.1f MB, %s pages, %s bytes\n' \
  "$(sort -n "$work/rss" | tail -1 | awk '{ print $1 / 1024 }')" \
  "$(pdfinfo "$work/report-1.pdf" | awk '/^Pages:/ { print $2 }')" \
  "$(stat -c %s "$work/report-1.pdf")"
