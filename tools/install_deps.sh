#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (with `check` or
# `site`, also what make check or make site needs), where it is missing:
# Debian packages through apt-get when run as root, otherwise a clear list.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(cmake g++ make libgtest-dev r-base-dev r-cran-rcpp r-cran-testthat r-cran-withr
  r-cran-data.table r-cran-ggplot2 r-cran-knitr r-cran-rmarkdown pandoc
  r-cran-future r-cran-progressr r-cran-future.batchtools r-cran-batchtools r-cran-callr
  r-cran-brew)
# Extras of `make check` (R CMD check --as-cran: PDF compaction, HTML
# validation, the shell-portability check of `cleanup`) and `make site`.
case "${1:-}" in
  check) packages+=(qpdf tidy devscripts) ;;
  site) packages+=(r-cran-pkgdown) ;;
  "") ;;
  *) echo "usage: $0 [check|site]" >&2; exit 2 ;;
esac
# Suggested R packages that Debian does not ship: make check forces every
# suggested package to be installed, so they come from CRAN (as root).
cran=()
[ "${1:-}" = check ] && cran+=(wpp2019)
install_cran() {
  for p in "${cran[@]}"; do
    Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" >/dev/null 2>&1 && continue
    if [ "$(id -u)" -eq 0 ]; then
      Rscript -e "install.packages('$p', repos = 'https://cloud.r-project.org')"
    else
      echo "Missing R package: $p (in R, as root: install.packages('$p'))" >&2
      exit 1
    fi
  done
}
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -eq 0 ]; then
  install_cran
  exit 0
fi

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1; then
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages: ${missing[*]} (install them, e.g. with apt-get)" >&2
  exit 1
fi
install_cran
