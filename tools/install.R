# Installs bralvin from this source tree with its vignettes:
#   source("tools/install.R")      # in R, from the tree's top folder
#   Rscript tools/install.R [LIB]  # from the shell
# R CMD INSTALL of the tree itself installs no vignettes, so the package is
# built into a tarball first (which compiles the engine once to run the
# vignettes) and the tarball is installed. Without knitr, rmarkdown or
# pandoc the package is installed without its vignettes, with a warning.
local({
  if (!file.exists("DESCRIPTION") ||
      !identical(unname(read.dcf("DESCRIPTION", "Package")[1, 1]), "bralvin")) {
    stop("run this from the top folder of the bralvin source tree ",
         "(setwd() to it first)", call. = FALSE)
  }
  args <- commandArgs(trailingOnly = TRUE)
  # Without LIB, install.packages() chooses (and offers a personal library
  # when the default one is not writable).
  lib <- if (length(args) > 0 && !interactive()) args[1]
  vignettes <- requireNamespace("knitr", quietly = TRUE) &&
    requireNamespace("rmarkdown", quietly = TRUE) &&
    rmarkdown::pandoc_available()
  if (!vignettes) {
    warning("knitr, rmarkdown or pandoc is missing: installing without ",
            "vignettes (tools/install_deps.sh installs them on Debian)",
            call. = FALSE)
  }
  out <- tempfile("bralvin-build-")
  dir.create(out)
  tree <- normalizePath(".")
  r <- file.path(R.home("bin"), "R")
  old <- setwd(out)
  on.exit(setwd(old), add = TRUE)
  status <- system2(r, c("CMD", "build", "--no-manual",
                         if (!vignettes) "--no-build-vignettes",
                         shQuote(tree)))
  tarball <- list.files(out, pattern = "^bralvin_.*\\.tar\\.gz$",
                        full.names = TRUE)
  if (status != 0 || length(tarball) != 1) {
    stop("R CMD build failed: see its output above", call. = FALSE)
  }
  if (!is.null(lib)) {
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  }
  # install.packages() only warns when the installation fails.
  withCallingHandlers(
    utils::install.packages(tarball, lib = lib, repos = NULL, type = "source"),
    warning = function(w) stop(conditionMessage(w), call. = FALSE)
  )
  message("bralvin is installed",
          if (vignettes) "; its vignettes: vignette(package = \"bralvin\")")
})
