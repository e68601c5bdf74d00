#!/usr/bin/env bash
# Keeps R's objects in src/ from one install to the next only where they were
# compiled from exactly today's sources.
#
#   tools/r_objects.sh prune MANIFEST   before R CMD INSTALL of the tree
#   tools/r_objects.sh record MANIFEST  after it succeeded
#
# `record` writes the SHA-256 of every source, header and Makevars, and the
# compiler and Rcpp the objects were built with (taken by `prune` before the
# install, so an edit made while compiling is not taken for compiled). `prune`
# compares today's files with that manifest: a changed header, Makevars or
# toolchain, or no manifest at all, removes every object (each one includes
# the headers); a changed or new source file removes its own object. The
# objects kept were compiled from the same bytes, so they are touched to stand
# newer than the headers whatever the file times say (a checkout rewrites
# files it leaves unchanged), and R's make does not compile them again.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-}"
manifest="${2:-}"
if [ -z "$mode" ] || [ -z "$manifest" ]; then
  echo "usage: $0 prune|record MANIFEST" >&2
  exit 2
fi
pending="$manifest.pending"

# The sources as R's build sees them, one "hash  path" line each, sorted;
# then the toolchain as one line.
current() {
  (cd src && find . -path ./cli -prune -o \
    \( -name '*.cpp' -o -name '*.h' -o -name Makevars \) -type f -print |
    LC_ALL=C sort | xargs sha256sum)
  local r
  r='cat(R.version.string, format(utils::packageVersion("Rcpp")))'
  printf 'toolchain  %s\n' "$(R CMD config CXX17) $(R CMD config CXX17FLAGS) \
$(R CMD config CXX17PICFLAGS) $(Rscript -e "$r")"
}

remove_all() {
  find src -name '*.o' -delete
  rm -f src/*.so
}

case "$mode" in
  prune)
    mkdir -p "$(dirname "$manifest")"
    current >"$pending"
    if [ ! -f "$manifest" ]; then
      remove_all
      exit 0
    fi
    # Files whose line is in one manifest only: changed, new or removed.
    changed="$(LC_ALL=C comm -3 <(LC_ALL=C sort "$pending") <(LC_ALL=C sort "$manifest") |
      awk '{print $2}' | LC_ALL=C sort -u)"
    if [ -z "$changed" ]; then
      find src -name '*.o' -exec touch {} +
      [ -f src/bralvin.so ] && touch src/bralvin.so
      exit 0
    fi
    if grep -qvE '\.cpp$' <<<"$changed"; then
      remove_all
      exit 0
    fi
    while read -r f; do
      rm -f "src/${f%.cpp}.o"
    done <<<"$changed"
    rm -f src/*.so
    find src -name '*.o' -exec touch {} +
    ;;
  record)
    [ -f "$pending" ] || { echo "$0: no pending manifest (run prune first)" >&2; exit 1; }
    mv "$pending" "$manifest"
    ;;
  *)
    echo "usage: $0 prune|record MANIFEST" >&2
    exit 2
    ;;
esac
