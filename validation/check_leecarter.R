# Lee-Carter mortality with a fixed k_t path: k_t starts at k0 and changes by
# `drift` each January (standard deviation 0). The run starts in a January,
# so calendar year y of the run has k = k0 + y * drift, and the yearly death
# probability at age x is exp(a_x + b_x k); the engine spreads it over the
# months of the year as 1 - (1 - exp(a_x + b_x k))^(1/12) a month. Deaths per
# person-month are compared by sex, 5-year age group and calendar year.

lc_k0 <- 5
lc_drift <- -2

lc_ages <- function() seq(5, 120, by = 5)

lc_ax <- function(sex) {
  mid <- lc_ages() - 2.5
  log(pmin(0.9, (if (sex == 0) 1.4 else 1) * 3e-5 * exp(0.095 * mid)))
}

lc_bx <- function() {
  mid <- lc_ages() - 2.5
  pmax(0.004, 0.03 - 0.0003 * mid)
}

lc_section <- function(sex) {
  sx <- if (sex == 0) "M" else "F"
  up <- c(lc_ages(), 200)
  ax <- c(lc_ax(sex), log(0.9))
  bx <- c(lc_bx(), 0.004)
  c(sprintf("lc_init 1 %s", sx),
    sprintf("lc_ax 1 %s", sx), rate_lines(schedule(up, ax)),
    sprintf("lc_bx 1 %s", sx), rate_lines(schedule(up, bx)),
    sprintf("lc_k_val 1 %s %g", sx, lc_k0),
    sprintf("lc_k_mean 1 %s %g", sx, lc_drift),
    sprintf("lc_k_std_dev 1 %s 0", sx))
}

check_leecarter <- function(outdir, seed, n = 30000) {
  dir <- file.path(outdir, "leecarter")
  start <- 1200L
  years <- 10L
  end <- start + 12L * years - 1L
  set.seed(seed)
  sex <- rep(0:1, length.out = n)
  pop <- with_clock(persons(sex, start - sample(720:1080, n, replace = TRUE)), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "lc.opop"))
  sup <- c("segments 1", "input_file lc", sprintf("duration %d", 12L * years),
           lc_section(0), lc_section(1), "run")
  write_sup(dir, "lc", sup)
  rundir <- run_engine(dir, "lc", seed)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  p <- opop[opop$id %in% pop$id[pop$deathdate == 0], ]
  died <- p$deathdate > 0
  last <- ifelse(died, p$deathdate, end)
  lo <- seq(720, 1140, by = 60)
  hi <- lo + 60
  rows <- list()
  for (s in 0:1) {
    for (y in 0:(years - 1L)) {
      k <- lc_k0 + y * lc_drift
      m0 <- start + 12L * y
      m1 <- m0 + 11L
      ps <- p$sex == c("male", "female")[s + 1]
      a <- rep(max(start, m0), nrow(p)); b <- pmin(last, m1)
      ok <- ps & b >= a
      trials <- overlap_months(a[ok] - p$birthdate[ok], b[ok] - p$birthdate[ok], lo, hi)
      dd <- ps & died & p$deathdate >= m0 & p$deathdate <= m1
      ev <- events_in(p$deathdate[dd] - p$birthdate[dd], lo, hi)
      idx <- match(hi / 12, lc_ages())
      Q <- exp(lc_ax(s)[idx] + lc_bx()[idx] * k)
      rows[[length(rows) + 1L]] <- data.frame(
        sex = if (s == 0) "male" else "female", year = y, k = k, lo = lo, hi = hi,
        trials = trials, deaths = ev, expected = 1 - (1 - Q)^(1 / 12))
    }
  }
  d <- do.call(rbind, rows)
  d <- d[d$trials > 0, ]
  record("Lee-Carter: monthly death probability by sex, age and year",
         sprintf("%s, age %s, year %d (k=%g)", d$sex, interval_label(d$lo, d$hi),
                 d$year, d$k),
         d$expected, d$deaths / d$trials,
         sqrt(d$expected * (1 - d$expected) / d$trials), "per month")
  png(file.path(PLOT_DIR, "leecarter.png"), width = 900, height = 450)
  op <- par(mfrow = c(1, 2))
  for (sx in c("male", "female")) {
    ds <- d[d$sex == sx, ]
    ag <- sort(unique(ds$lo))
    plot(NA, xlim = c(0, years - 1), log = "y",
         ylim = range(c(ds$expected, ds$deaths[ds$deaths > 0] / ds$trials[ds$deaths > 0])),
         xlab = "year of the run (k falls by 2 a year)", ylab = "monthly death probability",
         main = sprintf("Lee-Carter, %s", sx))
    for (i in seq_along(ag)) {
      di <- ds[ds$lo == ag[i], ]
      lines(di$year, di$expected, col = i)
      points(di$year, di$deaths / di$trials, col = i, pch = 19, cex = 0.8)
    }
    legend("topright", c(sprintf("age %g-%g", ag / 12, ag / 12 + 5)),
           col = seq_along(ag), lwd = 1, bty = "n", cex = 0.8)
  }
  par(op)
  dev.off()
  invisible(NULL)
}
