#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus.
# Usage: fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# The corpora grow under BUILD_DIR/corpus; crashes, leaks and timeouts land in
# BUILD_DIR/artifacts and make the script fail.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_supfile fuzz_popfiles fuzz_startup fuzz_simulate)

"$root/fuzz/make_seeds.sh" "$build/seeds"
mkdir -p "$build/artifacts"
status=0
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t"
  dict=()
  [ "$t" = fuzz_popfiles ] || dict=(-dict="$root/fuzz/supfile.dict")
  echo "== $t for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=32768 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" "${dict[@]}" \
    "$build/corpus/$t" "$build/seeds/$t" </dev/null >"$build/$t.log" 2>&1; then
    echo "   FAILED: see $build/$t.log and $build/artifacts/"
    status=1
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|^Done " "$build/$t.log" | sed 's/^/   /'
done
exit $status
