#!/bin/sh
# Prints the SHA-256 of the output files of the 10,000-person scenarios, with
# and without the census, for a given tamrel binary. A change that must not
# alter any result leaves this digest as it was:
#
#   bench/output_digest.sh build/tamrel SCENARIO_DIR > after.sha && diff before.sha after.sha
#
# SCENARIO_DIR holds pop10000.* from bench/make_scenario.R; runs go to a
# scratch directory under it. Seed 42.
set -e
tamrel=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
dir=$2
scratch="$dir/digest-run"
rm -rf "$scratch"
mkdir -p "$scratch"
cp "$dir"/pop10000.sup "$dir"/pop10000c.sup "$dir"/pop10000.opop "$dir"/pop10000.omar "$scratch"/
cd "$scratch"
for sup in pop10000 pop10000c; do
  "$tamrel" "$sup.sup" 42 > /dev/null
  (cd "sim_results_$sup.sup_42_" && sha256sum result.opop result.omar result.otx result.opox \
    result.pyr $(ls result.stat* 2>/dev/null))
done
