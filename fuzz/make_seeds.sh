#!/usr/bin/env bash
# Builds the seed corpora of the fuzz targets from the bundled example and the
# C++ test fixtures. Usage: fuzz/make_seeds.sh OUTDIR
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$1"
fx="$root/tests/cpp/fixtures"
ex="$root/inst/extdata"
sep=$'\n%%\n'
mkdir -p "$out/fuzz_supfile" "$out/fuzz_popfiles" "$out/fuzz_startup" "$out/fuzz_simulate"

# Supervisory files: every fixture and the examples' first portions; the
# include fixtures go in as a main file with its included file.
i=0
for f in "$fx"/ratefile/*.sup "$fx"/driver/*.sup "$fx"/ratemodel/*.sup; do
  cp "$f" "$out/fuzz_supfile/fixture_$i"; i=$((i + 1))
done
head -c 6000 "$ex/example.sup" | tr / - >"$out/fuzz_supfile/example_head"
head -c 6000 "$ex/lee_carter.sup" | tr / - >"$out/fuzz_supfile/lee_carter_head"
{
  sed 's/include_part.sup/inc1.sup/' "$fx/ratefile/include_main.sup"
  printf '%s' "$sep"
  sed 's/include_part.sup/inc2.sup/' "$fx/ratefile/include_part.sup"
  printf '%s' "$sep"
  printf 'first line\nbint 7\nsegments 2\n'
} >"$out/fuzz_supfile/include_chain"

# Population files: a leading byte for the number of extra variables, then
# .opop, .omar, .otx and .opox.
for extra in 0 2; do
  {
    printf "\\x$(printf %02x "$extra")"
    cat "$fx/population/roundtrip.opop"; printf '%s' "$sep"
    cat "$fx/population/roundtrip.omar"; printf '%s' "$sep"
    cat "$fx/population/roundtrip.otx"; printf '%s' "$sep"
    cat "$fx/population/roundtrip.opox"
  } >"$out/fuzz_popfiles/roundtrip_$extra"
done
{
  printf '\x00'
  head -n 120 "$ex/example.opop"; printf '%s' "$sep"
  head -n 40 "$ex/example.omar"
} >"$out/fuzz_popfiles/example_head"

# Whole start-ups: the supervisory file names its population "in".
{
  sed 's/^input_file .*/input_file in/' "$fx/driver/tiny.sup"; printf '%s' "$sep"
  cat "$fx/driver/tiny.opop"
} >"$out/fuzz_startup/tiny"
{
  printf 'segments 1\nduration 0\ninput_file in\nwrite_output 1\ntake_census 1\nsize_of_xtra 2\nread_xtra 1\n'
  sed -n '/^death 1 M single/,/^200/p' "$ex/example.sup"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.opop"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.omar"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.otx"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.opox"
} >"$out/fuzz_startup/roundtrip"
{
  head -c 5000 "$ex/example.sup" | tr / - | sed 's/^input_file .*/input_file in/'
  printf '\nrun\n'
  printf '%s' "$sep"; head -n 150 "$ex/example.opop"
} >"$out/fuzz_startup/example_head"

# Simulated months: a byte for the length of each segment, then the
# supervisory file and the population. The example's rates for every event
# over the round-trip population, the tiny run, and inputs that once
# reached unsound states (a negative rate line; chains to 2411 months).
{
  printf '\x05'
  head -c 20000 "$ex/example.sup" | tr / - | sed 's/^input_file .*/input_file in/'
  printf '\nrun\n'
  printf '%s' "$sep"; cat "$fx/population/roundtrip.opop"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.omar"
  printf '%s' "$sep"; cat "$fx/population/roundtrip.otx"
} >"$out/fuzz_simulate/example"
{
  printf '\x0b'
  sed 's/^input_file .*/input_file in/' "$fx/driver/tiny.sup"; printf '%s' "$sep"
  cat "$fx/driver/tiny.opop"
} >"$out/fuzz_simulate/tiny"
for f in "$fx"/regressions/simulate_*; do
  [ -e "$f" ] && cp "$f" "$out/fuzz_simulate/$(basename "$f")"
done
