#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# Gives every source file of the project (C++, CMake, shell, Python, the bash completion,
# the Designer forms, the SQL template) the licence header it lacks: a copyright line and
# the SPDX identifier, in the file's own comments, after a "#!" or "<?xml" first line.
# Files that have it are left alone, so that running it again changes nothing.
# With --check it changes nothing: it names the files that lack the header and fails if
# there is one. The files are git's tracked files (every file outside build folders when
# the sources are not a git checkout).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
copyright="Copyright The Korvello developers"
spdx="SPDX-License-Identifier: Apache-2.0"
check=false
case "${1:-}" in
  --check) check=true ;;
  "") ;;
  *) echo "Usage: $0 [--check]" >&2; exit 2 ;;
esac

# The comment style of a file: cpp, hash, xml, sql, or nothing for a file that is no source.
style() {
  case $1 in
    *.cpp | *.h) echo cpp ;;
    *.ui) echo xml ;;
    *.sql | *.sql.in) echo sql ;;
    CMakeLists.txt | */CMakeLists.txt | *.cmake | *.sh | *.py | *.bash-completion) echo hash ;;
    *) if [ "$(head -c 2 "$top/$1")" = "#!" ]; then echo hash; fi ;;
  esac
}

header() {
  case $1 in
    cpp) printf '// %s\n// %s\n' "$copyright" "$spdx" ;;
    hash) printf '# %s\n# %s\n' "$copyright" "$spdx" ;;
    xml) printf '<!-- %s -->\n<!-- %s -->\n' "$copyright" "$spdx" ;;
    sql) printf '/* %s */\n/* %s */\n' "$copyright" "$spdx" ;;
  esac
}

# The header counts when both of its lines are among the file's first five.
has_header() {
  local start
  start=$(head -n 5 "$1")
  grep -qF "$copyright" <<<"$start" && grep -qF "$spdx" <<<"$start"
}

if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git -C "$top" ls-files)
else
  mapfile -t files < <(cd "$top" && find . -path './build*' -prune -o -type f -print | sed 's|^\./||' | sort)
fi

missing=0
for file in "${files[@]}"; do
  path=$top/$file
  [ -f "$path" ] && [ ! -L "$path" ] || continue
  kind=$(style "$file")
  [ -n "$kind" ] || continue
  has_header "$path" && continue
  if $check; then
    echo "no licence header: $file"
    missing=$((missing + 1))
    continue
  fi
  first=$(head -n 1 "$path")
  new=$(mktemp "$path.XXXXXX")
  case $first in
    '#!'* | '<?xml'*) { printf '%s\n' "$first"; header "$kind"; tail -n +2 "$path"; } >"$new" ;;
    *) { header "$kind"; cat "$path"; } >"$new" ;;
  esac
  chmod --reference="$path" "$new"
  mv "$new" "$path"
  echo "header added: $file"
done
if $check && [ "$missing" -gt 0 ]; then
  echo "$missing file(s) without the licence header; bash scripts/licence-headers.sh adds it"
  exit 1
fi
