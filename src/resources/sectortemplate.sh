#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Builds the sector database template from its SQL script so that two builds give the same
# bytes: isql-fb runs the script; a backup and restore by gbak writes every row in one
# transaction (isql-fb's own transaction numbers vary from run to run); then the page
# write counters, which follow when the engine happened to flush its cache, are cleared,
# and the creation date becomes SOURCE_DATE_EPOCH (the start of 1970 without it).
# Usage: sectortemplate.sh ISQL GBAK SCRIPT DATABASE OUTPUT, DATABASE being the file the
# script creates. FIREBIRD_LOCK is expected to name a lock folder of the build's own.
set -euo pipefail
isql=$1 gbak=$2 script=$3 database=$4 output=$5
backup=$database.fbk
restored=$database.restored
rm -f "$database" "$backup" "$restored"
"$isql" -b -q -i "$script"
"$gbak" -b -g -user SYSDBA "$database" "$backup"
"$gbak" -c -user SYSDBA "$backup" "$restored"
rm -f "$database" "$backup"

# Writes the little-endian 32-bit VALUE at OFFSET of the restored file.
put32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($2 & 255)) $(($2 >> 8 & 255)) \
    $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" |
    dd of="$restored" bs=1 seek="$1" conv=notrunc status=none
}
page_size=$(od -An -tu2 -j16 -N2 "$restored" | tr -d ' ')
size=$(stat -c %s "$restored")
[ "$page_size" -ge 1024 ] && [ $((size % page_size)) -eq 0 ] ||
  { echo "sectortemplate.sh: $restored is not a database of whole pages" >&2; exit 1; }
# Every page begins with its type, flags, two reserved bytes and the write counter.
for ((offset = 0; offset < size; offset += page_size)); do
  put32 $((offset + 4)) 0
done
# The header page's creation date: days since 17 November 1858, then ten-thousandths of a
# second since midnight.
epoch=${SOURCE_DATE_EPOCH:-0}
put32 44 $((epoch / 86400 + 40587))
put32 48 $((epoch % 86400 * 10000))
mv "$restored" "$output"
