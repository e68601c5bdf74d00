# Shared helpers of the validation suite: rate schedules, supervisory files,
# initial populations, running the engine, and the statistical comparison of
# observed counts with their expectation under the input rates.

MAXU <- 2400L

# ---------------------------------------------------------------------------
# Rate schedules
# ---------------------------------------------------------------------------

# A schedule is a data frame of rate lines: `upper` (upper age in months of
# the interval, exclusive) and `value` (monthly hazard for births, monthly
# probability for every other event).
schedule <- function(upper_years, value) {
  stopifnot(length(upper_years) == length(value), !is.unsorted(upper_years))
  data.frame(upper = as.integer(round(upper_years * 12)), value = value)
}

rate_lines <- function(s) {
  sprintf("%d %d %.12g", s$upper %/% 12L, s$upper %% 12L, s$value)
}

# Monthly values for ages 0..2399 as the engine builds them from the lines:
# an interval covers [previous upper, upper); a value of 0 becomes 1e-12; a
# schedule that stops short of 2400 months is completed the way the engine
# completes open chains: other events get a block of 1e-9 up to 2400 months;
# a death chain gets a block of probability 0.999999999, and its last given
# block has its upper age lowered by 10 months while its width is kept.
# Because the waiting-time walk advances by the width of every block after
# the one holding the starting age, a walk that starts before the last given
# block still spends the full width in it and reaches the near-certain block
# only at the last given upper age ("walk", the case of a cohort followed
# from birth); a walk that starts inside the last block meets the lowered
# upper age ("nominal").
monthly_values <- function(s, death = FALSE, completion = c("walk", "nominal")) {
  completion <- match.arg(completion)
  upper <- s$upper
  value <- ifelse(s$value == 0, 1e-12, s$value)
  if (max(upper) < MAXU) {
    if (death) {
      if (completion == "nominal") {
        upper[length(upper)] <- upper[length(upper)] - 10L
      }
      value <- c(value, 0.999999999)
    } else {
      value <- c(value, 1e-9)
    }
    upper <- c(upper, MAXU)
  }
  ages <- 0:(MAXU - 1L)
  value[findInterval(ages, upper) + 1L]
}

# ---------------------------------------------------------------------------
# Supervisory files, populations and runs
# ---------------------------------------------------------------------------

section <- function(header, s) c(header, rate_lines(s))

write_sup <- function(dir, name, lines) {
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  # the first line of a supervisory file is never interpreted
  writeLines(c(paste("* bralvin validation:", name), lines),
             file.path(dir, paste0(name, ".sup")))
  invisible(file.path(dir, paste0(name, ".sup")))
}

persons <- function(sex, birthdate, group = 1L, mstatus = 1L, fmult = 1) {
  n <- length(sex)
  data.frame(id = seq_len(n), sex = as.integer(sex), group = as.integer(group),
             next_event = 0L, birthdate = as.integer(birthdate), mother = 0L,
             father = 0L, elder_sib_mother = 0L, elder_sib_father = 0L,
             last_child = 0L, last_marriage = 0L,
             mstatus = as.integer(mstatus), deathdate = 0L,
             fmult = ifelse(sex == 1, fmult, 0))
}

# Runs one simulation in `dir` and returns the output directory. Earlier
# outputs of the same name are removed so that a stale run is never read.
run_engine <- function(dir, name, seed) {
  old <- Sys.glob(file.path(dir, sprintf("sim_results_%s_*", name)))
  unlink(old, recursive = TRUE)
  t0 <- proc.time()[["elapsed"]]
  run <- bralvin::tamrel(paste0(name, ".sup"), seed = seed, workdir = dir,
                         progress = FALSE)
  secs <- proc.time()[["elapsed"]] - t0
  message(sprintf("  run %s (seed %d) took %.1f s", name, seed, secs))
  run$dir
}

out_file <- function(rundir, ext) {
  f <- file.path(rundir, paste0("result.", ext))
  if (!file.exists(f)) stop("missing output file ", f)
  f
}

# ---------------------------------------------------------------------------
# Statistics
# ---------------------------------------------------------------------------

# Critical value for a family of m comparisons: each comparison of a family
# is allowed |z| <= crit so that the whole family has a false-alarm rate of
# `alpha` under the null (Bonferroni). For a single comparison with
# alpha = 0.0027 this is the familiar 3 standard errors.
FAMILY_ALPHA <- 0.0027
z_crit <- function(m, alpha = FAMILY_ALPHA) qnorm(1 - alpha / (2 * m))

# Results accumulate in a global table: one row per compared quantity, with
# the check (family) it belongs to.
.results <- new.env()
.results$rows <- list()
.results$notes <- list()

# An informational family (`info = TRUE`) is computed and reported the same
# way but does not decide the outcome of the run: it shows figures that
# explain a check, such as the same quantity under another definition.
record <- function(check, item, expected, observed, se, unit = "",
                   crit = NULL, info = FALSE) {
  m <- length(expected)
  if (is.null(crit)) crit <- z_crit(m)
  tol <- crit * se
  pass <- abs(observed - expected) <= tol
  pass[is.na(pass)] <- FALSE
  df <- data.frame(check = check, item = item, expected = expected,
                   observed = observed, se = se, tolerance = tol,
                   z = (observed - expected) / se, pass = pass, unit = unit,
                   info = info, stringsAsFactors = FALSE)
  .results$rows[[length(.results$rows) + 1L]] <- df
  verdict <- if (info) "INFO" else if (all(pass)) "PASS" else "FAIL"
  message(sprintf("  %-55s %s (%d of %d within %.2f SE)", check, verdict,
                  sum(pass), m, crit))
  invisible(df)
}

note <- function(check, text) {
  .results$notes[[check]] <- c(.results$notes[[check]], text)
}

# A remark about the whole run (such as a reference tool that is missing),
# shown near the top of the report.
.results$general <- character()
general_note <- function(text) {
  message("  NOTE: ", text)
  .results$general <- c(.results$general, text)
}

all_results <- function() do.call(rbind, .results$rows)

# Counts of Bernoulli trials per cell: expected successes and variance.
bernoulli_cells <- function(cell, p, success, ncell = NULL) {
  e <- tapply(p, cell, sum)
  v <- tapply(p * (1 - p), cell, sum)
  o <- tapply(success, cell, sum)
  n <- tapply(p, cell, length)
  data.frame(cell = names(e), trials = as.numeric(n), expected = as.numeric(e),
             var = as.numeric(v), observed = as.numeric(o))
}

# Expands spells [from, to] (inclusive, months) into one row per month.
expand_spells <- function(id, from, to, ...) {
  len <- pmax(0L, to - from + 1L)
  idx <- rep(seq_along(id), len)
  start <- rep(from, len)
  off <- sequence(len) - 1L
  extra <- lapply(list(...), function(x) rep(x, len))
  c(list(row = idx, month = start + off), extra)
}

# A dead person whose death month fixes the first simulated month at `start`
# (the run begins in the month after the latest event of the initial files).
with_clock <- function(pop, start) {
  clock <- persons(0L, start - 13L)
  clock$deathdate <- start - 1L
  clock$id <- max(pop$id) + 1L
  rbind(pop, clock)
}

# Months of each age interval [lo, hi) covered by the inclusive spells
# [from, to] of age in months.
overlap_months <- function(from, to, lo, hi) {
  vapply(seq_along(lo), function(k) {
    sum(pmax(0, pmin(to, hi[k] - 1) - pmax(from, lo[k]) + 1))
  }, numeric(1))
}

# Events per age interval: the ages (months) at which events happened.
events_in <- function(age, lo, hi) {
  vapply(seq_along(lo), function(k) sum(age >= lo[k] & age < hi[k]), numeric(1))
}

# Compares occurrences with trials per interval under constant monthly
# probabilities `p` per interval (Bernoulli trials).
compare_intervals <- function(check, label, trials, events, p, unit = "per month") {
  keep <- trials > 0
  expected <- p[keep]
  observed <- events[keep] / trials[keep]
  se <- sqrt(p[keep] * (1 - p[keep]) / trials[keep])
  record(check, label[keep], expected, observed, se, unit)
}

interval_label <- function(lo, hi) {
  ifelse(hi >= MAXU, sprintf("%g+", lo / 12), sprintf("%g-%g", lo / 12, hi / 12))
}

# Death probabilities of 1e-12 a month at every age, for both sexes.
no_death <- function() {
  c(section("death 1 M single", schedule(200, 0)),
    section("death 1 F single", schedule(200, 0)))
}
