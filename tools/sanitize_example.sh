#!/usr/bin/env bash
# Runs the bundled example with a command-line program built with the
# sanitizers; any sanitizer report fails the run. Usage: sanitize_example.sh TAMREL
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cp "$root"/inst/extdata/example.* "$root"/inst/extdata/lee_carter.sup "$dir"/
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
start=$(date +%s)
"$program" -C "$dir" --console-log-level 30 example.sup 42 0 asan
"$program" -C "$dir" --console-log-level 30 lee_carter.sup 42 0 asan
echo "sanitized example runs: $(( $(date +%s) - start ))s, results in order:"
ls "$dir"/sim_results_example.sup_42_asan/ | head -20
