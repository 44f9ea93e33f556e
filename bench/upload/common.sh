# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# What the upload benchmarks share, sourced after bench/rounds.sh by bench/upload/run.sh and
# bench/upload/sftp.sh: the count files, the program's side, the check of a round and the
# summary. They use work, files, lines and KORVELLO_CLI of the script.

# make_count_files COUNT_FOLDER REFERENCE_FOLDER: count files as a dump writes them (zone,
# article code, quantity on five digits, CR LF), the same in both folders.
make_count_files() {
  /usr/bin/python3 - "$1" "$2" "$files" "$lines" <<'PY'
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
}

# run_program ROUND: the program's upload from the round's program folder; prints its time.
run_program() {
  local start
  start=$(now)
  "$KORVELLO_CLI" --home "$work/home-$1" upload --yes >/dev/null
  echo "$(now) - $start" | bc -l
}

# check_round ROUND REFERENCE_NAME REFERENCE_FOLDER: stops the benchmark unless the program
# sent and saved every file and the reference sent every file into its folder.
check_round() {
  local sent refsent saved
  sent=$(ls "$work/root/prog-$1" | grep -c '^Stk' || true)
  refsent=$(ls "$3" | grep -c '^Stk' || true)
  saved=$(ls "$work/home-$1/Files/Save" | grep -c '^Stk' || true)
  if [ "$sent" -ne "$files" ] || [ "$saved" -ne "$files" ] || [ "$refsent" -ne "$files" ]; then
    echo "round $1: the program sent $sent and saved $saved, $2 sent $refsent of $files" >&2
    exit 1
  fi
}

# print_summary REFERENCE_NAME REFERENCE_DESCRIPTION: the median times and ratio.
print_summary() {
  printf 'files: %d of %d lines, %d rounds a side (each sent and saved every file)\n' \
    "$files" "$lines" "$rounds"
  printf 'korvello-cli upload, median: %.2f s\n' "$(median "${programs[@]}")"
  printf '%s, median: %.2f s\n' "$2" "$(median "${references[@]}")"
  printf 'median ratio (program / %s): %.2f\n' "$1" "$(median "${ratios[@]}")"
}
