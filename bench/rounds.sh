# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Rounds of a benchmark, sourced by its script: the program and the reference take turns, each
# round starting with the other side, so that neither always runs on what the other left
# (caches, freed inodes, a warm server).

now() { date +%s.%N; }

median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

programs=()
references=()
ratios=()

# run_round ROUND PROGRAM_FUNCTION REFERENCE_FUNCTION ARGUMENT...: runs both sides, each
# function printing its time in seconds, and sets program and reference.
run_round() {
  local round=$1 program_side=$2 reference_side=$3
  shift 3
  if [ $((round % 2)) -eq 1 ]; then
    program=$("$program_side" "$@")
    reference=$("$reference_side" "$@")
  else
    reference=$("$reference_side" "$@")
    program=$("$program_side" "$@")
  fi
}

# keep_round ROUND PROGRAM_NAME REFERENCE_NAME [INDENT]: prints the round and keeps its
# times and ratio in programs, references and ratios.
keep_round() {
  local ratio
  ratio=$(echo "$program / $reference" | bc -l)
  printf '%sround %d: %s %.2f s, %s %.2f s, ratio %.2f\n' \
    "${4:-}" "$1" "$2" "$program" "$3" "$reference" "$ratio"
  programs+=("$program")
  references+=("$reference")
  ratios+=("$ratio")
}
