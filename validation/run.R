# Entry point of `make validate`: Rscript validation/run.R <R library>
# Runs every validation check, writes validation/report.md and the plots
# under validation/, and exits with status 1 when a check fails.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(bralvin))

here <- local({
  f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(f)) dirname(normalizePath(f)) else "validation"
})
OUT_DIR <- file.path(here, "out")
PLOT_DIR <- here
dir.create(OUT_DIR, showWarnings = FALSE, recursive = TRUE)
source(file.path(here, "lib.R"))
for (f in c("check_mortality.R", "check_fertility.R", "check_unions.R",
            "check_leecarter.R", "check_kin.R", "check_kin_types.R",
            "check_kin_hetfert.R", "check_kin_time.R", "check_sweden.R",
            "sweden_century.R", "check_sweden_century.R")) {
  source(file.path(here, f))
}
source(file.path(here, "report.R"))

SEED <- 20261215L
t0 <- proc.time()[["elapsed"]]
checks <- list(mortality = check_mortality, fertility = check_fertility,
               unions = check_unions, leecarter = check_leecarter, kin = check_kin,
               kin_types = check_kin_types, kin_hetfert = check_kin_hetfert,
               kin_time = check_kin_time, sweden = check_sweden,
               sweden_century = check_sweden_century)
errors <- character()
for (nm in names(checks)) {
  message("== ", nm)
  res <- tryCatch({ checks[[nm]](OUT_DIR, SEED); NULL },
                  error = function(e) conditionMessage(e))
  if (!is.null(res)) {
    errors[nm] <- res
    message("  ERROR: ", res)
  }
}
elapsed <- proc.time()[["elapsed"]] - t0
r <- all_results()
write_report(file.path(here, "report.md"), r, .results$notes, errors, SEED, elapsed,
             .results$general)
decisive <- r[!r$info, ]
failed <- unique(decisive$check[!decisive$pass])
message(sprintf("%d checks, %d failed, %d errors (%d informational families); %.0f s",
                length(unique(decisive$check)), length(failed), length(errors),
                length(unique(r$check[r$info])), elapsed))
if (length(failed) || length(errors)) quit(status = 1)
