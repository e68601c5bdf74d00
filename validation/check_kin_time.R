# Living kin and kin deaths by type and focal age under the Swedish rates of
# 1900 to 2018, each year its own, against an exact monthly time-variant
# kinship model of the same rates and, for information, against DemoKin
# 1.0.3's time-variant one-sex model.
#
# Design: as the stable check (validation/check_kin_types.R), but with one
# segment per calendar year: one group, births without fathers, the women's
# death probabilities of the year for both sexes, the year's fertility for
# every woman whatever her parity, bint 0, hetfert 0. A burn-in of
# KIN_TIME_BURN_IN years under the rates of 1900 comes first, from a start
# population in the stable age distribution of those rates, sized so that
# the expected population of 1900 is KIN_TIME_SIZE_1900. The focal persons
# are the living of both sexes aged 0, 10, ..., 90 at the start of 1950 and
# of 2018 (women only for daughters and their descendants, since men have
# no recorded children); their female kin through the female line
# (kin_summary(kin_sex = "female")) are DemoKin's one-sex kin. Compared:
# the mean number of living kin at the start of the year and of kin who die
# in the year (count_dead), from the persons table.
#
# The model. Months t; a person born in month c is aged a = t - c at the end
# of month t, having survived the death probabilities q(c + k + 1, k) of
# ages k = 0 .. a - 1 (the age-k trial falls in month c + k + 1, under the
# rates of that month's year): L(c, a) is that survival. A woman aged a at
# the end of month t has f(t, a) = (exp(h) - 1) pf daughters in the month
# (bint 0: births of a month are geometric). The expected female
# population N(t, a) is projected month by month from the expected start
# population, and the age of the mother of a person born in month b follows
# pi_b(a) ~ N(b, a) f(b, a). With K(t) the chance that a kin born in month t
# is counted (living at the end of month T: L(t, T - t); dying from T + 1 to
# T + 12: L(t, T - t) - L(t, T + 12 - t), or 1 - L(t, T + 12 - t) when born
# after T), for a focal person born in month b:
#   mother      M(b)  = sum_a pi_b(a) K(b - a) / L(b - a, a)
#   grandm.     GM(b) = sum_a pi_b(a) M(b - a), GGM likewise from GM
#   daughters   D(b)  = sum_a f(b + a, a) F(b + a) K(b + a), where F is the
#               focal person's survival from T to the birth (1 up to T)
#   granddau.   GD(b) = sum_a f(b + a, a) F DD(b + a), DD(c) = sum_a L(c, a)
#               f(c + a, a) K(c + a) the daughters counted of a woman born
#               in c; GGD with DDD(c) = sum_a L(c, a) f(c + a, a) DD(c + a)
#   sisters     OS(b) = sum_a pi_b(a) sum_{t < b} f(t, t - c) K(t), c = b - a
#               YS(b) = sum_a pi_b(a) [sum_{t > b} f(t, t - c) L(c, t - c) /
#               L(c, a) K(t) + 2 f(b, a) K(b)] (sisters of the same month
#               are size-biased: 2 mu for geometric births of mean mu)
#   nieces      NOS, NYS: OS and YS with DD in place of K
#   aunts       OA(b) = sum_a pi_b(a) OS(b - a); YA, COA (from NOS), CYA
# Only persons born in the run have a recorded mother: every term whose
# child is born before the run's first month is 0, so the model counts
# exactly the links the run can record. The expected value for the focal
# persons of one year of age is the mean of the model over their birth
# months; the SE is cluster-robust by the maternal great-grandmother.

KIN_TIME_BURN_IN <- 100L
# aimed above 200,000 so that the realised count, which varies from run to
# run by about 0.5 %, is at least that
KIN_TIME_SIZE_1900 <- 205000
KIN_TIME_YEARS <- c(1950L, 2018L)
KIN_TIME_AGES <- seq(0L, 90L, by = 10L)
KIN_TIME_CODES <- c("m", "gm", "ggm", "d", "gd", "ggd", "os", "ys", "oa",
                    "ya", "coa", "cya", "nos", "nys")
KIN_TIME_AGE_MONTHS <- 1212L
KIN_TIME_FERTILE <- 144L:671L

# The women's rates of each year as the engine reads them (as the stable
# check): monthly death probabilities by year of age to 100, birth hazards
# asfr / 12. Matrices by year (rows) and age in months (columns).
sweden_year_rates <- function(years) {
  one <- function(y) {
    s <- bralvin::sweden[bralvin::sweden$year == y, ]
    s <- s[order(s$age), ]
    list(death = schedule(1:100, 1 - (1 - s$qx[1:100])^(1 / 12)),
         birth = schedule(c(1:100, 200), c(s$asfr[1:100] / 12, 0)))
  }
  sch <- lapply(years, one)
  ages <- seq_len(KIN_TIME_AGE_MONTHS)
  q <- t(vapply(sch, function(s) monthly_values(s$death, death = TRUE)[ages],
                numeric(length(ages))))
  h <- t(vapply(sch, function(s) monthly_values(s$birth)[ages],
                numeric(length(ages))))
  h[h <= 1e-12] <- 0
  list(q = q, h = h, schedules = sch, years = years)
}

# The model's tables for a run whose first month is `start` (January of
# 1900 - burn_in), with rates by calendar year `rates` (1900 on; earlier
# years take 1900's) up to month `end`, from an expected female start
# population `n0` by age in months.
kin_time_tables <- function(rates, start, end, n0, pf, burn_in) {
  A <- KIN_TIME_AGE_MONTHS
  fert <- KIN_TIME_FERTILE
  year_row <- function(m) {
    y <- 1900L - burn_in + (m - start) %/% 12L
    pmin(pmax(y, 1900L), max(rates$years)) - 1899L
  }
  c0 <- start - A
  cohorts <- c0:end
  nc <- length(cohorts)
  # survival along each cohort's diagonal; trials before the run count as
  # survived (only ratios of them are used for persons of the start)
  log_l <- numeric(nc)
  diag_l <- matrix(0, nc, A + 1L)
  for (a in 0:A) {
    diag_l[, a + 1L] <- log_l
    if (a == A) break
    m <- cohorts + a + 1L
    qa <- ifelse(m < start, 0, rates$q[cbind(year_row(m), a + 1L)])
    log_l <- log_l + log1p(-pmin(qa, 1))
  }
  L <- exp(diag_l)
  fc <- matrix(0, nc, length(fert))
  for (j in seq_along(fert)) {
    m <- cohorts + fert[j]
    h <- rates$h[cbind(year_row(m), fert[j] + 1L)]
    fc[, j] <- ifelse(m < start | m > end, 0, (exp(h) - 1) * pf)
  }
  # expected women by age at the end of each month, and mothers' ages
  n <- n0
  pi <- matrix(0, end - start + 1L, length(fert))
  for (m in start:end) {
    yr <- year_row(m)
    n <- c(0, n[-A] * (1 - rates$q[yr, seq_len(A - 1L)]))
    births <- n[fert + 1L] * (exp(rates$h[yr, fert + 1L]) - 1) * pf
    n[1] <- sum(births)
    pi[m - start + 1L, ] <- births / sum(births)
  }
  list(start = start, end = end, c0 = c0, nc = nc, L = L, fc = fc, pi = pi,
       fert = fert)
}

# Model kin of every focal birth month b (start .. T) at reference month T,
# for a kernel ("living" or "dead"); a list of vectors by b.
kin_time_model <- function(tb, T, kernel) {
  row <- function(c) c - tb$c0 + 1L
  fert <- tb$fert
  start <- tb$start
  # a person born in month c alive at the end of month x (for persons of
  # the start population: their survival from the start)
  alive <- function(c, x) {
    out <- numeric(length(c))
    age <- x - c
    ok <- age >= 0 & age <= KIN_TIME_AGE_MONTHS
    out[ok] <- tb$L[cbind(row(c[ok]), age[ok] + 1L)]
    out
  }
  all_c <- tb$c0 + seq_len(tb$nc) - 1L
  # K over all cohorts (born after T + 12: 0)
  K <- if (kernel == "living") {
    ifelse(all_c <= T, alive(all_c, T), 0)
  } else {
    born_by_T <- ifelse(all_c <= T, alive(all_c, T), 1)
    ifelse(all_c <= T + 12L, born_by_T - alive(all_c, T + 12L), 0)
  }
  Lf <- tb$L[, fert + 1L, drop = FALSE]
  # sums over a woman's births: sum_a f(c + a, a) w(c + a) [L(c, a)]
  births_of <- function(w, with_survival) {
    out <- numeric(tb$nc)
    for (j in seq_along(fert)) {
      t_row <- seq_len(tb$nc) + fert[j]
      wj <- ifelse(t_row <= tb$nc, w[pmin(t_row, tb$nc)], 0)
      out <- out + tb$fc[, j] * wj * (if (with_survival) Lf[, j] else 1)
    }
    out
  }
  DD <- births_of(K, TRUE)
  DDD <- births_of(DD, TRUE)
  b <- start:T
  # over the mother's age at the focal birth: sum_a pi_b(a) g(b - a, a)
  over_mothers <- function(g) {
    out <- numeric(length(b))
    for (j in seq_along(fert)) {
      c <- b - fert[j]
      out <- out + tb$pi[b - start + 1L, j] * g(c, j)
    }
    out
  }
  recorded <- function(v) function(c, j) ifelse(c >= start, v[row(c)], 0)
  M <- over_mothers(function(c, j) K[row(c)] / Lf[row(c), j])
  by_b <- function(v) {
    out <- numeric(tb$nc)
    out[row(b)] <- v
    out
  }
  GM <- over_mothers(recorded(by_b(M)))
  GGM <- over_mothers(recorded(by_b(GM)))
  # the focal person's survival from T to a later birth
  focal_after <- function(j) {
    t <- b + fert[j]
    ifelse(t <= T, 1, alive(b, t) / alive(b, T))
  }
  descendants <- function(w) {
    out <- numeric(length(b))
    for (j in seq_along(fert)) {
      t <- b + fert[j]
      ok <- t <= T + 12L
      out[ok] <- out[ok] + tb$fc[row(b[ok]), j] * focal_after(j)[ok] *
        w[row(t[ok])]
    }
    out
  }
  sisters <- function(w) {
    # cumulated births of each mother cohort, weighted by w, without and
    # with her survival
    older <- matrix(0, tb$nc, length(fert))
    with_l <- matrix(0, tb$nc, length(fert))
    run_o <- numeric(tb$nc)
    run_l <- numeric(tb$nc)
    for (j in seq_along(fert)) {
      t_row <- seq_len(tb$nc) + fert[j]
      wj <- ifelse(t_row <= tb$nc, w[pmin(t_row, tb$nc)], 0)
      older[, j] <- run_o
      run_o <- run_o + tb$fc[, j] * wj
      run_l <- run_l + tb$fc[, j] * Lf[, j] * wj
      with_l[, j] <- run_l
    }
    total_l <- run_l
    os <- over_mothers(function(c, j) older[row(c), j])
    ys <- over_mothers(function(c, j) {
      r <- row(c)
      same_month <- 2 * tb$fc[r, j] * w[r + fert[j]]
      (total_l[r] - with_l[r, j]) / Lf[r, j] + same_month
    })
    list(older = os, younger = ys)
  }
  S <- sisters(K)
  N <- sisters(DD)
  list(b = b, m = M, gm = GM, ggm = GGM, d = descendants(K),
       gd = descendants(DD), ggd = descendants(DDD), os = S$older,
       ys = S$younger, oa = over_mothers(recorded(by_b(S$older))),
       ya = over_mothers(recorded(by_b(S$younger))),
       coa = over_mothers(recorded(by_b(N$older))),
       cya = over_mothers(recorded(by_b(N$younger))),
       nos = N$older, nys = N$younger)
}

# DemoKin's time-variant one-sex kin in `years` (living and dead), or NULL.
demokin_time_counts <- function(years, pf) {
  if (!requireNamespace("DemoKin", quietly = TRUE)) return(NULL)
  s <- bralvin::sweden
  ages <- sort(unique(s$age))
  yrs <- sort(unique(s$year))
  mat <- function(col) {
    m <- matrix(s[[col]][order(s$year, s$age)], length(ages), length(yrs))
    dimnames(m) <- list(ages, yrs)
    m
  }
  p <- 1 - mat("qx")
  out <- suppressMessages(DemoKin::kin(
    p = p, f = mat("asfr"), time_invariant = FALSE, output_period = years,
    output_kin = KIN_TIME_CODES, birth_female = pf))
  ks <- as.data.frame(out$kin_summary)
  ks[ks$age_focal %in% KIN_TIME_AGES,
     c("kin", "age_focal", "year", "count_living", "count_dead")]
}

check_kin_time <- function(outdir, seed) {
  check <- "Kin through time: living female kin and kin deaths by focal age, Sweden 1900-2018"
  check_dk <- "Kin through time: DemoKin 1.0.3 time-variant (yearly steps) against the simulation (informational)"
  dir <- file.path(outdir, "kin_time")
  pm <- 0.5122
  pf <- 1 - pm
  rates <- sweden_year_rates(1900:2018)
  start <- 2400L
  first_year <- 1900L - KIN_TIME_BURN_IN
  end <- start + 12L * (2018L - first_year + 1L) - 1L
  # start population: the stable age distribution of the rates of 1900
  q0 <- rates$q[1, ]
  h0 <- rates$h[1, ]
  l0 <- cumprod(c(1, 1 - q0))[seq_along(q0)]
  f0 <- (exp(h0) - 1) * pf
  ages <- seq_along(q0) - 1L
  r <- uniroot(function(r) sum(r^-ages * l0 * f0) - 1, c(0.99, 1.01),
               tol = 1e-14)$root
  w <- r^-ages * l0
  w <- w / sum(w)
  growth <- r^(12 * KIN_TIME_BURN_IN)
  n_start <- ceiling(KIN_TIME_SIZE_1900 / growth)
  set.seed(seed)
  birth_age <- sample(ages, n_start, replace = TRUE, prob = w)
  sex <- as.integer(runif(n_start) > pm)
  pop <- with_clock(persons(sex, start - 1L - birth_age), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "kintime.opop"))
  portion <- function(i, months) {
    s <- rates$schedules[[i]]
    c(sprintf("duration %d", months), section("death 1 M single", s$death),
      section("death 1 F single", s$death),
      section("birth 1 F single 0", s$birth), "run")
  }
  sup <- c(sprintf("segments %d", 1L + length(rates$years)),
           "input_file kintime", sprintf("firstyear %d", first_year),
           "bint 0", "hetfert 0", sprintf("proportion_male %g", pm),
           portion(1L, 12L * KIN_TIME_BURN_IN),
           unlist(lapply(seq_along(rates$years), portion, months = 12L)))
  write_sup(dir, "kintime", sup)
  rundir <- run_engine(dir, "kintime", seed)
  res <- bralvin::read_results(rundir)
  opop <- res$opop
  jan1900 <- start + 12L * KIN_TIME_BURN_IN - 1L
  in_1900 <- sum(opop$birthdate <= jan1900 &
                   (opop$deathdate == 0 | opop$deathdate > jan1900))
  t0 <- proc.time()[["elapsed"]]
  tb <- kin_time_tables(rates, start, end, n0 = pf * n_start * w, pf = pf,
                        burn_in = KIN_TIME_BURN_IN)
  cpu <- system.time(ks <- bralvin::kin_summary(
    res, year = KIN_TIME_YEARS, types = KIN_TIME_CODES, kin_sex = "female",
    focal_age = KIN_TIME_AGES))
  rows <- list()
  side <- list()
  for (year in KIN_TIME_YEARS) {
    T <- start + 12L * (year - first_year) - 1L
    models <- list(living = kin_time_model(tb, T, "living"),
                   dead = kin_time_model(tb, T, "dead"))
    living <- opop$birthdate <= T & (opop$deathdate == 0 | opop$deathdate > T)
    age_m <- T - opop$birthdate
    focal <- which(living & (age_m %/% 12L) %in% KIN_TIME_AGES)
    k <- bralvin::kin(opop, NULL, ego = opop$id[focal], types = KIN_TIME_CODES,
                      alive = FALSE, month = T + 12L)
    k <- k[k$sex == "female", ]
    is_living <- k$birthdate <= T & (k$deathdate == 0 | k$deathdate > T)
    is_dead <- k$deathdate > T & k$deathdate <= T + 12L
    count <- function(sel) {
      tab <- table(factor(k$ego[sel], levels = opop$id[focal]),
                   factor(k$type[sel], levels = KIN_TIME_CODES))
      matrix(tab, ncol = length(KIN_TIME_CODES),
             dimnames = list(NULL, KIN_TIME_CODES))
    }
    counts <- list(living = count(is_living), dead = count(is_dead))
    cluster <- maternal_cluster(opop, focal)
    grid <- expand.grid(age = KIN_TIME_AGES, kin = KIN_TIME_CODES,
                        what = c("living", "dead"), stringsAsFactors = FALSE)
    stats <- t(vapply(seq_len(nrow(grid)), function(i) {
      sel <- (age_m[focal] %/% 12L) == grid$age[i]
      if (grid$kin[i] %in% c("d", "gd", "ggd")) {
        sel <- sel & opop$sex[focal] == "female"
      }
      mod <- models[[grid$what[i]]]
      born <- opop$birthdate[focal][sel]
      expected <- mean(mod[[grid$kin[i]]][match(born, mod$b)])
      y <- counts[[grid$what[i]]][sel, grid$kin[i]]
      floor <- sqrt(max(expected, 0) / sum(sel))
      c(expected = expected, observed = mean(y),
        se = max(cluster_se(y, cluster[sel]), floor, 1e-9), n = sum(sel))
    }, numeric(4)))
    # kin_summary() must give the same means as the count per focal person
    ks_women <- bralvin::kin_summary(res, year = year,
                                     types = c("d", "gd", "ggd"),
                                     kin_sex = "female", focal_sex = "female",
                                     focal_age = KIN_TIME_AGES)
    ksy <- ks[ks$year == year & !ks$kin %in% c("d", "gd", "ggd"), ]
    ksy <- rbind(ksy, ks_women)
    pooled <- function(col) {
      agg <- aggregate(cbind(total = ksy[[col]] * ksy$n_focal) ~ kin +
                         focal_age, data = ksy, FUN = sum)
      agg$total[match(paste(grid$kin, grid$age),
                      paste(agg$kin, agg$focal_age))]
    }
    totals <- ifelse(grid$what == "living", pooled("mean"),
                     pooled("count_dead"))
    record(sprintf("Kin through time: kin_summary() against a count per focal person, %d", year),
           sprintf("%s %s, total at age %d", grid$kin, grid$what, grid$age),
           stats[, "observed"] * stats[, "n"], totals,
           rep(1 / 3, nrow(grid)), "kin", crit = 1)
    rows[[length(rows) + 1L]] <- data.frame(year = year, grid, stats)
  }
  all <- do.call(rbind, rows)
  items <- sprintf("%d %s %s at age %d (n=%d)", all$year, all$kin, all$what,
                   all$age, all$n)
  record(check, items, all$expected, all$observed, all$se,
         "kin per focal person")
  dk <- tryCatch(demokin_time_counts(KIN_TIME_YEARS, pf), error = function(e) {
    general_note(paste("DemoKin::kin(time_invariant = FALSE) failed:",
                       conditionMessage(e)))
    NULL
  })
  all$demokin <- NA_real_
  if (!is.null(dk)) {
    key <- paste(all$year, all$kin, all$age)
    at <- match(key, paste(dk$year, dk$kin, dk$age_focal))
    all$demokin <- ifelse(all$what == "living", dk$count_living[at],
                          dk$count_dead[at])
    record(check_dk, items, all$demokin, all$observed, all$se,
           "kin per focal person", info = TRUE)
  }
  message(sprintf("  time-variant kin model took %.1f s",
                  proc.time()[["elapsed"]] - t0))
  note(check, sprintf(paste(
    "One run from January %d: a burn-in of %d years under the rates of 1900",
    "from %d persons in their stable age distribution (%d persons living",
    "at the start of 1900), then each year",
    "1900-2018 under its own rates (women's death probabilities for both",
    "sexes, the year's fertility for every woman, births without fathers,",
    "bint 0, hetfert 0, proportion male %.4f); %d persons in all, %d living",
    "at the end. Compared at the start of %s: living female kin and female",
    "kin who die in the year, of the focal persons of both sexes aged 0, 10,",
    "..., 90 (women only for daughters and their descendants). Expected: the",
    "exact monthly time-variant model (validation/check_kin_time.R), which",
    "projects the expected population month by month for the mothers' ages",
    "and counts only the links a run from %d can record; SE cluster-robust by",
    "the maternal great-grandmother. kin_summary() of both years took %.1f",
    "CPU seconds."),
    first_year, KIN_TIME_BURN_IN, n_start, in_1900, pm, nrow(opop),
    sum(opop$deathdate == 0), paste(KIN_TIME_YEARS, collapse = " and "),
    first_year, cpu[["user.self"]] + cpu[["sys.self"]]))
  note(check_dk, paste(
    "DemoKin's time-variant model steps ages and years by whole years, starts",
    "from the stable population of the rates of 1900 in 1900 (its kin of",
    "1900 are those of a population that had always had those rates, where",
    "the run's ancestors of 1900 lived the burn-in), and counts every kin of",
    "that stable past, where the run counts only links recorded since its",
    "start. Its yearly steps move births and deaths by up to a year against",
    "the monthly run (see the stable check above for their size). Its",
    "count_dead at age x is the kin deaths of focal persons aged x during the",
    "year, as here. Neither model has fertility multipliers (hetfert 0 here).",
    demokin_ratio_text(all), side_by_side_time(all)))
  kin_time_plot(all)
  invisible(all)
}

# DemoKin over the exact model, median over the ages where the model
# expects at least 0.05 living kin, by type and year.
demokin_ratio_text <- function(all) {
  big <- all$what == "living" & all$expected >= 0.05 & !is.na(all$demokin)
  if (!any(big)) return("")
  r <- tapply(all$demokin[big] / all$expected[big],
              list(all$kin[big], all$year[big]), stats::median)
  r <- r[intersect(KIN_TIME_CODES, rownames(r)), , drop = FALSE]
  paste("DemoKin over the exact model, median over the focal ages where the",
        "model expects at least 0.05 living kin:",
        paste(sprintf("%s %s", rownames(r), apply(r, 1, function(x) {
          paste(sprintf("%.3f", x), collapse = "/")
        })), collapse = ", "),
        sprintf("(%s). Ancestors come out higher in DemoKin and the",
                paste(colnames(r), collapse = "/")),
        "younger descendants lower, by about as much in 2018 as in 1950 and",
        "with the same signs as in the stable check above, where the time",
        "step is the only difference: the yearly steps, rather than the",
        "stable start in 1900, explain most of the gap.")
}

side_by_side_time <- function(all) {
  shown <- all[all$age %in% c(30L, 60L), ]
  paste(c(
    "", "", "Focal ages 30 and 60:", "",
    "| year | kin | what | focal age | DemoKin (yearly) | exact monthly model | simulated | SE |",
    "|---|---|---|---|---|---|---|---|",
    sprintf("| %d | %s | %s | %d | %s | %s | %s | %s |", shown$year,
            shown$kin, shown$what, shown$age, fmt(shown$demokin),
            fmt(shown$expected), fmt(shown$observed), fmt(shown$se))),
    collapse = "\n")
}

# Living kin by focal age in both years: the exact model (lines), the
# simulation (points) and DemoKin (dashed).
kin_time_plot <- function(all) {
  kinds <- c("m", "gm", "os", "coa")
  grDevices::png(file.path(PLOT_DIR, "kin_time.png"), width = 900,
                 height = 600)
  on.exit(grDevices::dev.off())
  old <- graphics::par(mfrow = c(2, 2), mar = c(4, 4.5, 2, 1))
  on.exit(graphics::par(old), add = TRUE)
  colours <- c("#0072B2", "#D55E00")
  for (k in kinds) {
    d <- all[all$kin == k & all$what == "living", ]
    graphics::plot(NA, xlim = range(d$age),
                   ylim = c(0, max(d$expected, d$observed, d$demokin,
                                   na.rm = TRUE) * 1.1),
                   xlab = "focal age (years)", ylab = "living female kin",
                   main = sprintf("%s: model (line), simulation (points), DemoKin (dashed)", k),
                   cex.main = 0.8)
    for (i in seq_along(KIN_TIME_YEARS)) {
      y <- d[d$year == KIN_TIME_YEARS[i], ]
      graphics::lines(y$age, y$expected, col = colours[i], lwd = 2)
      graphics::points(y$age, y$observed, col = colours[i], pch = 19)
      graphics::lines(y$age, y$demokin, col = colours[i], lty = 2)
    }
    graphics::legend("topright", legend = KIN_TIME_YEARS, col = colours,
                     lwd = 2, bty = "n", cex = 0.8)
  }
}

