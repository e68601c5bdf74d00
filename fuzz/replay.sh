#!/usr/bin/env bash
# Runs every input of the corpora once through the fuzz targets of BUILD_DIR,
# e.g. the corpora grown by a fast (UndefinedBehaviorSanitizer only) build
# through the AddressSanitizer build, which is slower per input.
# Usage: fuzz/replay.sh BUILD_DIR CORPUS_ROOT
set -uo pipefail
build="$(cd "$1" && pwd)"
corpora="$(cd "$2" && pwd)"
status=0
for t in fuzz_supfile fuzz_popfiles fuzz_startup fuzz_simulate; do
  [ -d "$corpora/$t" ] || continue
  count=$(find "$corpora/$t" -type f | wc -l)
  start=$(date +%s)
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$t" -runs=0 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/replay-$t-" "$corpora/$t" </dev/null \
    >"$build/replay-$t.log" 2>&1; then
    echo "$t: $count inputs clean ($(( $(date +%s) - start ))s)"
  else
    echo "$t: FAILED on its corpus, see $build/replay-$t.log"
    status=1
  fi
done
exit $status
