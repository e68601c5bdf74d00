# Fertility: simulated births against the input birth hazards.
#
# 1. bint 0 (the birth-interval adjustment is neutral) with rates that differ
#    by parity: for each parity and 5-year age group, the births of women at
#    that parity over the woman-months spent at that parity. A woman who
#    enters a parity in a month is drawn again from that month, so the month
#    of entry is a trial of the new parity too. Each trial succeeds with the
#    monthly probability 1 - exp(-h). The cohort's mean number of children by
#    age 50 is compared with the exact monthly parity-progression model.
# 2. bint 9 (default) with one parity-independent schedule: the adjustment
#    divides the hazard of unblocked women by the unblocked share, so the
#    realised population rate (births over all woman-months, blocked women
#    included) must equal the input, and the cohort TFR the sum of the
#    monthly probabilities.
#
# Mortality is negligible (probability 1e-12 a month), so every woman is
# followed from 12 to 52 years; individual fertility multipliers are off
# (hetfert 0) because heterogeneity changes population rates by design.

fert_lo <- seq(180, 540, by = 60)
fert_hi <- fert_lo + 60

fert_schedule <- function(annual) {
  schedule(c(15, seq(20, 50, by = 5), 200), c(0, annual / 12, 0))
}

parity_annual <- list(
  c(0.05, 0.15, 0.18, 0.12, 0.06, 0.02, 0.005),
  c(0.08, 0.20, 0.20, 0.15, 0.08, 0.03, 0.005),
  c(0.03, 0.08, 0.08, 0.06, 0.04, 0.015, 0.003),
  c(0.02, 0.05, 0.05, 0.04, 0.03, 0.01, 0.002)
)
common_annual <- c(0.06, 0.15, 0.17, 0.12, 0.06, 0.02, 0.004)

# Births of the given mothers, ordered, with the mother's parity at each.
births_by_mother <- function(opop, mothers) {
  kids <- opop[opop$mother %in% mothers, c("mother", "birthdate")]
  kids <- kids[order(kids$mother, kids$birthdate), ]
  kids$parity <- sequence(rle(kids$mother)$lengths) - 1L
  kids
}

# Expected children by age 50 in months for a woman aged `from` months at
# parity 0, under monthly probabilities phi[[parity + 1]] (last one repeats),
# with repeated births within a month (bint 0).
expected_children <- function(phi_list, from, to = 599L, kmax = 40L) {
  dist <- c(1, rep(0, kmax))
  phi_of <- function(a) {
    vapply(0:kmax, function(p) phi_list[[min(p + 1L, length(phi_list))]][a + 1L],
           numeric(1))
  }
  for (a in from:to) {
    ph <- phi_of(a)
    carry <- dist
    stay <- numeric(kmax + 1L)
    for (step in 1:8) {
      stay <- stay + carry * (1 - ph)
      carry <- c(0, (carry * ph)[-(kmax + 1L)])
    }
    dist <- stay + carry
  }
  sum(dist * (0:kmax))
}

check_fertility <- function(outdir, seed, n_women = 20000) {
  start <- 1200L
  dur <- 480L
  end <- start + dur - 1L
  plots <- list()

  # --- 1. bint 0, parity-specific rates --------------------------------
  dir <- file.path(outdir, "fert_parity")
  pop <- with_clock(persons(rep(1L, n_women), start - 144L, group = 2L), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "fertp.opop"))
  births <- unlist(lapply(0:9, function(p) {
    section(sprintf("birth 2 F single %d", p),
            fert_schedule(parity_annual[[min(p + 1L, 4L)]]))
  }))
  sup <- c("segments 1", "input_file fertp", "bint 0", "hetfert 0",
           "child_inherits_group 1", sprintf("duration %d", dur), no_death(),
           births, "run")
  write_sup(dir, "fertp", sup)
  rundir <- run_engine(dir, "fertp", seed)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  women <- opop[opop$id %in% pop$id[pop$sex == 1 & pop$deathdate == 0], ]
  bd <- setNames(women$birthdate, women$id)
  kids <- births_by_mother(opop, women$id)
  kids$age <- kids$birthdate - bd[as.character(kids$mother)]
  # parity spells: parity p from the birth of child p (start for p = 0) to
  # the birth of child p + 1, both months included
  spells <- do.call(rbind, lapply(split(kids, kids$mother), function(k) {
    data.frame(id = k$mother[1], parity = 0:nrow(k),
               from = c(start, k$birthdate), to = c(k$birthdate, end))
  }))
  nokids <- setdiff(women$id, kids$mother)
  spells <- rbind(spells, data.frame(id = nokids, parity = 0L, from = start,
                                     to = end))
  spells$from_age <- spells$from - bd[as.character(spells$id)]
  spells$to_age <- spells$to - bd[as.character(spells$id)]
  items <- c(); expd <- c(); obs <- c(); se <- c()
  for (p in 0:3) {
    sp <- if (p < 3) spells[spells$parity == p, ] else spells[spells$parity >= 3, ]
    kp <- if (p < 3) kids[kids$parity == p, ] else kids[kids$parity >= 3, ]
    trials <- overlap_months(sp$from_age, sp$to_age, fert_lo, fert_hi)
    ev <- events_in(kp$age, fert_lo, fert_hi)
    phi <- 1 - exp(-parity_annual[[p + 1L]] / 12)
    keep <- trials > 0
    lab <- sprintf("parity %s, age %s", if (p < 3) p else "3+",
                   interval_label(fert_lo, fert_hi))
    items <- c(items, lab[keep]); expd <- c(expd, phi[keep])
    obs <- c(obs, (ev / trials)[keep])
    se <- c(se, sqrt(phi * (1 - phi) / trials)[keep])
    plots[[length(plots) + 1L]] <- data.frame(
      panel = "bint 0, by parity", series = sprintf("parity %s", if (p < 3) p else "3+"),
      age = (fert_lo + fert_hi) / 24, expected = 12 * phi, observed = 12 * ev / trials)
  }
  record("Fertility: monthly birth probability by parity and age, bint 0",
         items, expd, obs, se, "per month")
  phi_list <- lapply(parity_annual, function(a) {
    1 - exp(-monthly_values(fert_schedule(a)))
  })
  children <- vapply(split(kids$age < 600, factor(kids$mother, levels = women$id)),
                     sum, numeric(1))
  tfr_exp <- expected_children(phi_list, from = 144L)
  record("Fertility: completed fertility by age 50, bint 0",
         sprintf("mean children per woman (n=%d)", length(children)),
         tfr_exp, mean(children), sd(children) / sqrt(length(children)),
         "children")

  # --- 2. bint 9, parity-independent rates -----------------------------
  dir <- file.path(outdir, "fert_bint")
  pop <- with_clock(persons(rep(1L, 3 * n_women), start - 144L), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "fertb.opop"))
  sup <- c("segments 1", "input_file fertb", "bint 9", "hetfert 0",
           sprintf("duration %d", dur), no_death(),
           section("birth 1 F single 0", fert_schedule(common_annual)), "run")
  write_sup(dir, "fertb", sup)
  rundir <- run_engine(dir, "fertb", seed + 1L)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  women <- opop[opop$sex == 1 & opop$deathdate == 0, ]
  kids <- opop[opop$mother != 0, ]
  kids$age <- kids$birthdate - women$birthdate[match(kids$mother, women$id)]
  from_age <- pmax(start, women$birthdate) - women$birthdate
  trials <- overlap_months(from_age, end - women$birthdate, fert_lo, fert_hi)
  ev <- events_in(kids$age, fert_lo, fert_hi)
  phi <- 1 - exp(-common_annual / 12)
  compare_intervals("Fertility: population birth rate by age, bint 9 (adjusted)",
                    interval_label(fert_lo, fert_hi), trials, ev, phi)
  note("Fertility: all births at ages 15-50 over expected, bint 9 (adjusted)",
       paste("A woman whose last child was born in month b may give birth again from",
             "month b + bint, so at age s she is blocked only by births in the bint - 1",
             "months s - bint + 1 .. s - 1. The unblocked share of the adjustment sums",
             "the birth probabilities of the bint months s - bint .. s - 1, one month",
             "too many, so it divides by too small a share and the realised rate exceeds",
             "the input by a factor of about (1 - (bint - 1) phi) / (1 - bint phi), about",
             "1 + phi: 1.0-1.6% at the peak ages here, as observed."))
  record("Fertility: all births at ages 15-50 over expected, bint 9 (adjusted)",
         sprintf("births / expected births (%d woman-months)", sum(trials)),
         1, sum(ev) / sum(trials * phi),
         sqrt(sum(trials * phi * (1 - phi))) / sum(trials * phi), "ratio")
  plots[[length(plots) + 1L]] <- data.frame(
    panel = "bint 9, adjusted, all parities", series = "all parities",
    age = (fert_lo + fert_hi) / 24, expected = 12 * phi, observed = 12 * ev / trials)
  first <- pop$id[pop$sex == 1 & pop$deathdate == 0]
  ck <- kids[kids$mother %in% first, ]
  children <- vapply(split(ck$age < 600, factor(ck$mother, levels = first)),
                     sum, numeric(1))
  tfr_exp <- sum(1 - exp(-monthly_values(fert_schedule(common_annual))[145:600]))
  record("Fertility: total fertility rate, bint 9 (adjusted)",
         sprintf("TFR of the initial cohort (n=%d)", length(children)),
         tfr_exp, mean(children), sd(children) / sqrt(length(children)),
         "children")

  pd <- do.call(rbind, plots)
  png(file.path(PLOT_DIR, "fertility.png"), width = 900, height = 450)
  op <- par(mfrow = c(1, 2))
  for (pan in unique(pd$panel)) {
    d <- pd[pd$panel == pan, ]
    ser <- unique(d$series)
    plot(NA, xlim = c(15, 50), ylim = c(0, max(d$expected, d$observed) * 1.1),
         xlab = "age (years)", ylab = "births per woman-year", main = pan)
    for (i in seq_along(ser)) {
      di <- d[d$series == ser[i], ]
      lines(di$age, di$expected, col = i, lwd = 2)
      points(di$age, di$observed, col = i, pch = 19)
    }
    legend("topright", c(ser, "lines: input; points: simulated"),
           col = c(seq_along(ser), NA), lwd = c(rep(2, length(ser)), NA),
           bty = "n")
  }
  par(op)
  dev.off()
  invisible(NULL)
}
