# Kin under individual fertility multipliers (hetfert 1): the stable run of
# validation/check_kin_types.R again, each woman's birth hazard multiplied by
# her own multiplier, against the same exact monthly model summed over the
# multipliers' distribution.
#
# A woman's multiplier is drawn when she is born (the start population's
# women draw theirs when it is read): m = ((1.995 u - 1.764) u + 2.178) u for
# a uniform u, mean 0.99975, mean square 1.4161. Her hazard at age a is
# m h(a), and with bint 0 her births of a month are geometric of mean
# exp(m h(a)) - 1. Daughters draw afresh, so the population, the ancestors
# and the focal person's own descendants follow the mean over m of the
# daughters a woman-month; but the mother of a focal person is the mother of
# a birth, so her multiplier is size-biased: its density is weighted by her
# births. Her other births (the focal person's older and younger sisters)
# are summed over the multiplier with those weights (kin_types_model(mult =
# ...), with 40 equally likely multipliers at the midpoints of u), and so
# are the kin through sisters (nieces) and through the mother's sisters
# (aunts, cousins). The same model with the multiplier fixed at 1 is shown
# for information: it is what a homogeneous model (DemoKin's) expects.

KIN_HET_SIZE <- 400000L
KIN_HET_YEARS <- 200L
KIN_HET_AGES <- seq(0L, 80L, by = 20L)
KIN_HET_CODES <- c("m", "gm", "d", "gd", "os", "ys", "oa", "ya", "coa",
                   "cya", "nos", "nys")

fertility_multipliers <- function(n = 40L) {
  u <- (seq_len(n) - 0.5) / n
  ((1.995 * u - 1.764) * u + 2.178) * u
}

check_kin_hetfert <- function(outdir, seed) {
  check <- "Kin with fertility multipliers (hetfert 1): living female kin by focal age, stable Swedish 2015 rates"
  check_hom <- "Kin with fertility multipliers: the model without them (homogeneous, as DemoKin) against the simulation (informational)"
  dir <- file.path(outdir, "kin_hetfert")
  sch <- sweden_schedules()
  pm <- 0.5122
  q <- monthly_values(sch$death, death = TRUE)
  h <- monthly_values(sch$birth)
  h[h <= 1e-12] <- 0
  t0 <- proc.time()[["elapsed"]]
  mod <- kin_types_model(q, h, 1 - pm, mult = fertility_multipliers())
  hom <- kin_types_model(q, h, 1 - pm)
  message(sprintf("  kin models with and without multipliers took %.1f s",
                  proc.time()[["elapsed"]] - t0))
  start <- 2400L
  set.seed(seed + 1L)
  ages <- sample(0:(MAXU - 1L), KIN_HET_SIZE, replace = TRUE,
                 prob = mod$r^-(0:(MAXU - 1L)) * mod$l)
  sex <- as.integer(runif(KIN_HET_SIZE) > pm)
  # fmult 0: each woman of the start population draws her multiplier
  pop <- with_clock(persons(sex, start - 1L - ages, fmult = 0), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "kinhet.opop"))
  sup <- c("segments 1", "input_file kinhet", "firstyear 1800", "bint 0",
           "hetfert 1", sprintf("proportion_male %g", pm),
           sprintf("duration %d", 12L * KIN_HET_YEARS),
           section("death 1 M single", sch$death),
           section("death 1 F single", sch$death),
           section("birth 1 F single 0", sch$birth), "run")
  write_sup(dir, "kinhet", sup)
  rundir <- run_engine(dir, "kinhet", seed)
  res <- bralvin::read_results(rundir)
  opop <- res$opop
  month <- res$end_month
  living <- opop$birthdate <= month &
    (opop$deathdate == 0 | opop$deathdate > month)
  age_m <- month - opop$birthdate
  focal <- which(living & (age_m %/% 12L) %in% KIN_HET_AGES)
  counts <- per_focal_counts(opop, res$omar, month, focal)
  cluster <- maternal_cluster(opop, focal)
  rows <- expand.grid(age = KIN_HET_AGES, kin = KIN_HET_CODES,
                      stringsAsFactors = FALSE)
  stats <- t(vapply(seq_len(nrow(rows)), function(i) {
    sel <- (age_m[focal] %/% 12L) == rows$age[i]
    if (rows$kin[i] %in% c("d", "gd")) {
      sel <- sel & opop$sex[focal] == "female"
    }
    y <- counts[sel, rows$kin[i]]
    at <- age_m[focal][sel]
    expected <- mean(at_age(mod$curves[[rows$kin[i]]], at))
    floor <- sqrt(expected * (if (rows$kin[i] %in% c("m", "gm"))
      1 - min(expected, 1) else 1) / sum(sel))
    c(expected = expected, homogeneous = mean(at_age(hom$curves[[rows$kin[i]]], at)),
      observed = mean(y), se = max(cluster_se(y, cluster[sel]), floor, 1e-9),
      n = sum(sel))
  }, numeric(5)))
  items <- sprintf("%s at age %d (n=%d)", rows$kin, rows$age, stats[, "n"])
  record(check, items, stats[, "expected"], stats[, "observed"],
         stats[, "se"], "living kin per focal person")
  record(check_hom, items, stats[, "homogeneous"], stats[, "observed"],
         stats[, "se"], "living kin per focal person", info = TRUE)
  ratio <- function(kin, age) {
    i <- rows$kin == kin & rows$age == age
    stats[i, "expected"] / stats[i, "homogeneous"]
  }
  fm <- opop$fmult[opop$sex == "female"]
  note(check, sprintf(paste(
    "One run of %d initial persons in the stable age distribution of the",
    "Swedish 2015 rates for %d years, as the stable check but with hetfert 1;",
    "%d persons in all. The women's multipliers have mean %.4f and mean square",
    "%.4f (expected 0.99975 and 1.4161). Expected: the exact monthly model",
    "summed over the multipliers, the mother's size-biased",
    "(validation/check_kin_hetfert.R). The multipliers raise older sisters at",
    "focal age 20 by a factor %.3f over the homogeneous model, younger",
    "sisters at 20 by %.3f, aunts older than the mother at 40 by %.3f,",
    "cousins through them at 40 by %.3f and nieces through older sisters at",
    "40 by %.3f; mothers, grandmothers and the focal woman's own daughters",
    "and granddaughters are unchanged (%.3f, %.3f, %.3f, %.3f at ages 20, 40,",
    "40, 60)."),
    KIN_HET_SIZE, KIN_HET_YEARS, nrow(opop), mean(fm), mean(fm^2),
    ratio("os", 20), ratio("ys", 20), ratio("oa", 40), ratio("coa", 40),
    ratio("nos", 40), ratio("m", 20), ratio("gm", 40), ratio("d", 40),
    ratio("gd", 60)))
  invisible(stats)
}
