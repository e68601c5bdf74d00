# CPU time of kin_summary() on a population of 1,000,000 living persons
# descending from six earlier generations, all linked by mother and father,
# with unions for the couples and a tenth of the children fathered outside
# them (half-siblings).
#
#   Rscript bench/kin_summary.R [R library]
#
# It also times kin_summary() of the bundled example at one year and at ten
# years in one call, spread over the century and in a row (time_kin_years(),
# medians of calls taken in turn).
#
# validation/check_kin_types.R sources this file and calls
# time_kin_summary() for the validation report.

kin_bench_month <- 3000L

# Generation k is born from month 3000 - 300 * (7 - k) over 25 years; the
# living are the younger generations and part of the older ones.
make_kin_population <- function(founders = 312000L, kids_per_couple = 2.1,
                                month = kin_bench_month) {
  sex <- rep(0:1, founders / 2)
  birth <- month - 300L * 7L + sample(0:299, founders, replace = TRUE)
  mother <- father <- integer(founders)
  gen <- rep(0L, founders)
  for (k in 1:7) {
    parents <- which(gen == k - 1L)
    women <- sample(parents[sex[parents] == 1L])
    men <- sample(parents[sex[parents] == 0L])
    n_couples <- min(length(women), length(men))
    kids <- rpois(n_couples, kids_per_couple)
    mo <- rep(women[seq_len(n_couples)], kids)
    fa <- rep(men[seq_len(n_couples)], kids)
    other <- runif(length(fa)) < 0.1
    fa[other] <- sample(men, sum(other), replace = TRUE)
    b <- pmax(birth[mo], birth[fa]) + 240L + sample(0:180, length(mo),
                                                    replace = TRUE)
    keep <- b <= month
    n_new <- sum(keep)
    sex <- c(sex, sample(0:1, n_new, replace = TRUE))
    birth <- c(birth, b[keep])
    mother <- c(mother, mo[keep])
    father <- c(father, fa[keep])
    gen <- c(gen, rep(k, n_new))
  }
  n <- length(sex)
  life <- round(12 * pmax(0, rnorm(n, 82, 12)))
  death <- ifelse(birth + life <= month, birth + life, 0L)
  opop <- data.frame(id = seq_len(n), sex = sex, group = 1L, birthdate = birth,
                     mother = mother, father = father, deathdate = death)
  couples <- unique(data.frame(wife = mother, husband = father)[mother > 0, ])
  omar <- data.frame(wife = couples$wife, husband = couples$husband,
                     start_date = birth[couples$wife] + 230L, end_date = 0L,
                     reason_end = 16L)
  list(opop = opop, omar = omar)
}

load_average <- function() {
  paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " ")
}

# CPU and elapsed seconds of kin_summary() for four common types and for
# all of them.
time_kin_summary <- function(seed = 20261215) {
  set.seed(seed)
  pop <- make_kin_population()
  month <- kin_bench_month
  living <- with(pop$opop, birthdate <= month &
                   (deathdate == 0 | deathdate > month))
  timed <- function(types) {
    gc()
    t <- system.time(ks <- bralvin::kin_summary(pop$opop, month = month,
                                                types = types,
                                                omar = pop$omar))
    c(cpu = t[["user.self"]] + t[["sys.self"]], elapsed = t[["elapsed"]],
      rows = nrow(ks))
  }
  all_types <- c("m", "f", "gm", "ggm", "d", "gd", "ggd", "os", "ys", "s",
                 "fs", "hs", "oa", "ya", "a", "coa", "cya", "c", "nos", "nys",
                 "n", "sp")
  four <- timed(c("m", "d", "gm", "s"))
  all <- timed(all_types)
  list(persons = nrow(pop$opop), living = sum(living),
       unions = nrow(pop$omar), types = length(all_types),
       cpu_four = four[["cpu"]], elapsed_four = four[["elapsed"]],
       cpu_all = all[["cpu"]], elapsed_all = all[["elapsed"]],
       load = load_average())
}

# CPU seconds of kin_summary() of all types on the bundled example (a run of
# 100 years) at one year and at ten years in one call: ten years spread over
# the century (2010 to 2100, whose focal persons are twice those of one
# year) and ten years in a row (2041 to 2050). Medians of `reps` calls of
# each, one year and the ten years taken in turn, for each set of ten years
# on its own (what runs between the calls changes their times, through the
# garbage collector).
time_kin_years <- function(reps = 30L, seed = 42L) {
  d <- file.path(tempdir(), "kin-years")
  sup <- bralvin::bralvin_example(d)
  run <- bralvin::tamrel(basename(sup), seed = seed, workdir = d,
                         progress = FALSE)
  cpu <- function(years) {
    t <- system.time(bralvin::kin_summary(run, year = years))
    t[["user.self"]] + t[["sys.self"]]
  }
  in_turn <- function(years) {
    cpu(2050)
    cpu(years)
    times <- vapply(seq_len(reps), function(i) {
      c(cpu(2050), cpu(years))
    }, numeric(2))
    apply(times, 1, stats::median)
  }
  spread <- in_turn(seq(2010, 2100, by = 10))
  row <- in_turn(2041:2050)
  list(one = spread[[1]], ten = spread[[2]], ratio = spread[[2]] / spread[[1]],
       one_row = row[[1]], row = row[[2]], ratio_row = row[[2]] / row[[1]],
       load = load_average())
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) >= 1 && nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
  suppressPackageStartupMessages(library(bralvin))
  t <- time_kin_summary()
  cat(sprintf("persons %d, living %d, unions %d\n", t$persons, t$living,
              t$unions))
  cat(sprintf("m, d, gm, s: CPU %.1f s, elapsed %.1f s\n", t$cpu_four,
              t$elapsed_four))
  cat(sprintf("all %d types: CPU %.1f s, elapsed %.1f s\n", t$types,
              t$cpu_all, t$elapsed_all))
  cat("load average", t$load, "\n")
  y <- time_kin_years()
  cat(sprintf(paste("bundled example, all types, medians: one year CPU %.3f",
                    "s against ten years in one call, 2010 to 2100, %.3f s",
                    "(ratio %.2f, at most 2); one year %.3f s against 2041",
                    "to 2050 %.3f s (ratio %.2f); load average %s\n"),
              y$one, y$ten, y$ratio, y$one_row, y$row, y$ratio_row, y$load))
}
