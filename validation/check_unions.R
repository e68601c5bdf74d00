# Marriage, divorce and transit hazards where nothing but the given rate
# decides the event (mortality negligible, one kind of event per run).
#
# Marriage: single women search (marriage_queues 1) among a pool of single
#   men three times as large, with age-difference bounds of +-100 years; the
#   market never lacks a partner, so first marriages per single woman-month
#   must equal the monthly probabilities by age.
# Divorce: couples married in the month before the run; divorces per married
#   woman-month by union duration (the divorce clock).
# Transit: women move from group 1 to group 2 with age-specific monthly
#   probabilities; moves per woman-month spent in group 1.

union_lo <- function(upper_years) {
  u <- as.integer(upper_years * 12)
  list(lo = c(0L, u[-length(u)]), hi = u)
}

check_unions <- function(outdir, seed, n = 20000) {
  start <- 1200L
  dur <- 300L
  end <- start + dur - 1L
  plots <- list()

  # --- marriage -----------------------------------------------------------
  dir <- file.path(outdir, "marriage")
  age0 <- 180L
  women <- persons(rep(1L, n), start - age0)
  set.seed(seed)
  men <- persons(rep(0L, 3 * n), start - sample(180:540, 3 * n, replace = TRUE))
  pop <- with_clock(transform(rbind(women, men), id = seq_len(4 * n)), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "marr.opop"))
  up <- c(15, 20, 25, 30, 35, 40)
  mq <- c(0, 0.006, 0.012, 0.009, 0.005, 0.003)
  msched <- schedule(c(up, 200), c(mq, 0.001))
  sup <- c("segments 1", "input_file marr", "marriage_queues 1",
           "marriage_agedif_min -1200", "marriage_agedif_max 1200",
           sprintf("duration %d", dur), no_death(),
           section("marriage 1 F single", msched), "run")
  write_sup(dir, "marr", sup)
  rundir <- run_engine(dir, "marr", seed)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  omar <- bralvin::read_omar(out_file(rundir, "omar"))
  w <- opop[opop$id %in% women$id, ]
  first <- omar[omar$wife %in% w$id, ]
  first <- first[order(first$wife, first$start_date), ]
  first <- first[!duplicated(first$wife), ]
  mdate <- first$start_date[match(w$id, first$wife)]
  to <- ifelse(is.na(mdate), end, mdate)
  iv <- list(lo = c(180L, 240L, 300L, 360L, 420L), hi = c(240L, 300L, 360L, 420L, 480L))
  trials <- overlap_months(start - w$birthdate, to - w$birthdate, iv$lo, iv$hi)
  ev <- events_in(mdate[!is.na(mdate)] - w$birthdate[!is.na(mdate)], iv$lo, iv$hi)
  p <- mq[-1]
  compare_intervals("Marriage: first-marriage probability of single women by age",
                    interval_label(iv$lo, iv$hi), trials, ev, p)
  note("Marriage: first-marriage probability of single women by age",
       sprintf("%d of %d first unions are marriages (no cohabitation rates given); %d women still single at the end",
               sum(first$reason_end %in% c(16, 2, 3)), nrow(first), sum(is.na(mdate))))
  plots$marriage <- data.frame(x = (iv$lo + iv$hi) / 24, expected = p,
                               observed = ev / trials, keep = trials > 0)

  # --- divorce ------------------------------------------------------------
  dir <- file.path(outdir, "divorce")
  wives <- persons(rep(1L, n), start - 300L, mstatus = 4L)
  husbands <- persons(rep(0L, n), start - 336L, mstatus = 4L)
  pop <- rbind(wives, husbands)
  pop$id <- seq_len(2 * n)
  pop$last_marriage <- rep(seq_len(n), 2)
  pop <- with_clock(pop, start)
  unions <- data.frame(id = seq_len(n), wife = seq_len(n), husband = n + seq_len(n),
                       start_date = start - 1L)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "div.opop"))
  bralvin::write_omar(unions, file.path(dir, "div.omar"))
  dup <- c(1, 3, 6, 10, 200)
  dq <- c(0.002, 0.004, 0.006, 0.003, 0.0015)
  sup <- c("segments 1", "input_file div", sprintf("duration %d", dur),
           no_death(), section("divorce 1 F married", schedule(dup, dq)), "run")
  write_sup(dir, "div", sup)
  rundir <- run_engine(dir, "div", seed + 1L)
  omar <- bralvin::read_omar(out_file(rundir, "omar"))
  u <- omar[omar$id %in% unions$id, ]
  divorced <- u$reason_end == 2
  last <- ifelse(divorced, u$end_date, end)
  iv <- union_lo(dup)
  trials <- overlap_months(start - u$start_date, last - u$start_date, iv$lo, iv$hi)
  ev <- events_in((u$end_date - u$start_date)[divorced], iv$lo, iv$hi)
  compare_intervals("Divorce: divorce probability by union duration",
                    sprintf("duration %s", interval_label(iv$lo, iv$hi)),
                    trials, ev, dq)
  plots$divorce <- data.frame(x = (iv$lo + iv$hi) / 24, expected = dq,
                              observed = ev / trials, keep = trials > 0)

  # --- transit ------------------------------------------------------------
  dir <- file.path(outdir, "transit")
  pop <- with_clock(persons(rep(1L, n), start - 180L), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "trans.opop"))
  tup <- c(15, 20, 25, 30, 40, 200)
  tq <- c(0, 0.004, 0.008, 0.005, 0.002, 0.001)
  sup <- c("segments 1", "input_file trans", sprintf("duration %d", dur),
           no_death(), section("transit 1 F single 2", schedule(tup, tq)), "run")
  write_sup(dir, "trans", sup)
  rundir <- run_engine(dir, "trans", seed + 2L)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  otx <- bralvin::read_otx(out_file(rundir, "otx"))
  w <- opop[opop$sex == "female" & opop$id %in% pop$id, ]
  mv <- otx[otx$from_group == 1 & otx$to_group == 2 & otx$id %in% w$id, ]
  mv <- mv[order(mv$id, mv$month), ]
  mv <- mv[!duplicated(mv$id), ]
  tdate <- mv$month[match(w$id, mv$id)]
  to <- ifelse(is.na(tdate), end, tdate)
  iv <- list(lo = c(180L, 240L, 300L, 360L), hi = c(240L, 300L, 360L, 480L))
  trials <- overlap_months(start - w$birthdate, to - w$birthdate, iv$lo, iv$hi)
  ev <- events_in((tdate - w$birthdate)[!is.na(tdate)], iv$lo, iv$hi)
  compare_intervals("Transit: probability of moving from group 1 to 2 by age",
                    interval_label(iv$lo, iv$hi), trials, ev, tq[2:5])
  plots$transit <- data.frame(x = (iv$lo + iv$hi) / 24, expected = tq[2:5],
                              observed = ev / trials, keep = trials > 0)

  png(file.path(PLOT_DIR, "unions.png"), width = 1200, height = 400)
  op <- par(mfrow = c(1, 3))
  xl <- c(marriage = "age (years)", divorce = "union duration (years)",
          transit = "age (years)")
  for (nm in names(plots)) {
    d <- plots[[nm]][plots[[nm]]$keep, ]
    plot(d$x, d$expected, type = "b", lwd = 2, xlab = xl[[nm]],
         ylab = "monthly probability", main = nm,
         ylim = c(0, max(d$expected, d$observed) * 1.15))
    points(d$x, d$observed, col = "red", pch = 19)
    legend("topright", c("input", "simulated"), col = c("black", "red"),
           lwd = c(2, NA), pch = c(1, 19), bty = "n")
  }
  par(op)
  dev.off()
  invisible(NULL)
}
