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
#    included) should equal the input, and the cohort TFR the sum of the
#    monthly probabilities. The woman-months are counted from parity spells
#    in which the month of a birth belongs to the new parity (the reading
#    under which a birth blocks bint months at the new parity: the birth
#    month and the bint - 1 after it); every woman-month is counted once
#    whichever parity it goes to, so the other reading (the birth month at
#    the old parity) gives the same population figures, and is reported
#    as information together with the rates by parity under both readings
#    and a monthly model of the engine's blocking rule.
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

# Parity spells of the women `id` (sorted) observed from month `from` (one
# value per woman) to month `end`, given their births `kids` (from
# births_by_mother, sorted by mother and date). Parity p runs from the birth
# of child p (`from` for p = 0) to the birth of child p + 1. With
# convention "new" the month of a birth belongs to the new parity: spells
# [b_p, b_{p+1} - 1]; with "old" it belongs to the parity before the birth:
# [b_p + 1, b_{p+1}]. Either way every month of [from, end] is in exactly one
# spell.
parity_spells <- function(id, from, end, kids, convention = c("new", "old")) {
  convention <- match.arg(convention)
  stopifnot(!is.unsorted(id), !is.unsorted(kids$mother), all(kids$mother %in% id))
  nk <- as.integer(table(factor(kids$mother, levels = id)))
  sid <- rep(id, nk + 1L)
  parity <- sequence(nk + 1L) - 1L
  last <- c(sid[-1] != sid[-length(sid)], TRUE)
  first <- parity == 0L
  shift <- if (convention == "new") 0L else 1L
  start <- numeric(length(sid))
  stop_ <- numeric(length(sid))
  start[first] <- from
  start[!first] <- kids$birthdate + shift
  stop_[last] <- end
  stop_[!last] <- kids$birthdate - 1L + shift
  data.frame(id = sid, parity = parity, from = start, to = stop_)
}

# Expected births by month of age (ages 0..MAXU - 1) of women followed from
# age `from` months at parity 0 to age `to`, under the engine's bint
# adjustment of the hazards `h`: the hazard at age s is divided by
# A(s) = 1 - sum of 1 - exp(-h(l)) over l = s - bint .. s - 1, and a woman
# whose child is born in month b is blocked for the `blocked` months
# b + 1 .. b + blocked and free again from b + blocked + 1.
bint_model_births <- function(h, window, blocked, from, to) {
  phi <- 1 - exp(-h)
  A <- vapply(0:(MAXU - 1L), function(a) {
    lo <- max(0L, a - window)
    if (a == 0L || window <= 0L || lo >= a) 1 else 1 - sum(phi[(lo:(a - 1L)) + 1L])
  }, numeric(1))
  phi_adj <- 1 - exp(-h / A)
  births <- numeric(MAXU)
  free <- 1
  for (a in from:to) {
    births[a + 1L] <- free * phi_adj[a + 1L]
    back <- a - blocked
    free <- free - births[a + 1L] + if (back >= from) births[back + 1L] else 0
  }
  births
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
  bint <- 9L
  pop <- with_clock(persons(rep(1L, 3 * n_women), start - 144L), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "fertb.opop"))
  sup <- c("segments 1", "input_file fertb", sprintf("bint %d", bint), "hetfert 0",
           sprintf("duration %d", dur), no_death(),
           section("birth 1 F single 0", fert_schedule(common_annual)), "run")
  write_sup(dir, "fertb", sup)
  rundir <- run_engine(dir, "fertb", seed + 1L)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  # every living woman: the initial cohort and the daughters born in the run
  women <- opop[opop$sex == "female" & opop$deathdate == 0, ]
  women <- women[order(women$id), ]
  kids <- births_by_mother(opop, women$id)
  kids$age <- kids$birthdate - women$birthdate[match(kids$mother, women$id)]
  kids$pclass <- pmin(kids$parity, 3L)
  phi <- 1 - exp(-common_annual / 12)
  obs_from <- pmax(start, women$birthdate)
  exposure <- function(convention) {
    sp <- parity_spells(women$id, obs_from, end, kids, convention)
    bd <- women$birthdate[match(sp$id, women$id)]
    t(vapply(0:3, function(pc) {
      k <- pmin(sp$parity, 3L) == pc
      overlap_months(sp$from[k] - bd[k], sp$to[k] - bd[k], fert_lo, fert_hi)
    }, numeric(length(fert_lo))))
  }
  tr_new <- exposure("new")
  tr_old <- exposure("old")
  # both readings must cover every woman-month once
  all_months <- overlap_months(obs_from - women$birthdate, end - women$birthdate,
                               fert_lo, fert_hi)
  if (any(colSums(tr_new) != all_months) || any(colSums(tr_old) != all_months)) {
    stop("parity spells do not cover every woman-month exactly once")
  }
  ev_p <- t(vapply(0:3, function(pc) events_in(kids$age[kids$pclass == pc], fert_lo, fert_hi),
                   numeric(length(fert_lo))))
  trials <- colSums(tr_new)
  ev <- colSums(ev_p)
  compare_intervals("Fertility: population birth rate by age, bint 9 (adjusted)",
                    interval_label(fert_lo, fert_hi), trials, ev, phi)
  ratio_row <- function(births, tr) {
    e <- sum(tr * phi)
    c(observed = births / e, se = sqrt(sum(tr * phi * (1 - phi))) / e)
  }
  pop_ratio <- ratio_row(sum(ev), trials)
  note("Fertility: all births at ages 15-50 over expected, bint 9 (adjusted)",
       paste("Woman-months counted from parity spells with the month of a birth at the",
             "new parity; with the birth month at the old parity the figure is identical,",
             "since either way each woman-month is counted once (informational rows",
             "below). A woman whose child is born in month b may give birth again from",
             "month b + bint, so she is blocked for the bint - 1 months b + 1 .. b + bint - 1;",
             "the unblocked share of the adjustment sums the birth probabilities of those",
             "bint - 1 months before each age. (An earlier engine summed bint months, one",
             "too many, and overshot the input by about one month's birth probability:",
             "1.0102 of expected, z = 5.3.) The TFR is also compared with a monthly model",
             "of the engine's rule in the informational rows below."))
  record("Fertility: all births at ages 15-50 over expected, bint 9 (adjusted)",
         sprintf("births / expected births (%d woman-months)", sum(trials)),
         1, pop_ratio[["observed"]], pop_ratio[["se"]], "ratio")

  # informational: the same ratio by parity under both readings
  plabel <- c("parity 0", "parity 1", "parity 2", "parity 3+")
  by_parity <- function(tr) {
    rows <- rbind(t(vapply(1:4, function(k) ratio_row(sum(ev_p[k, ]), tr[k, ]), numeric(2))),
                  ratio_row(sum(ev_p), colSums(tr)))
    data.frame(item = c(plabel, "all parities"), rows)
  }
  for (conv in c("new", "old")) {
    d <- by_parity(if (conv == "new") tr_new else tr_old)
    ch <- sprintf("Fertility: births over expected by parity, bint 9, birth month at the %s parity (informational)",
                  conv)
    record(ch, sprintf("%s (%d woman-months)", d$item,
                       c(rowSums(if (conv == "new") tr_new else tr_old), sum(trials))),
           rep(1, nrow(d)), d$observed, d$se, "ratio", info = TRUE)
  }
  note("Fertility: births over expected by parity, bint 9, birth month at the new parity",
       paste("The birth month counted at the new parity. Moving the birth month from the",
             "old to the new parity moves one woman-month per birth between parities,",
             "which changes a parity's figure by about one month's birth probability",
             "(about 1%) but leaves the total unchanged. With a single parity-independent",
             "schedule the engine adjusts parity 0 against itself and gives every parity",
             "the same adjusted hazard, so the adjustment aims at the rate over all women,",
             "not at each parity: women at parity 0 are never blocked and exceed the input",
             "(by up to 1 / (1 - (bint - 1) phi), about 10% at the peak ages), women at",
             "higher parities include the recently blocked and fall below it. Under",
             "neither reading do the rates by parity reproduce the input."))
  note("Fertility: births over expected by parity, bint 9, birth month at the old parity",
       paste("The birth month counted at the old parity (status at the start of the",
             "month): a birth then blocks bint - 1 months of the new parity."))

  first <- pop$id[pop$sex == 1 & pop$deathdate == 0]
  ck <- kids[kids$mother %in% first, ]
  children <- vapply(split(ck$age < 600, factor(ck$mother, levels = first)),
                     sum, numeric(1))
  h <- monthly_values(fert_schedule(common_annual))
  tfr_exp <- sum(1 - exp(-h[145:600]))
  tfr_se <- sd(children) / sqrt(length(children))
  record("Fertility: total fertility rate, bint 9 (adjusted)",
         sprintf("TFR of the initial cohort (n=%d)", length(children)),
         tfr_exp, mean(children), tfr_se, "children")
  # informational: the cohort's TFR under a monthly model of the engine's
  # blocking (free again from b + bint) with the engine's adjustment window
  model_tfr <- sum(bint_model_births(h, bint - 1L, bint - 1L, from = 144L, to = 599L))
  record("Fertility: TFR of the initial cohort against a monthly model of the blocking, bint 9 (informational)",
         sprintf("model, %d blocked months after the birth month (the engine's rule)", bint - 1L),
         model_tfr, mean(children), tfr_se, "children", info = TRUE)
  note("Fertility: TFR of the initial cohort against a monthly model of the blocking",
       paste("Expected children per woman of the initial cohort from a monthly model with",
             sprintf("the engine's adjusted hazard and %d blocked months after each birth",
                     bint - 1L),
             sprintf("month: %.4f against %.4f simulated (z = %.2f) and the input TFR %.4f.",
                     model_tfr, mean(children), (mean(children) - model_tfr) / tfr_se,
                     tfr_exp)))

  plots[[length(plots) + 1L]] <- data.frame(
    panel = "bint 9, adjusted, all parities", series = "all parities",
    age = (fert_lo + fert_hi) / 24, expected = 12 * phi, observed = 12 * ev / trials)
  for (k in 1:4) {
    plots[[length(plots) + 1L]] <- data.frame(
      panel = "bint 9, adjusted, by parity (birth month at the new parity)",
      series = plabel[k], age = (fert_lo + fert_hi) / 24, expected = 12 * phi,
      observed = 12 * ev_p[k, ] / tr_new[k, ])
  }

  pd <- do.call(rbind, plots)
  png(file.path(PLOT_DIR, "fertility.png"), width = 1350, height = 450)
  op <- par(mfrow = c(1, 3))
  for (pan in unique(pd$panel)) {
    d <- pd[pd$panel == pan, ]
    ser <- unique(d$series)
    plot(NA, xlim = c(15, 50), ylim = c(0, max(d$expected, d$observed, na.rm = TRUE) * 1.1),
         xlab = "age (years)", ylab = "births per woman-year", main = pan)
    # one input line when every series has the same input
    common <- all(tapply(d$expected, d$age, function(x) diff(range(x)) == 0))
    if (common) lines(d$age[d$series == ser[1]], d$expected[d$series == ser[1]],
                      col = "grey40", lwd = 2)
    for (i in seq_along(ser)) {
      di <- d[d$series == ser[i], ]
      if (!common) lines(di$age, di$expected, col = i, lwd = 2)
      points(di$age, di$observed, col = i, pch = 19)
    }
    legend("topright", c(ser, if (common && length(ser) > 1) "grey line: input (every series)"
                              else "lines: input; points: simulated"),
           col = c(seq_along(ser), if (common && length(ser) > 1) "grey40" else NA),
           lwd = c(rep(2, length(ser)), if (common && length(ser) > 1) 2 else NA),
           bty = "n")
  }
  par(op)
  dev.off()
  invisible(NULL)
}
