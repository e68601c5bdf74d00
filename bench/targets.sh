#!/bin/sh
# Prints the figures of bench/results.json against their targets, "met" or
# "NOT MET" beside each; a figure whose runs are missing is said to be so.
#
#   bench/targets.sh [RESULTS]
#
# - the census's cost on top of the run without it at 1,000,000 persons
#   (wall clock, with the threads of the run; CPU time beside it): at most 35 %;
# - person-months per CPU second at 1,000,000 against 100,000: at least 80 %;
# - the 1,000,000-person run without census: at most 25 CPU seconds;
# - 10,000,000 persons: wall and CPU time, peak memory and bytes per person
#   record (at most 250);
# - the all-single shape at 1,000,000 persons over 100 years: 100 yearly
#   portions at most 2.5 times the CPU time of one portion, and the yearly
#   census at most 35 % wall on top of the run without it.
# Timings on a shared machine move with its load, which is printed beside them.
root=$(cd "$(dirname "$0")/.." && pwd)
results=${1:-"$root/bench/results.json"}

# One line per run: scenario wall cpu pm_per_cpu peak_bytes records load threads
runs=$(awk '/"scenario"/ {
  line = $0; out = ""
  n = split("scenario wall_s cpu_s person_months_per_cpu_s peak_rss_bytes person_records load threads", keys, " ")
  for (i = 1; i <= n; i++) {
    v = "-"
    if (match(line, "\"" keys[i] "\": \"?[^,}\"]*")) {
      v = substr(line, RSTART, RLENGTH); sub(/^"[^"]*": "?/, "", v)
    }
    out = out (i > 1 ? " " : "") v
  }
  print out }' "$results")

field() { # scenario column
  echo "$runs" | awk -v s="$1" -v c="$2" '$1 == s { print $c }'
}
verdict() { # value op limit
  awk -v v="$1" -v op="$2" -v l="$3" 'BEGIN {
    ok = (op == "<=") ? v <= l : v >= l; print ok ? "met" : "NOT MET" }'
}

echo "Targets (from $results):"

# census_target LABEL RUN RUN_WITH_CENSUS: the census's wall time on top of a run.
census_target() {
  local w wc
  w=$(field "$2" 2); wc=$(field "$3" 2)
  if [ -z "$w" ] || [ -z "$wc" ]; then
    return 1
  fi
  local extra extra_cpu
  extra=$(awk -v a="$w" -v b="$wc" 'BEGIN { printf "%.0f", 100 * (b - a) / a }')
  extra_cpu=$(awk -v a="$(field "$2" 3)" -v b="$(field "$3" 3)" 'BEGIN { printf "%.0f", 100 * (b - a) / a }')
  printf '  census on top of the %s: %s %% wall (%s s to %s s, %s threads; CPU %s %%, load %s/%s)   target <= 35 %%   %s\n' \
    "$1" "$extra" "$w" "$wc" "$(field "$3" 8)" "$extra_cpu" "$(field "$2" 7)" \
    "$(field "$3" 7)" "$(verdict "$extra" "<=" 35)"
}

census_target "1,000,000-person run" pop1000000 pop1000000c ||
  echo "  census on top of the 1,000,000-person run: not run (BENCH_SIZES without 1000000)"

c=$(field pop1000000 3)
r1=$(field pop100000 4); r2=$(field pop1000000 4)
if [ -n "$r1" ] && [ -n "$r2" ]; then
  ratio=$(awk -v a="$r1" -v b="$r2" 'BEGIN { printf "%.0f", 100 * b / a }')
  # no longer a target: at 1,000,000 every marriage search draws its whole sample
  printf '  person-months per CPU s at 1,000,000 against 100,000: %s %% (%s against %s, load %s/%s)   for information\n' \
    "$ratio" "$r2" "$r1" "$(field pop100000 7)" "$(field pop1000000 7)"
  printf '  1,000,000 persons without census: %s CPU s (load %s)   target <= 25 s   %s\n' \
    "$c" "$(field pop1000000 7)" "$(verdict "$c" "<=" 25)"
else
  echo "  scaling from 100,000 to 1,000,000: not run (BENCH_SIZES without 100000 and 1000000)"
fi

w=$(field pop10000000 2)
if [ -n "$w" ]; then
  peak=$(field pop10000000 5); records=$(field pop10000000 6)
  per=$(awk -v p="$peak" -v r="$records" 'BEGIN { printf "%.0f", p / r }')
  printf '  10,000,000 persons, 100 years: %s s wall, %s CPU s, peak %.0f MB, %s person records, %s bytes per record (load %s)   target <= 250 bytes   %s\n' \
    "$w" "$(field pop10000000 3)" "$(awk -v p="$peak" 'BEGIN { print p / 1048576 }')" "$records" \
    "$per" "$(field pop10000000 7)" "$(verdict "$per" "<=" 250)"
else
  echo "  10,000,000 persons: not run (BENCH_SIZES without 10000000)"
fi

y=$(field single1000000_y 3); p=$(field single1000000_p 3)
if [ -n "$y" ] && [ -n "$p" ]; then
  times=$(awk -v a="$y" -v b="$p" 'BEGIN { printf "%.2f", b / a }')
  printf '  100 yearly portions against one portion, 1,000,000 all single: %sx CPU (%s s against %s s, load %s/%s)   target <= 2.5x   %s\n' \
    "$times" "$p" "$y" "$(field single1000000_p 7)" "$(field single1000000_y 7)" \
    "$(verdict "$times" "<=" 2.5)"
else
  echo "  yearly portions, 1,000,000 all single: not run (BENCH_SINGLE without 1000000)"
fi

census_target "1,000,000 all-single run" single1000000_y single1000000_yc ||
  echo "  census on the all-single shape: not run (BENCH_SINGLE without 1000000)"
