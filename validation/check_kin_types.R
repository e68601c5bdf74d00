# Living kin by type and focal age in a one-sex stable population of the
# Swedish 2015 rates, against an exact monthly kinship model of the same
# rates and, for information, against DemoKin 1.0.3.
#
# Design: one group; births without fathers (no unions), so every kin link
# runs through mothers; the women's 2015 death probabilities for both sexes;
# the 2015 fertility schedule for every woman whatever her parity; bint 0
# (no blocking, no adjustment) and hetfert 0. The initial population has the
# stable age distribution of these rates; the run lasts 200 years, so that
# the grandmothers of the oldest focal persons compared (90) were born in
# it. kin_summary(kin_sex = "female") at the end of the run then counts the
# kin of DemoKin's one-sex model: female kin through the female line.
#
# The monthly model. Ages are months; q and h the monthly death probability
# and birth hazard of the supervisory file; l(a) the survival to age a. With
# bint 0 a woman who gives birth is drawn again in the same month, so the
# births of one month are geometric: e^h - 1 births a woman-month, of which
# the share pf are daughters: f = (e^h - 1) pf. The stable growth factor r
# solves sum r^-a l(a) f(a) = 1 and pi(a) = r^-a l(a) f(a) is the age of
# mothers at the births. For a focal person aged x:
#   mother           M(x)   = sum_a pi(a) l(a + x) / l(a)
#   (great-)grandm.  GM(x)  = sum_a pi(a) M(a + x), GGM(x) = sum_a pi(a) GM(a + x)
#   daughters        D      = f * l  (convolution; births at ages 0 to x)
#   granddaughters   GD     = f * DD, GGD = f * h1 * DD, with h1 = l f the
#                    daughters a newborn will have and DD = h1 * l the living
#                    daughters of a woman born x months ago, alive or not
#   older sisters    OS(x)  = sum_{j >= 1} w(j) l(j + x), w(j) = sum_c pi(c) f(c - j)
#   younger sisters  YS(x)  = sum_{j = 0..x} v(j) l(x - j), v(j) = sum_c pi(c)
#                    f(c + j) l(c + j) / l(c) for j >= 1 and, for sisters born
#                    in the focal person's own month (who count as younger),
#                    v(0) = sum_c pi(c) 2 (e^h(c) - 1) pf (size-biased births)
#   nieces           NOS, NYS: OS and YS with DD in place of l
#   aunts, cousins   OA(x) = sum_a pi(a) OS(a + x), YA, COA, CYA likewise.
# The expected value for the focal persons of one year of age is the mean of
# the model over their ages in months. The SE of a simulated mean is
# cluster-robust by the focal person's maternal great-grandmother (or the
# earliest known ancestor): kin of persons with a common ancestor are
# correlated.

KIN_TYPES_SIZE <- 400000L
KIN_TYPES_YEARS <- 200L
KIN_TYPES_AGES <- seq(0L, 90L, by = 10L)
KIN_TYPES_CODES <- c("m", "gm", "ggm", "d", "gd", "ggd", "os", "ys", "oa",
                     "ya", "coa", "cya", "nos", "nys")

# x[k + 1] for ages k (vectors), 0 beyond the table.
at_age <- function(x, k) {
  out <- numeric(length(k))
  ok <- k >= 0 & k < length(x)
  out[ok] <- x[k[ok] + 1L]
  out
}

# (a * b)(y) = sum_i a(i) b(y - i), for y = 0 .. length(a) - 1.
convolve_ages <- function(a, b) {
  n <- length(a)
  out <- stats::convolve(a, rev(b), type = "open")[seq_len(n)]
  pmax(out, 0)
}

kin_types_model <- function(q, h, pf, mult = 1) {
  n <- length(q)
  ages <- 0:(n - 1L)
  l <- cumprod(c(1, 1 - q))[seq_len(n)]
  # daughters a woman-month by multiplier (columns, equally likely); the
  # multipliers are drawn afresh for every woman, so the population and
  # every woman's own descendants follow their mean f
  fk <- vapply(mult, function(m) (exp(h * m) - 1) * pf, numeric(n))
  dim(fk) <- c(n, length(mult))
  f <- rowMeans(fk)
  r <- uniroot(function(r) sum(r^-ages * l * f) - 1, c(0.99, 1.01),
               tol = 1e-14)$root
  # the age and the multiplier of the mother at a birth: a woman of high
  # multiplier is the mother of more births (size-biased)
  pik <- r^-ages * l * fk / length(mult)
  pik <- pik / sum(pik)
  pi <- rowSums(pik)
  fertile <- which(pi > 1e-12) - 1L
  ancestor <- function(g) {
    vapply(ages, function(x) sum(pi[fertile + 1L] * at_age(g, fertile + x)),
           numeric(1))
  }
  M <- vapply(ages, function(x) {
    sum(pi[fertile + 1L] * at_age(l, fertile + x) / l[fertile + 1L])
  }, numeric(1))
  h1 <- l * f
  DD <- convolve_ages(h1, l)
  # the mother's other births: older (w) and younger (v) sisters, summed
  # over her multiplier
  w <- numeric(n)
  v <- numeric(n)
  rows <- fertile + 1L
  lfk <- l * fk
  for (j in 0:max(fertile)) {
    older_rows <- rows[fertile >= j]
    w[j + 1L] <- sum(pik[older_rows, ] * fk[older_rows - j, ])
    later <- rows + j
    later <- later[later <= n]
    v[j + 1L] <- sum(pik[later - j, ] / l[later - j] * lfk[later, ])
  }
  w[1] <- 0
  v[1] <- sum(pik * 2 * fk)
  older <- function(K) {
    vapply(ages, function(x) sum(w * at_age(K, ages + x)), numeric(1))
  }
  younger <- function(K) convolve_ages(v, K)
  OS <- older(l)
  YS <- younger(l)
  NOS <- older(DD)
  NYS <- younger(DD)
  GM <- ancestor(M)
  list(r = r, l = l, f = f, curves = list(
    m = M, gm = GM, ggm = ancestor(GM), d = convolve_ages(f, l),
    gd = convolve_ages(f, DD), ggd = convolve_ages(f, convolve_ages(h1, DD)),
    os = OS, ys = YS, oa = ancestor(OS), ya = ancestor(YS),
    coa = ancestor(NOS), cya = ancestor(NYS), nos = NOS, nys = NYS
  ))
}

# The women's 2015 rates as the engine reads them: monthly death
# probabilities by year of age to 100, then near-certain death; monthly
# birth hazards asfr / 12 by year of age.
sweden_schedules <- function() {
  s <- bralvin::sweden[bralvin::sweden$year == 2015, ]
  s <- s[order(s$age), ]
  list(death = schedule(1:100, 1 - (1 - s$qx[1:100])^(1 / 12)),
       birth = schedule(c(1:100, 200), c(s$asfr[1:100] / 12, 0)),
       source = s)
}

# DemoKin's one-sex kin by single year of focal age (living kin), or NULL.
demokin_counts <- function(s, pf) {
  if (!requireNamespace("DemoKin", quietly = TRUE)) return(NULL)
  p <- 1 - s$qx
  f <- s$asfr
  names(p) <- names(f) <- s$age
  out <- DemoKin::kin(p = p, f = f, time_invariant = TRUE,
                      output_kin = KIN_TYPES_CODES, birth_female = pf)
  ks <- out$kin_summary
  ks[ks$age_focal %in% KIN_TYPES_AGES, c("kin", "age_focal", "count_living")]
}

# The maternal ancestor `depth` generations up, or the earliest one known,
# or the person itself: the cluster of a focal person.
maternal_cluster <- function(opop, rows, depth = 3L) {
  mother_row <- match(opop$mother, opop$id)
  cur <- rows
  for (k in seq_len(depth)) {
    up <- mother_row[cur]
    cur <- ifelse(is.na(up), cur, up)
  }
  opop$id[cur]
}

check_kin_types <- function(outdir, seed) {
  check <- "Kin by type: living female kin by focal age, stable Swedish 2015 rates"
  check_dk <- "Kin by type: DemoKin 1.0.3 (yearly ages) against the simulation (informational)"
  check_dkm <- "Kin by type: DemoKin 1.0.3 against the exact monthly model (informational)"
  dir <- file.path(outdir, "kin_types")
  sch <- sweden_schedules()
  pm <- 0.5122
  q <- monthly_values(sch$death, death = TRUE)
  h <- monthly_values(sch$birth)
  h[h <= 1e-12] <- 0
  mod <- kin_types_model(q, h, 1 - pm)
  start <- 2400L
  set.seed(seed)
  ages <- sample(0:(MAXU - 1L), KIN_TYPES_SIZE, replace = TRUE,
                 prob = mod$r^-(0:(MAXU - 1L)) * mod$l)
  sex <- as.integer(runif(KIN_TYPES_SIZE) > pm)
  pop <- with_clock(persons(sex, start - 1L - ages), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "kintypes.opop"))
  sup <- c("segments 1", "input_file kintypes", "firstyear 1800", "bint 0",
           "hetfert 0", sprintf("proportion_male %g", pm),
           sprintf("duration %d", 12L * KIN_TYPES_YEARS),
           section("death 1 M single", sch$death),
           section("death 1 F single", sch$death),
           section("birth 1 F single 0", sch$birth), "run")
  write_sup(dir, "kintypes", sup)
  rundir <- run_engine(dir, "kintypes", seed)
  res <- bralvin::read_results(rundir)
  month <- res$end_month
  cpu <- system.time(ks <- bralvin::kin_summary(
    res, types = KIN_TYPES_CODES, kin_sex = "female",
    focal_age = KIN_TYPES_AGES))
  ks_women <- bralvin::kin_summary(res, types = c("d", "gd", "ggd"),
                                   kin_sex = "female", focal_sex = "female",
                                   focal_age = KIN_TYPES_AGES)
  ks <- rbind(ks[!ks$kin %in% c("d", "gd", "ggd"), ], ks_women)
  # kin_summary() pools nothing by sex: both sexes share the rates here, so
  # the focal persons of both sexes are pooled below, with their own counts.
  opop <- res$opop
  living <- opop$birthdate <= month & (opop$deathdate == 0 | opop$deathdate > month)
  age_m <- month - opop$birthdate
  focal <- which(living & (age_m %/% 12L) %in% KIN_TYPES_AGES)
  counts <- per_focal_counts(opop, res$omar, month, focal)
  cluster <- maternal_cluster(opop, focal)
  rows <- expand.grid(age = KIN_TYPES_AGES, kin = KIN_TYPES_CODES,
                      stringsAsFactors = FALSE)
  rows <- rows[, c("kin", "age")]
  # Men have no recorded children (births have no fathers): descendants
  # are compared for women only.
  women_only <- rows$kin %in% c("d", "gd", "ggd")
  at_most_one <- rows$kin %in% c("m", "gm", "ggm")
  stats <- t(vapply(seq_len(nrow(rows)), function(i) {
    sel <- (age_m[focal] %/% 12L) == rows$age[i]
    if (women_only[i]) sel <- sel & opop$sex[focal] == "female"
    y <- counts[sel, rows$kin[i]]
    expected <- mean(at_age(mod$curves[[rows$kin[i]]], age_m[focal][sel]))
    # a sample without kin says little about their rare presence: the SE
    # is at least that of the expected mean under a binomial or Poisson
    # count
    floor <- sqrt(expected * (if (at_most_one[i]) 1 - min(expected, 1) else 1) /
                    sum(sel))
    c(expected = expected, observed = mean(y),
      se = max(cluster_se(y, cluster[sel]), floor, 1e-9), n = sum(sel))
  }, numeric(4)))
  # the pooled means must be those of kin_summary() itself
  pooled <- aggregate(cbind(total = mean * n_focal, n_focal) ~ kin + focal_age,
                      data = ks, FUN = sum)
  key <- paste(rows$kin, rows$age)
  pk <- pooled[match(key, paste(pooled$kin, pooled$focal_age)), ]
  record("Kin by type: kin_summary() against a count per focal person",
         sprintf("%s, total at age %d", rows$kin, rows$age),
         stats[, "observed"] * stats[, "n"], pk$total, rep(1 / 3, nrow(rows)),
         "kin", crit = 1)
  items <- sprintf("%s at age %d (n=%d)", rows$kin, rows$age, stats[, "n"])
  record(check, items, stats[, "expected"], stats[, "observed"], stats[, "se"],
         "living kin per focal person")
  dk <- tryCatch(demokin_counts(sch$source, 1 - pm), error = function(e) {
    general_note(paste("DemoKin::kin() failed:", conditionMessage(e)))
    NULL
  })
  demokin <- rep(NA_real_, nrow(rows))
  if (!is.null(dk)) {
    demokin <- dk$count_living[match(key, paste(dk$kin, dk$age_focal))]
    record(check_dk, items, demokin, stats[, "observed"], stats[, "se"],
           "living kin per focal person", info = TRUE)
    record(check_dkm, items, demokin, stats[, "expected"], stats[, "se"],
           "living kin per focal person", info = TRUE)
  } else {
    general_note("DemoKin is not installed: the kin types were compared with the monthly model only.")
  }
  side <- data.frame(kin = rows$kin, age = rows$age, demokin = demokin,
                     model = stats[, "expected"], simulated = stats[, "observed"],
                     se = stats[, "se"])
  side$demokin_over_model <- side$demokin / side$model
  note(check, sprintf(paste(
    "One run of %d initial persons in the stable age distribution of the Swedish",
    "2015 rates (women's death probabilities for both sexes, the fertility schedule",
    "for every woman, births without fathers, bint 0, hetfert 0, proportion male",
    "%.4f) for %d years; %d persons in all, %d living at the end (month %d). The",
    "focal persons are the living of both sexes aged 0, 10, ..., 90 (women only",
    "for daughters and their descendants, since men have no recorded children); their female",
    "kin (kin_summary(kin_sex = \"female\")) are DemoKin's one-sex kin. Expected:",
    "the exact monthly model (validation/check_kin_types.R); SE cluster-robust by",
    "the maternal great-grandmother. The stable monthly growth factor is %.6f."),
    KIN_TYPES_SIZE, pm, KIN_TYPES_YEARS, nrow(opop), sum(living), month, mod$r))
  ratio <- function(kin, age) side$demokin_over_model[side$kin == kin & side$age == age]
  note(check_dk, sprintf(paste(
    "DemoKin steps ages by whole years: births, deaths and ageing move a year at a",
    "time. Against a monthly model this raises the older kin of older focal persons",
    "(mothers at focal age 60 by a factor %.3f, at 70 %.3f; aunts older than the",
    "mother at 60 %.3f), lowers the descendants of younger ones (daughters at 30 %.3f,",
    "granddaughters at 60 %.3f) and moves sisters between older and younger (older",
    "sisters at 20 %.3f). Neither model is at fault. Outside the tolerance here means",
    "only that the yearly and the monthly model differ by more than the simulation's",
    "sampling error; the decisive comparison is with the exact monthly model above.",
    "The table below shows all three side by side."),
    ratio("m", 60), ratio("m", 70), ratio("oa", 60), ratio("d", 30), ratio("gd", 60),
    ratio("os", 20)))
  big <- is.finite(side$demokin_over_model) & side$model >= 0.05
  if (any(big)) {
    older_kin <- big & side$age >= 50 & side$kin %in% c("m", "gm", "oa", "ya", "coa", "cya")
    note(check_dk, sprintf(paste(
      "Here, where the monthly model expects at least 0.05 kin, DemoKin over the model",
      "ranges from %.3f to %.3f; for mothers, grandmothers, aunts and cousins at focal",
      "ages 50 to 90, from %.3f to %.3f."), min(side$demokin_over_model[big]),
      max(side$demokin_over_model[big]), min(side$demokin_over_model[older_kin]),
      max(side$demokin_over_model[older_kin])))
  }
  note(check_dk, side_by_side_table(side))
  note(check, sprintf(paste(
    "kin_summary() of the %d focal persons compared took %.2f CPU seconds here."),
    length(focal),
    cpu[["user.self"]] + cpu[["sys.self"]]))
  kin_timing_note()
  invisible(side)
}

# Kin of each focal person counted one by one through the mother links:
# an independent count of what kin_summary(kin_sex = "female") gives.
per_focal_counts <- function(opop, omar, month, focal) {
  id <- opop$id
  female <- opop$sex == "female"
  alive <- opop$birthdate <= month & (opop$deathdate == 0 | opop$deathdate > month)
  born <- opop$birthdate <= month
  mother <- match(opop$mother, id)
  kids <- split(seq_along(id), factor(mother, levels = seq_along(id)))
  kids_of <- function(rows) unlist(kids[rows], use.names = FALSE)
  sisters <- function(row) setdiff(kids_of(mother[row][!is.na(mother[row])]), row)
  living_f <- function(rows) sum(alive[rows] & female[rows])
  out <- t(vapply(focal, function(p) {
    m <- mother[p]
    gm <- if (is.na(m)) NA else mother[m]
    ggm <- if (is.na(gm)) NA else mother[gm]
    d <- kids_of(p)
    gd <- kids_of(d)
    s <- sisters(p)
    older <- s[opop$birthdate[s] < opop$birthdate[p]]
    younger <- setdiff(s, older)
    a <- if (is.na(m)) integer() else sisters(m)
    a_old <- a[opop$birthdate[a] < opop$birthdate[m]]
    a_young <- setdiff(a, a_old)
    c(m = living_f(m[!is.na(m)]), gm = living_f(gm[!is.na(gm)]),
      ggm = living_f(ggm[!is.na(ggm)]), d = living_f(d), gd = living_f(gd),
      ggd = living_f(kids_of(gd)), os = living_f(older), ys = living_f(younger),
      oa = living_f(a_old), ya = living_f(a_young), coa = living_f(kids_of(a_old)),
      cya = living_f(kids_of(a_young)), nos = living_f(kids_of(older)),
      nys = living_f(kids_of(younger)))
  }, numeric(14)))
  out
}

side_by_side_table <- function(side) {
  paste(c(
    "", "", "| kin | focal age | DemoKin (yearly) | exact monthly model | simulated | SE | DemoKin / model |",
    "|---|---|---|---|---|---|---|",
    sprintf("| %s | %d | %s | %s | %s | %s | %s |", side$kin, side$age,
            fmt(side$demokin), fmt(side$model), fmt(side$simulated), fmt(side$se),
            formatC(side$demokin_over_model, digits = 3, format = "f"))),
    collapse = "\n")
}

# The CPU time of kin_summary() on 1,000,000 living persons
# (bench/kin_summary.R), as a general note of the report.
kin_timing_note <- function() {
  bench <- file.path(here, "..", "bench", "kin_summary.R")
  if (!file.exists(bench)) return(invisible())
  env <- new.env()
  sys.source(bench, envir = env)
  t <- env$time_kin_summary()
  general_note(sprintf(paste(
    "kin_summary() on %s living persons (%s records of seven linked generations,",
    "bench/kin_summary.R): all %d kin types in %.1f CPU seconds (%.1f s elapsed),",
    "mother, children, grandparents and siblings in %.1f CPU seconds; load average",
    "%s."), format(t$living, big.mark = ","), format(t$persons, big.mark = ","),
    t$types, t$cpu_all, t$elapsed_all, t$cpu_four, t$load))
}
