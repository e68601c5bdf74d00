# Installs bralvin from this source tree with its vignettes:
#   source("tools/install.R")      # in R, from the tree's top folder
#   Rscript tools/install.R [LIB]  # from the shell
# R CMD INSTALL of the tree itself installs no vignettes, and R CMD build
# compiles the engine to run them before the tarball is compiled again at
# install time. So the engine is compiled once, here: a clean copy of the
# package (R CMD build without vignettes, unpacked) is installed, its
# vignettes are run against that installation into inst/doc, and the copy is
# installed again, its objects already up to date. Without knitr, rmarkdown
# or pandoc the package is installed without its vignettes, with a warning.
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
  on.exit(unlink(out, recursive = TRUE), add = TRUE)
  status <- system2(r, c("CMD", "build", "--no-manual", "--no-build-vignettes",
                         shQuote(tree)))
  tarball <- list.files(out, pattern = "^bralvin_.*\\.tar\\.gz$",
                        full.names = TRUE)
  if (status != 0 || length(tarball) != 1) {
    stop("R CMD build failed: see its output above", call. = FALSE)
  }
  utils::untar(tarball, exdir = out)
  pkg <- file.path(out, "bralvin")
  if (!is.null(lib)) {
    dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  }
  # install.packages() only warns when the installation fails.
  install <- function() {
    withCallingHandlers(
      utils::install.packages(pkg, lib = lib, repos = NULL, type = "source"),
      warning = function(w) stop(conditionMessage(w), call. = FALSE)
    )
  }
  install()
  if (vignettes) {
    # Without LIB, install.packages() took the first library of the path
    # (adding a personal one first when it offered to).
    if (is.null(lib)) lib <- .libPaths()[1]
    libs <- paste(c(normalizePath(lib), .libPaths()),
                  collapse = .Platform$path.sep)
    run <- sprintf("tools::buildVignettes(dir = %s, tangle = TRUE)",
                   deparse(pkg))
    status <- system2(file.path(R.home("bin"), "Rscript"),
                      c("--vanilla", "-e", shQuote(run)),
                      env = paste0("R_LIBS=", shQuote(libs)))
    if (status != 0) {
      stop("building the vignettes failed: see the output above", call. = FALSE)
    }
    built <- tools::pkgVignettes(dir = pkg, output = TRUE, source = TRUE)
    doc <- file.path(pkg, "inst", "doc")
    dir.create(doc, recursive = TRUE, showWarnings = FALSE)
    file.copy(unique(c(built$docs, built$outputs, unlist(built$sources))), doc,
              overwrite = TRUE)
    install()
  }
  message("bralvin is installed",
          if (vignettes) "; its vignettes: vignette(package = \"bralvin\")")
})
