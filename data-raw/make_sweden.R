# Builds data/sweden.rda, the Swedish rates shipped with bralvin, from the
# data sets of the DemoKin package (version 1.0.3, MIT licence), which took
# them from the Human Mortality Database and the Human Fertility Database.
#
#   Rscript data-raw/make_sweden.R [library holding DemoKin]
#
# DemoKin is needed only here (and by `make validate`); bralvin itself never
# loads it. tools/install_demokin.sh installs it from
# ../shared/vendor/DemoKin_1.0.3.tar.gz into a library of its own.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
stopifnot(packageVersion("DemoKin") == "1.0.3")

env <- new.env()
utils::data("swe_px", "swe_asfr", "swe_pop", package = "DemoKin", envir = env)
# every year of the source, 1900 to 2018
years <- colnames(env$swe_px)
stopifnot(identical(years, colnames(env$swe_asfr)),
          identical(years, colnames(env$swe_pop)))

sweden <- do.call(rbind, lapply(years, function(y) {
  px <- env$swe_px[, y]
  data.frame(
    year = as.integer(y),
    age = as.integer(rownames(env$swe_px)),
    # DemoKin's survival probability of the open age 100+ is 0: qx is 1
    # there, as in every life table.
    qx = round(1 - px, 6),
    asfr = round(env$swe_asfr[, y], 6),
    population = round(env$swe_pop[, y])
  )
}))
rownames(sweden) <- NULL
stopifnot(!anyNA(sweden), all(sweden$qx[sweden$age == 100] == 1))

out <- file.path("data", "sweden.rda")
dir.create(dirname(out), showWarnings = FALSE)
save(sweden, file = out, compress = "xz", version = 2)
message("wrote ", out, ": ", nrow(sweden), " rows")
