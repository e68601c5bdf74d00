#!/bin/sh
# Runs the benchmark scenarios and prints, for each, the wall and CPU time,
# person-months and events per CPU second, peak resident memory and bytes per
# person record; writes the same figures to bench/results.json.
#
#   bench/run_bench.sh TAMREL [SIZES] [SCENARIO_DIR] [RESULTS]
#
# SIZES: initial living persons, multiples of 5000 (default "10000 100000").
# Each size runs twice: pop<N> (no census) and pop<N>c (yearly kin census),
# except sizes above BENCH_CENSUS_MAX (default 1000000), which run without
# census only. BENCH_THREADS (default 2) is passed on as --threads.
# BENCH_REUSE=1 takes the figures of a run already made in SCENARIO_DIR (its
# .time file and output) instead of running it again.
# BENCH_SINGLE (default 1000000; empty for none) are sizes of the all-single
# shape run for 100 years three ways (bench/make_single_scenario.R):
# single<N>_y in one portion, single<N>_yc with a yearly census and
# single<N>_p in 100 yearly portions.
# Scenarios are generated into SCENARIO_DIR (default bench/scenarios) when
# missing. Seed 42. Rates are per CPU second (user + system), which a busy
# machine disturbs less than the wall clock.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
tamrel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
sizes=${2:-"10000 100000"}
dir=${3:-"$root/bench/scenarios"}
results=${4:-"$root/bench/results.json"}
census_max=${BENCH_CENSUS_MAX:-1000000}
single=${BENCH_SINGLE-1000000}
threads=${BENCH_THREADS:-2}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

printf '%-16s %8s %8s %14s %12s %13s %11s %9s %9s %5s\n' scenario wall_s cpu_s person_months \
  pm_per_cpu_s events_per_s peak_rss_mb persons bytes_pp load
json="["
sep=""
marks=$(mktemp)

# Runs scenario $1 (its .sup in $dir) unless BENCH_REUSE finds it made, prints
# its line and adds its figures to $json; $2 is the initial living persons,
# $3 true for a run with census, $4 the variant for the memory marks (or "").
run_one() {
  name=$1 n=$2 census=$3 mark=$4
  out="$dir/sim_results_$name.sup_42_"
  if [ "${BENCH_REUSE:-0}" = 1 ] && grep -q "Exit status: 0" "$dir/$name.time" 2> /dev/null &&
    [ -f "$out/result.opop" ]; then
    :
  else
    rm -rf "$out"
    (cd "$dir" && /usr/bin/time -v "$tamrel" --threads "$threads" "$name.sup" 42 > /dev/null 2> "$name.time")
    # The load average over the last minute of the run.
    echo "load: $(cut -d' ' -f1 /proc/loadavg)" >> "$dir/$name.time"
  fi
  load=$(awk -F': ' '/^load:/ {print $2}' "$dir/$name.time")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' \
    "$dir/$name.time")
  cpu=$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {print u + s}' "$dir/$name.time")
  rss_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$dir/$name.time")
  # The engine reports each segment's work at its end.
  pm=$(awk '/ work: .* person-months, .* events/ {s += $4} END {printf "%.0f", s}' "$out/logfile.log")
  events=$(awk '/ work: .* person-months, .* events/ {s += $6} END {printf "%.0f", s}' "$out/logfile.log")
  persons=$(wc -l < "$out/result.opop")
  unions=$(wc -l < "$out/result.omar")
  line=$(awk -v name="$name" -v wall="$wall" -v cpu="$cpu" -v pm="$pm" -v ev="$events" \
    -v rss="$rss_kb" -v persons="$persons" -v unions="$unions" -v load="$load" 'BEGIN {
      printf "%-16s %8.2f %8.2f %14.0f %12.0f %13.0f %11.1f %9d %9.0f %5s\n", name, wall, cpu, pm,
        pm / cpu, ev / cpu, rss / 1024, persons, rss * 1024 / persons, load }')
  echo "$line"
  if [ -n "$mark" ]; then echo "$mark $n $rss_kb $persons" >> "$marks"; fi
  json="$json$sep$(awk -v name="$name" -v n="$n" -v census="$census" \
    -v wall="$wall" -v cpu="$cpu" -v pm="$pm" -v ev="$events" -v rss="$rss_kb" \
    -v persons="$persons" -v unions="$unions" -v load="$load" -v threads="$threads" 'BEGIN {
      printf "\n  {\"scenario\": \"%s\", \"initial_living\": %d, \"census\": %s, \"threads\": %d, \"load\": %s, \"wall_s\": %.2f, ", name, n, census, threads, load, wall
      printf "\"cpu_s\": %.2f, \"person_months\": %.0f, \"person_months_per_cpu_s\": %.0f, ", cpu, pm, pm / cpu
      printf "\"person_months_per_wall_s\": %.0f, ", pm / wall
      printf "\"events\": %.0f, \"events_per_cpu_s\": %.0f, \"peak_rss_bytes\": %.0f, ", ev, ev / cpu, rss * 1024
      printf "\"person_records\": %d, \"union_records\": %d, \"peak_rss_per_person_record\": %.0f}", persons, unions, rss * 1024 / persons }')"
  sep=","
}

for n in $sizes; do
  if [ ! -f "$dir/pop$n.opop" ]; then
    (cd "$root" && Rscript bench/make_scenario.R "$n" "$dir" ${BENCH_RLIB:+"$BENCH_RLIB"} > /dev/null)
  fi
  run_one "pop$n" "$n" false none
  if [ "$n" -le "$census_max" ]; then run_one "pop$n"c "$n" true c; fi
done

# The all-single shape over 100 years: one portion, the same with a yearly
# census, and 100 yearly portions repeating their rates.
for n in $single; do
  if [ ! -f "$dir/single${n}_p.sup" ]; then
    (cd "$root" && Rscript bench/make_single_scenario.R "$n" "$dir" ${BENCH_RLIB:+"$BENCH_RLIB"} > /dev/null)
  fi
  run_one "single${n}_y" "$n" false ""
  run_one "single${n}_yc" "$n" true ""
  run_one "single${n}_p" "$n" false ""
done
# What one more person record costs: the growth of the peak resident memory
# between two sizes over the growth of the records, so that the fixed part
# (rate tables, the 2400 buckets, the program) drops out. Unions, queue slots
# and transits come with the persons and are included.
marginal=$(sort -k1,1 -k2,2n "$marks" | awk '
  $1 == v && $4 > p {
    printf "%s{\"census\": %s, \"from\": %d, \"to\": %d, \"bytes_per_person_record\": %.0f}",
      sep, ($1 == "c" ? "true" : "false"), n, $2, ($3 - r) * 1024 / ($4 - p); sep = ", " }
  { v = $1; n = $2; r = $3; p = $4 }')
rm -f "$marks"
if [ -n "$marginal" ]; then
  echo "marginal bytes per person record: $marginal"
fi
json="{\"runs\": $json
],
\"marginal_memory\": [$marginal]}"
echo "$json" > "$results"
echo "figures written to $results"
