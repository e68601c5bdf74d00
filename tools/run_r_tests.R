# Runs the package's testthat tests against the installed copy in the given library.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
library(testthat)
results <- test_dir("tests/testthat", package = "bralvin", load_package = "installed",
                    reporter = ProgressReporter$new(show_praise = FALSE), stop_on_failure = TRUE)
