#!/usr/bin/env bash
# Lists the folder-to-folder include graph of src/ and fails if it has a cycle.
# Usage: tools/check_include_graph.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"

# One "from to" line per folder that includes another.
edges=$(
  find . -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) | sort | while read -r file; do
    from=$(echo "$file" | cut -d/ -f2)
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_0-9]*\)\/.*"/\1/p' "$file" |
      while read -r to; do
        [ "$to" != "$from" ] && echo "$from $to"
      done
  done | sort -u
)

echo "Folder include graph of src/ (folder -> folders it includes):"
if [ -n "$edges" ]; then
  echo "$edges" | awk '{a[$1] = a[$1] " " $2} END {for (f in a) print "  " f " ->" a[f]}' | sort
fi

# tsort names the folders of a loop on stderr and orders the rest on stdout.
loops=$(echo "$edges" | tsort 2>&1 >/dev/null | grep -v 'input contains a loop' || true)
if [ -n "$loops" ]; then
  echo "Cycle in the folder include graph, through:" >&2
  echo "$loops" | sed "s/^tsort: //" | sort -u | tr "\n" " " | sed "s/^/  /" >&2; echo >&2
  exit 1
fi
echo "No cycle. Folders from the top down: $(echo "$edges" | tsort | tr '\n' ' ')"
