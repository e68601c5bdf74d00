#!/usr/bin/env bash
# Fails when R CMD check's log reports an ERROR or a WARNING (R CMD check
# itself exits 0 on warnings); lists the NOTEs.
set -euo pipefail
log="$1"
grep -E '(NOTE|WARNING|ERROR)$' "$log" || true
if grep -qE '(WARNING|ERROR)$' "$log"; then
  echo "R CMD check: warnings or errors (see $log)" >&2
  exit 1
fi
