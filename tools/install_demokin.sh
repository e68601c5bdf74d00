#!/usr/bin/env bash
# Installs DemoKin 1.0.3 from the vendored source tarball into the R library
# given as the first argument, for `make validate` and data-raw/make_sweden.R
# only: bralvin never loads DemoKin. Its Debian dependencies are installed
# through apt-get when run as root. Without the tarball or the packages it
# says so and exits 0 (the validation then skips the comparison with DemoKin).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
lib="${1:?usage: tools/install_demokin.sh R_LIBRARY}"
here="$(cd "$(dirname "$0")/.." && pwd)"

if Rscript -e ".libPaths(c('$lib', .libPaths())); quit(status = !(requireNamespace('DemoKin', quietly = TRUE) && packageVersion('DemoKin') == '1.0.3'))" 2>/dev/null; then
  exit 0
fi

tarball="${DEMOKIN_TARBALL:-}"
for candidate in "$here/../shared/vendor/DemoKin_1.0.3.tar.gz" \
                 "$here/../../shared/vendor/DemoKin_1.0.3.tar.gz"; do
  [ -z "$tarball" ] && [ -f "$candidate" ] && tarball="$candidate"
done
if [ -z "$tarball" ] || [ ! -f "$tarball" ]; then
  echo "DemoKin_1.0.3.tar.gz not found (set DEMOKIN_TARBALL); DemoKin is not installed" >&2
  exit 0
fi

packages=(r-cran-matrixcalc r-cran-reshape2 r-cran-igraph r-cran-magrittr r-cran-dplyr r-cran-data.table
  r-cran-tidyr r-cran-purrr)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Missing packages for DemoKin: ${missing[*]}; DemoKin is not installed" >&2
    exit 0
  fi
fi
mkdir -p "$lib"
R CMD INSTALL --no-multiarch --library="$lib" "$tarball"
