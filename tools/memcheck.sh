#!/usr/bin/env bash
# valgrind on an R process that runs the bundled example twice. Fails on any
# invalid read or write and on bytes definitely lost in the package's code.
# Usage: tools/memcheck.sh RLIB [DURATION]
#   RLIB      library holding the installed bralvin
#   DURATION  months per segment (default: the example's own 600)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
rlib="$(cd "$1" && pwd)"
duration="${2:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/inst/extdata/example.* "$work"/
if [ -n "$duration" ]; then
  sed -i "s/^duration .*/duration $duration/" "$work/example.sup"
fi
cat >"$work/run.R" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
library(bralvin, lib.loc = args[1])
a <- tamrel("example.sup", seed = 42, suffix = "a", workdir = args[2], progress = FALSE)
b <- tamrel("example.sup", seed = 42, suffix = "b", workdir = args[2], progress = FALSE)
files <- c("result.opop", "result.omar", "result.pyr")
same <- identical(unname(tools::md5sum(file.path(a$dir, files))),
                  unname(tools::md5sum(file.path(b$dir, files))))
cat("two runs identical:", same, "\n")
if (!same) quit(status = 1)
RSCRIPT
log="$work/valgrind.log"
start=$(date +%s)
R --vanilla --slave -d "valgrind --leak-check=full --show-leak-kinds=definite --num-callers=30 --log-file=$log" \
  -f "$work/run.R" --args "$rlib" "$work"
echo "valgrind run: $(( $(date +%s) - start ))s"
cp "$log" "${MEMCHECK_LOG:-/tmp/bralvin-memcheck.log}"

invalid=$(grep -c -E "Invalid (read|write|free)|uninitialised value|Mismatched free" "$log" || true)
# A leak record runs from its "definitely lost" line to the next blank record end.
package_leaks=$(awk '/definitely lost in loss record/ {rec=1; text=""} rec {text=text $0 "\n"}
  rec && /^==[0-9]+== $/ {if (text ~ /bralvin\.so/) n++; rec=0}
  END {print n + 0}' "$log")
grep -E "ERROR SUMMARY|definitely lost:" "$log" | sed 's/^==[0-9]*== /  /'
echo "invalid accesses or uses of uninitialised values: $invalid"
echo "definitely lost records from the package: $package_leaks"
echo "full log: ${MEMCHECK_LOG:-/tmp/bralvin-memcheck.log}"
[ "$invalid" -eq 0 ] && [ "$package_leaks" -eq 0 ]
