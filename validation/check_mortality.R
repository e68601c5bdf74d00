# Mortality: a birth cohort followed to extinction, compared with the exact
# life table of the monthly death probabilities given to the engine.
#
# Design: N mothers aged 25 give births at a high hazard during one year
# (bint 0) in a group of their own, which makes a cohort of newborns who start at age 0. The run lasts
# until every newborn has died (the death schedule stops at 100 years, so the
# engine's completion makes ages 99y2m to 99y11m almost surely fatal). The age
# at death in months of each newborn is the month of age in which it died,
# whose exact distribution is P(A = a) = S(a) q(a).

mortality_schedule <- function(sex) {
  upper <- c(1, seq(5, 100, by = 5))
  mid <- c(0.5, (c(0, upper[-length(upper)])[-1] + upper[-1]) / 2)
  B <- if (sex == 0) 4.5e-5 else 2.5e-5
  annual <- 1 - exp(-(4e-4 + B * exp(0.095 * mid)))
  annual[1] <- if (sex == 0) 0.006 else 0.005
  schedule(upper, 1 - (1 - annual)^(1 / 12))
}

life_table <- function(q) {
  S <- cumprod(c(1, 1 - q))[seq_along(q)]
  d <- S * q
  a <- seq_along(q) - 1
  list(S = S, d = d, a = a,
       ea = function(x) {
         k <- a >= x
         sum((a[k] - x) * d[k]) / sum(d[k])
       },
       va = function(x) {
         k <- a >= x
         m <- sum((a[k] - x) * d[k]) / sum(d[k])
         sum((a[k] - x - m)^2 * d[k]) / sum(d[k])
       })
}

check_mortality <- function(outdir, seed, n_mothers = 20000) {
  dir <- file.path(outdir, "mortality")
  start <- 1200L
  # The mothers are in group 2, the only group with birth rates; their
  # children join group 1 and never reproduce.
  pop <- persons(rep(1L, n_mothers), start - 300L, group = 2L)
  pop <- with_clock(pop, start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "mort.opop"))
  birth <- schedule(c(25, 26, 200), c(0, 0.2, 0))
  sup <- c("segments 1", "input_file mort", "bint 0", "hetfert 0",
           "duration 1212",
           section("death 1 M single", mortality_schedule(0)),
           section("death 1 F single", mortality_schedule(1)),
           "child_inherits_group 1",
           unlist(lapply(0:9, function(p)
             section(sprintf("birth 2 F single %d", p), birth))),
           "run")
  write_sup(dir, "mort", sup)
  rundir <- run_engine(dir, "mort", seed)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  kids <- opop[opop$mother != 0, ]
  check <- "Mortality: life expectancy (birth cohort)"
  rows <- list()
  plots <- list()
  for (sex in 0:1) {
    k <- kids[kids$sex == c("male", "female")[sex + 1], ]
    sx <- if (sex == 0) "male" else "female"
    q <- monthly_values(mortality_schedule(sex), death = TRUE)
    lt <- life_table(q)
    if (any(k$deathdate == 0)) {
      note(check, sprintf("%d %s newborns still alive at the end of the run",
                          sum(k$deathdate == 0), sx))
    }
    A <- k$deathdate - k$birthdate
    n <- length(A)
    # e0 and e65 in years; the month of death counts half a month lived.
    e0 <- (lt$ea(0) + 0.5) / 12
    e0_sim <- (mean(A) + 0.5) / 12
    se0 <- sqrt(lt$va(0) / n) / 12
    old <- A[A >= 780]
    e65 <- (lt$ea(780) + 0.5) / 12
    e65_sim <- (mean(old - 780) + 0.5) / 12
    se65 <- sqrt(lt$va(780) / length(old)) / 12
    rows[[sx]] <- data.frame(item = c(sprintf("e0 %s (n=%d)", sx, n),
                                      sprintf("e65 %s (n=%d)", sx, length(old))),
                             expected = c(e0, e65), observed = c(e0_sim, e65_sim),
                             se = c(se0, se65))
    # 5-year death probabilities: deaths in [x, x+5) over survivors at x.
    lo <- c(0, 12, seq(60, 1140, by = 60))
    hi <- c(12, 60, seq(120, 1200, by = 60))
    at_risk <- vapply(lo, function(x) sum(A >= x), numeric(1))
    died <- events_in(A, lo, hi)
    nqx <- 1 - lt$S[hi + 1] / lt$S[lo + 1]
    keep <- at_risk > 0 & nqx < 1
    plots[[sx]] <- data.frame(sex = sx, lo = lo, hi = hi, expected = nqx,
                              observed = died / pmax(at_risk, 1), n = at_risk)
    record(sprintf("Mortality: nqx by age, %s", sx),
           interval_label(lo, hi)[keep], nqx[keep], (died / at_risk)[keep],
           sqrt(nqx * (1 - nqx) / at_risk)[keep], "probability")
    # Completion of the death chain. Walked from birth, the near-certain
    # block begins at the last given upper age (1200 months): ages 1190-1199
    # keep the last given probability and everyone left dies at 1200 months.
    # Read as a block starting 10 months earlier, nobody would reach 1200.
    qn <- monthly_values(mortality_schedule(sex), death = TRUE,
                         completion = "nominal")
    ltn <- life_table(qn)
    p90 <- lt$S[1191] - lt$S[1201]
    p00 <- lt$S[1201]
    record(sprintf("Mortality: death chain completion, %s", sx),
           c("share dying at 1190-1199 months", "share dying at 1200 months",
             "share dying after 1200 months"),
           c(p90, p00, 0),
           c(mean(A >= 1190 & A < 1200), mean(A == 1200), mean(A > 1200)),
           c(sqrt(p90 * (1 - p90) / n), sqrt(p00 * (1 - p00) / n), 1 / n),
           "share")
    note("Mortality: death chain completion",
         sprintf(paste("%s: read as a near-certain block from 1190 months, the",
                       "schedule would put %.4f of the cohort's deaths at",
                       "1190-1199 months and none at 1200; the run has %.4f",
                       "and %.4f."),
                 sx, ltn$S[1191], mean(A >= 1190 & A < 1200), mean(A == 1200)))
  }
  r <- do.call(rbind, rows)
  record(check, r$item, r$expected, r$observed, r$se, "years")
  pd <- do.call(rbind, plots)
  png(file.path(PLOT_DIR, "mortality.png"), width = 900, height = 450)
  op <- par(mfrow = c(1, 2))
  for (sx in c("male", "female")) {
    d <- pd[pd$sex == sx & pd$expected < 1 & pd$n > 0, ]
    x <- (d$lo + d$hi) / 24
    plot(x, d$expected, log = "y", type = "s", xlab = "age (years)",
         ylab = "probability of dying in the age interval",
         main = sprintf("Death probabilities, %s", sx),
         ylim = range(c(d$expected, d$observed[d$observed > 0])))
    points(x, d$observed, pch = 19, col = "red", cex = 0.8)
    legend("topleft", c("input life table", "simulated"), lty = c(1, NA),
           pch = c(NA, 19), col = c("black", "red"), bty = "n")
  }
  par(op)
  dev.off()
  invisible(NULL)
}
