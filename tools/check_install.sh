#!/usr/bin/env bash
# The README's install path: tools/install.R into an empty library, then the
# installed package must list its vignettes and load.
set -euo pipefail
cd "$(dirname "$0")/.."
lib="$(mktemp -d)"
trap 'rm -rf "$lib"' EXIT
Rscript tools/install.R "$lib"
Rscript -e '
lib <- commandArgs(TRUE)[1]
v <- vignette(package = "bralvin", lib.loc = lib)$results
print(v[, c("Item", "Title")])
stopifnot(c("getting-started", "from-life-tables") %in% v[, "Item"])
library(bralvin, lib.loc = lib)
cat("bralvin", format(packageVersion("bralvin", lib.loc = lib)),
    "installed with", nrow(v), "vignettes\n")
' "$lib"
