# Real data: a scenario built from the shipped Swedish rates of 2015 with the
# package's own translation functions must give back, in one run of more
# than 100,000 persons, the life expectancy at birth of the input life table
# per sex and the input total fertility.
#
# rates_from_lifetable() turns the women's life table (qx by single year,
# open at 100) into death rows for both sexes (the source has women only,
# so men get the same table); rates_from_asfr() turns the fertility
# schedule into birth rows for every marital status; calibrate_fertility()
# scales them for the engine's default birth interval (bint 9) and
# individual fertility multipliers (hetfert 1); make_initial_population()
# turns the 2015 population counts (open at 100+) into 200,000 persons.
#
# Simulated period rates are pooled over the run's years by single year of
# age (simulated_rates()); e0 is the life expectancy of those rates under
# constant hazards within each year, exactly as the input's is computed, and
# its SE follows from Poisson deaths by the delta method. The TFR's SE is
# cluster-robust by mother (a woman's births are not independent: bint and
# her multiplier tie them together), plus the sampling error of the
# calibration's last pilot run.

SWEDEN_PILOT <- 100000L
SWEDEN_SIZE <- 200000L
SWEDEN_YEARS <- 40

# Life expectancy and its delta-method SE from deaths and exposure by age
# 0, 1, ..., the last age open.
e0_with_se <- function(deaths, exposure) {
  e0 <- function(m) bralvin::life_expectancy(data.frame(age = seq_along(m) - 1, mx = m))
  m <- deaths / exposure
  grad <- vapply(seq_along(m), function(k) {
    d <- max(m[k] * 1e-4, 1e-9)
    up <- m
    up[k] <- m[k] + d
    (e0(up) - e0(m)) / d
  }, numeric(1))
  c(e0 = e0(m), se = sqrt(sum(grad^2 * deaths / exposure^2)))
}

check_sweden <- function(out_dir, seed) {
  check_e0 <- "Real data: Sweden 2015, life expectancy at birth"
  check_tfr <- "Real data: Sweden 2015, total fertility rate"
  check_before <- "Real data: Sweden 2015, TFR of the calibration pilot before calibration (informational)"
  dir <- file.path(out_dir, "sweden")
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  s <- bralvin::sweden[bralvin::sweden$year == 2015, ]
  check_against_demokin(s)

  rates <- rbind(bralvin::rates_from_lifetable(s, "F"),
                 bralvin::rates_from_lifetable(s, "M"),
                 bralvin::rates_from_asfr(s))
  t0 <- proc.time()[["elapsed"]]
  rates <- bralvin::calibrate_fertility(rates, size = SWEDEN_PILOT, iterations = 2,
                                        seed = seed)
  cal <- attr(rates, "calibration")
  message(sprintf("  calibration (3 pilots of %d women) took %.1f s", SWEDEN_PILOT,
                  proc.time()[["elapsed"]] - t0))

  set.seed(seed)
  counts <- rbind(data.frame(age = s$age, sex = "F", n = s$population),
                  data.frame(age = s$age, sex = "M", n = s$population))
  pop <- bralvin::make_initial_population(counts, last_month = 1500, open_width = 5,
                                          size = SWEDEN_SIZE)
  bralvin::write_opop(pop, file.path(dir, "sweden.opop"))
  bralvin::write_supfile(file.path(dir, "sweden.sup"), rates, duration_years = SWEDEN_YEARS,
                         input_file = "sweden", options = list(firstyear = 2015))
  rundir <- run_engine(dir, "sweden", seed)

  res <- bralvin::read_results(rundir)
  r <- bralvin::simulated_rates(res, age_width = 1, max_age = 100)
  pooled <- aggregate(cbind(exposure, deaths, births) ~ sex + age, data = r, FUN = sum,
                      na.action = na.pass)
  pooled <- pooled[order(pooled$sex, pooled$age), ]
  e0_in <- bralvin::life_expectancy(s)
  sexes <- c("male", "female")
  e0_sim <- vapply(sexes, function(sx) {
    p <- pooled[as.character(pooled$sex) == sx, ]
    e0_with_se(p$deaths, p$exposure)
  }, numeric(2))
  record(check_e0, sexes, rep(e0_in, 2), e0_sim["e0", ], e0_sim["se", ], "years")

  women <- pooled[as.character(pooled$sex) == "female", ]
  tfr_in <- sum(s$asfr)
  tfr_sim <- sum(women$births / women$exposure, na.rm = TRUE)
  se_run <- tfr_cluster_se(res, women, res$start_month)
  pilot_births <- sum(cal$after * (cal$upper - cal$age)) * SWEDEN_PILOT
  se_pilot <- tfr_in / sqrt(pilot_births)
  record(check_tfr, "TFR", tfr_in, tfr_sim, sqrt(se_run^2 + se_pilot^2), "children per woman")
  record(check_before, "TFR, uncalibrated rows (pilot)", tfr_in, sum(cal$before),
         tfr_in / sqrt(pilot_births), "children per woman", info = TRUE)

  n_persons <- nrow(res$opop)
  note(check_e0, sprintf(paste(
    "One run of %d initial persons (Swedish women's 2015 age structure for both sexes,",
    "ages 0 to 104) for %g years, %d persons in all; death rows from the women's 2015",
    "life table for both sexes (the source holds women only). Expected: the life",
    "expectancy of the input table under constant hazards within each year of age,",
    "%.3f years; simulated: the same computation on the run's death rates pooled over",
    "its years by single year of age."), SWEDEN_SIZE, SWEDEN_YEARS, n_persons, e0_in))
  note(check_tfr, sprintf(paste(
    "Birth rows from the 2015 schedule (TFR %.4f) for every marital status, calibrated",
    "with calibrate_fertility() (2 steps, pilots of %d women) for bint 9 and hetfert 1,",
    "the engine's defaults. SE: cluster-robust by mother over the run, plus the sampling",
    "error of the last pilot. Without calibration the pilot realised a TFR of %.4f."),
    tfr_in, SWEDEN_PILOT, sum(cal$before)))
}

# SE of a TFR summed from births / exposure by age, with the births of one
# mother counted together (exposure taken as fixed).
tfr_cluster_se <- function(res, women, start_month) {
  p <- res$opop
  kids <- p[p$mother > 0 & p$birthdate >= start_month, ]
  mother_birth <- p$birthdate[match(kids$mother, p$id)]
  age <- pmin((kids$birthdate - mother_birth) %/% 12, 100)
  weight <- 1 / women$exposure[match(age, women$age)]
  per_mother <- tapply(weight, kids$mother, sum)
  sqrt(sum(per_mother^2))
}

# When DemoKin is installed (tools/install_demokin.sh, run by `make
# validate`), the shipped data set must equal its derivation from DemoKin.
check_against_demokin <- function(s) {
  check <- "Real data: shipped Swedish data against DemoKin 1.0.3"
  if (!requireNamespace("DemoKin", quietly = TRUE)) {
    general_note("DemoKin is not installed: the shipped Swedish data were not compared with their source.")
    return(invisible())
  }
  env <- new.env()
  utils::data("swe_px", "swe_asfr", "swe_pop", package = "DemoKin", envir = env)
  diffs <- c(qx = max(abs(s$qx - round(1 - env$swe_px[, "2015"], 6))),
             asfr = max(abs(s$asfr - round(env$swe_asfr[, "2015"], 6))),
             population = max(abs(s$population - round(env$swe_pop[, "2015"]))))
  record(check, names(diffs), rep(0, 3), unname(diffs), rep(1e-12, 3), "largest difference")
}
