# Kin counts under constant rates run to stability, against a matrix
# kinship model of the same rates.
#
# Design: one group, fatherless births (no unions), the same death schedule
# for both sexes, one parity-independent birth schedule (bint 9, adjusted; the
# realised rate per woman-month exceeds the input probability by about 1%, see
# the fertility check, well inside the tolerances here), hetfert 0. The
# initial population has the stable age distribution of these rates and the
# run lasts 150 years; the last census and the final population are used.
#
# The model (monthly ages, Goodman-Keyfitz-Pullum / Caswell one-sex form):
# with l the survival to each month of age, phi the monthly birth
# probability, r the stable monthly growth factor of the female line and
# pi_i ~ r^-i l_i phi_i the age of mothers at birth,
#   mother alive for a child aged x:   m(x) = sum_i pi_i l_{i+x} / l_i
#   maternal grandmother alive:         g(x) = sum_i pi_i sum_j pi_j l_{j+i+x} / l_j
#   living children of a woman aged x:  c(x) = sum_{a<x} phi_a l_{x-a}
# DemoKin, when installed, could compute m and g for yearly ages; it is not
# available for every R version (not for R 4.2), and the comparison uses the
# monthly model in any case so that both sides share the time step.

kin_model <- function(q, phi, pf) {
  n <- length(q)
  l <- cumprod(c(1, 1 - q))[seq_len(n)]
  netf <- function(r) sum(r^-(0:(n - 1)) * l * phi * pf) - 1
  r <- uniroot(netf, c(0.99, 1.01), tol = 1e-14)$root
  pi <- r^-(0:(n - 1)) * l * phi
  pi <- pi / sum(pi)
  surv <- function(i, x) ifelse(i + x < n, l[pmin(i + x, n - 1) + 1] / l[i + 1], 0)
  ii <- 0:(n - 1)
  m <- function(x) sum(pi * surv(ii, x))
  g <- function(x) sum(pi * vapply(ii, function(i) sum(pi * surv(ii, i + x)), numeric(1)))
  cc <- function(x) sum(phi[seq_len(x)] * l[x - seq_len(x) + 2])
  list(r = r, m = m, g = g, c = cc, l = l)
}

cluster_se <- function(value, cluster) {
  # standard error of a mean with observations correlated within clusters
  n <- length(value)
  res <- tapply(value - mean(value), cluster, sum)
  sqrt(sum(res^2)) / n
}

check_kin <- function(outdir, seed, n = 20000) {
  dir <- file.path(outdir, "kin")
  start <- 2400L
  years <- 150L
  dsched <- mortality_schedule(1)
  q <- monthly_values(dsched, death = TRUE)[1:1200]
  phi <- 1 - exp(-monthly_values(fert_schedule(common_annual * 0.72))[1:1200])
  pm <- 0.5112
  mod <- kin_model(q, phi, 1 - pm)
  set.seed(seed)
  # stable age distribution of the initial population
  w <- mod$r^-(0:1199) * mod$l
  ages <- sample(0:1199, n, replace = TRUE, prob = w)
  sex <- as.integer(runif(n) > pm)
  pop <- with_clock(persons(sex, start - 1L - ages), start)
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  bralvin::write_opop(pop, file.path(dir, "kin.opop"))
  sup <- c("segments 1", "input_file kin", "firstyear 2000", "bint 9", "hetfert 0",
           sprintf("proportion_male %g", pm), "take_census 1",
           sprintf("duration %d", 12L * years),
           section("death 1 M single", dsched), section("death 1 F single", dsched),
           section("birth 1 F single 0", fert_schedule(common_annual * 0.72)), "run")
  write_sup(dir, "kin", sup)
  rundir <- run_engine(dir, "kin", seed)
  opop <- bralvin::read_opop(out_file(rundir, "opop"))
  stat <- Sys.glob(file.path(rundir, "result.stat*"))
  cen <- bralvin::read_census(stat[1])
  last_year <- max(cen$year)
  M <- start + 12L * (last_year - 2000L)
  cl <- cen[cen$year == last_year, ]
  alive <- opop$birthdate < M & (opop$deathdate == 0 | opop$deathdate >= M)
  age <- M - opop$birthdate
  byid <- function(ids) match(ids, opop$id)
  kids <- which(alive & age <= 215)
  mo <- byid(opop$mother[kids])
  m_alive <- !is.na(mo) & alive[mo]
  mm <- byid(ifelse(is.na(mo), 0L, opop$mother[mo]))
  mm_alive <- !is.na(mm) & alive[mm]
  cen_tot <- function(half, cat, sex = c("male", "female")) {
    sum(cl$count[cl$half == half & cl$category == cat & cl$sex %in% sex])
  }
  # the census tallies must equal a recount from the population files
  record("Kin: census tallies against a recount of the population file",
         c("children under 18", "their living mothers", "their living maternal grandmothers"),
         c(length(kids), sum(m_alive), sum(mm_alive)),
         c(cen_tot("child", "SELF"), cen_tot("child", "BMOM"), cen_tot("child", "BMOMBMOM")),
         c(1, 1, 1) / 3, "persons", crit = 1)
  # kin() must give the same living mothers
  kk <- bralvin::kin(opop, NULL, ego = opop$id[kids], types = c("m", "f", "gm"),
                     month = M - 1L)
  # The census is taken at the start of month M, before its events: that is
  # the state at the end of month M - 1, the reference month given to kin().
  record("Kin: kin() against a recount of the population file",
         c("living mothers of children under 18", "living grandmothers of children under 18"),
         c(sum(m_alive), sum(mm_alive)),
         c(sum(kk$type %in% c("m", "f")), sum(kk$type == "gm")),
         c(1, 1) / 3, "persons", crit = 1)
  note("Kin: mother and maternal grandmother alive (children under 18)",
       sprintf("kin() finds %d living parents and %d living grandparents for the %d children.",
               sum(kk$type %in% c("m", "f")), sum(kk$type == "gm"), length(kids)))
  xa <- age[kids]
  em <- mean(vapply(xa, mod$m, numeric(1)))
  tab <- table(xa)
  gx <- vapply(as.integer(names(tab)), mod$g, numeric(1))
  eg <- sum(gx * tab) / sum(tab)
  record("Kin: mother and maternal grandmother alive (children under 18)",
         c("mean living mothers", "mean living maternal grandmothers"),
         c(em, eg), c(mean(m_alive), mean(mm_alive)),
         c(cluster_se(m_alive, ifelse(is.na(mo), -kids, mo)),
           cluster_se(mm_alive, ifelse(is.na(mm), -kids, mm))), "kin per child")
  # living children of women aged 70-84 (aged census, female BKID)
  aged <- which(alive & opop$sex == "female" & age >= 840 & age <= 1019)
  ch <- opop[alive & opop$mother %in% opop$id[aged], ]
  nch <- as.numeric(table(factor(ch$mother, levels = opop$id[aged])))
  tab <- table(age[aged])
  cx <- vapply(as.integer(names(tab)), mod$c, numeric(1))
  ec <- sum(cx * tab) / sum(tab)
  record("Kin: living children of women aged 70-84",
         sprintf("mean living children (n=%d women)", length(aged)),
         ec, mean(nch), sd(nch) / sqrt(length(aged)), "kin per woman")
  record("Kin: census tallies against a recount of the population file",
         "living children of women aged 70-84 (female BKID)",
         sum(alive & opop$mother %in% opop$id[age >= 840 & age <= 1019 &
                                              opop$sex == "female" & opop$birthdate < M]),
         cen_tot("aged", "BKID", "female"),
         1 / 3, "persons", crit = 1)
  demokin <- if (requireNamespace("DemoKin", quietly = TRUE)) {
    "DemoKin 1.0.3 is installed. The kin checks are decided by the suite's own exact monthly kinship models (validation/check_kin.R, validation/check_kin_types.R, validation/check_kin_hetfert.R and the time-variant validation/check_kin_time.R), which share the engine's monthly time step; DemoKin's yearly numbers are shown beside them for information."
  } else {
    sprintf("DemoKin is not available (CRAN offers no DemoKin for R %s, so it is not installed); the kin checks use the suite's own monthly matrix kinship model (validation/check_kin.R) as the reference.",
            getRversion())
  }
  general_note(demokin)
  note("Kin: mother and maternal grandmother alive (children under 18)", demokin)
  png(file.path(PLOT_DIR, "kin.png"), width = 600, height = 450)
  xs <- 0:215
  mx <- vapply(xs, mod$m, numeric(1))
  obs <- tapply(m_alive, xa %/% 12, mean)
  plot(xs / 12, mx, type = "l", lwd = 2, ylim = c(min(mx, obs) - 0.01, 1),
       xlab = "age of the child (years)", ylab = "proportion with a living mother",
       main = "Living mother: matrix model (line) and simulation (points)")
  points(as.numeric(names(obs)) + 0.5, obs, pch = 19, col = "red")
  dev.off()
  invisible(NULL)
}
