#!/bin/sh
# Installs MicSim from CRAN into LIB unless it is there, for the peer
# comparison only. Its Debian-packaged dependencies come from apt when run as
# root; the rest from CRAN.
#
#   bench/install_micsim.sh LIB
set -e
lib=$1
mkdir -p "$lib"
if Rscript -e "quit(status = !requireNamespace('MicSim', lib.loc = '$lib', quietly = TRUE))" 2>/dev/null; then
  exit 0
fi
if [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  apt-get install -y -q r-cran-snowfall r-cran-snow r-cran-chron > /dev/null || true
fi
# From the CRAN mirror that R is set up with.
Rscript -e "install.packages('MicSim', lib = '$lib', dependencies = c('Depends', 'Imports', 'LinkingTo'))" \
  -e "if (!requireNamespace('MicSim', lib.loc = '$lib', quietly = TRUE)) quit(status = 1)"
