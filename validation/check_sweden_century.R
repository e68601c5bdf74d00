# Real data through time: Sweden 1900-2018 (sweden_century.R) with a burn-in
# of 100 years under the rates of 1900, about 200,000 persons in 1900. Each
# year's realised period life expectancy by sex and total fertility must
# equal those of the year's input rates, and each decade's deaths and
# births the counts those rates give over the run's own exposures.
#
# Realised indicators come from period_indicators(): e0 from the death rates
# by single year of age (open at 100) under constant hazards, exactly as the
# input's e0 is computed from its life table, with a delta-method SE from
# Poisson deaths; TFR as the sum of the birth rates by single year of age,
# its SE from Poisson births plus the sampling error of the calibration's
# pilots pooled over the years of its window.

CENTURY_SIZE <- 200000
CENTURY_PILOT <- 10000L
CENTURY_BURN_IN <- 100

check_sweden_century <- function(out_dir, seed) {
  check_e0 <- "Sweden 1900-2018: life expectancy at birth by year"
  check_tfr <- "Sweden 1900-2018: total fertility by year"
  check_decades <- "Sweden 1900-2018: deaths and births by decade"
  check_size <- "Sweden 1900-2018: persons in 1900 against the size aimed at (informational)"
  check_kin <- "Sweden 1900-2018: persons of 1900 with their mother and maternal grandmother in the run (informational)"
  dir <- file.path(out_dir, "sweden_century")
  unlink(dir, recursive = TRUE)
  sc <- build_sweden_century(dir, size = CENTURY_SIZE, burn_in = CENTURY_BURN_IN,
                             pilot = CENTURY_PILOT, seed = seed)
  message(sprintf("  calibration of 119 yearly schedules (pilots of %d women) took %.1f s",
                  CENTURY_PILOT, sc$calibration_seconds))
  rundir <- run_engine(dir, sc$name, seed)
  res <- bralvin::read_results(rundir)
  t0 <- proc.time()[["elapsed"]]
  ind <- bralvin::period_indicators(res, given = sc$given)
  ind_seconds <- proc.time()[["elapsed"]] - t0
  ind <- ind[ind$year >= 1900, ]

  for (sx in c("female", "male")) {
    e0 <- ind[ind$indicator == "e0" & ind$sex %in% sx, ]
    record(sprintf("%s, %s", check_e0, if (sx == "female") "women" else "men"),
           e0$year, e0$given, e0$value, e0$se, "years")
  }
  tfr <- ind[ind$indicator == "tfr", ]
  # the calibration's error: the last pilot's births over the window's years
  window <- vapply(tfr$year, function(y) {
    sum(abs(tfr$year - y) <= sc$year_window)
  }, numeric(1))
  se_cal <- tfr$given / sqrt(window * sc$pilot * tfr$given)
  record(check_tfr, tfr$year, tfr$given, tfr$value, sqrt(tfr$se^2 + se_cal^2),
         "children per woman")

  decades <- decade_counts(res, sc)
  se_dec <- sqrt(decades$expected + (decades$expected * decades$cal_rel)^2)
  record(check_decades, decades$item, decades$expected, decades$observed, se_dec,
         "events")

  trends <- bralvin::population_trends(res)
  n1900 <- trends$population[trends$year == 1900]
  # the aim is approximate: its scale is 5 % of the size, not a sampling error
  record(check_size, "persons alive on 1 January 1900", CENTURY_SIZE, n1900,
         0.05 * CENTURY_SIZE, "persons", info = TRUE)
  kin <- kin_in_run(res, 1900)
  record(check_kin, kin$item, rep(1, nrow(kin)), kin$share, rep(0.005, nrow(kin)),
         "share of persons", info = TRUE)

  png(file.path(PLOT_DIR, "sweden_century.png"), width = 800, height = 600)
  bralvin::plot_period_indicators(ind, indicators = c("e0", "tfr"), engine = "base")
  dev.off()

  note(check_e0, sprintf(paste(
    "Input: the shipped `sweden` data (HMD/HFD via DemoKin 1.0.3), one segment per",
    "year 1900-2018 written by write_supfile() from rates by year, the women's life",
    "table for both sexes, fertility calibrated by calibrate_fertility() in one call",
    "(pilots of %d women per schedule, corrections pooled over +-%d years; %.0f s).",
    "A burn-in of %g years under the rates of 1900 from %d persons",
    "(burn_in_start_size(), growth %.4f a year) gave %d persons on 1 January 1900;",
    "%d persons in all. Expected: the input's e0 of each year under constant hazards",
    "within each year of age; simulated: period_indicators() (%.1f s)."),
    sc$pilot, sc$year_window, sc$calibration_seconds, sc$burn_in, sc$start_size,
    sc$growth, n1900, nrow(res$opop), ind_seconds))
  note(check_kin, paste(
    "Share of the persons alive on 1 January 1900 whose mother (and her mother) are",
    "persons of the run, born in the burn-in or in its start population. The SE is",
    "a notional 0.005: the figures describe the burn-in, they do not test it."))
  note(check_tfr, paste(
    "Expected: the sum of the input's asfr of each year. SE: Poisson births of the",
    "year plus the calibration's sampling error, given / sqrt(window years x pilot",
    "women x TFR)."))
  note(check_decades, paste(
    "Per decade (2010 to 2018 is nine years) and sex: deaths against the sum of",
    "person-years x the input's hazard -log(1 - qx) by year and single age; births",
    "against person-years of women x the input's asfr. SE: Poisson, plus the",
    "calibration's relative error for births."))
}

# Deaths and births of each decade from 1900 against their expectation under
# the input rates of each year, over the run's own person-years.
decade_counts <- function(res, sc) {
  r <- bralvin::simulated_rates(res, age_width = 1, max_age = 100)
  r <- r[r$year >= 1900, ]
  s <- bralvin::sweden
  at <- match(paste(r$year, pmin(r$age, 100)), paste(s$year, s$age))
  qx <- s$qx[at]
  # the open age keeps the hazard of age 99, as rates_from_lifetable() sets it
  open <- r$age >= 100
  qx[open] <- s$qx[match(paste(r$year[open], 99), paste(s$year, s$age))]
  r$exp_deaths <- r$exposure * -log1p(-qx)
  r$exp_births <- ifelse(r$sex == "female", r$exposure * s$asfr[at], NA)
  r$decade <- r$year %/% 10 * 10
  out <- list()
  for (sx in c("male", "female")) {
    d <- r[r$sex == sx, ]
    agg <- aggregate(cbind(deaths, exp_deaths) ~ decade, d, sum)
    out[[sx]] <- data.frame(item = sprintf("deaths, %s, %ds", sx, agg$decade),
                            observed = agg$deaths, expected = agg$exp_deaths,
                            cal_rel = 0)
  }
  w <- r[r$sex == "female", ]
  agg <- aggregate(cbind(births, exp_births) ~ decade, w, sum)
  tfr <- tapply(s$asfr, s$year, sum)
  decade_tfr <- tapply(tfr, as.numeric(names(tfr)) %/% 10 * 10, mean)
  window <- 2 * sc$year_window + 1
  out$births <- data.frame(
    item = sprintf("births, %ds", agg$decade), observed = agg$births,
    expected = agg$exp_births,
    # the relative error of one year's calibration, taken as shared by the
    # whole decade (neighbouring years pool the same pilots)
    cal_rel = 1 / sqrt(window * sc$pilot *
                         decade_tfr[as.character(agg$decade)])
  )
  do.call(rbind, unname(out))
}

# Shares of the persons alive on 1 January of `year`, by age group, whose
# mother and maternal grandmother are persons of the run.
kin_in_run <- function(res, year) {
  p <- res$opop
  month <- bralvin::year_to_month(year, res)
  alive <- p$birthdate < month & (p$deathdate == 0 | p$deathdate >= month)
  age <- (month - 1 - p$birthdate) %/% 12
  mother <- match(p$mother, p$id)
  grandmother <- match(p$mother[mother], p$id)
  groups <- list(c(0, 29), c(30, 59), c(60, 79), c(80, 104))
  do.call(rbind, lapply(groups, function(g) {
    a <- alive & age >= g[1] & age <= g[2]
    rbind(data.frame(item = sprintf("mother, ages %d-%d (%d persons)", g[1], g[2], sum(a)),
                     share = mean(!is.na(mother[a]))),
          data.frame(item = sprintf("maternal grandmother, ages %d-%d", g[1], g[2]),
                     share = mean(!is.na(grandmother[a]))))
  }))
}
