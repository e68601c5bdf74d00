# CPU time of kin_summary() on a population of 1,000,000 living persons
# descending from six earlier generations, all linked by mother and father,
# with unions for the couples and a tenth of the children fathered outside
# them (half-siblings).
#
#   Rscript bench/kin_summary.R [R library]

args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1 && nzchar(args[1])) .libPaths(c(args[1], .libPaths()))
suppressPackageStartupMessages(library(bralvin))
set.seed(20261215)

month <- 3000L
# Generation k is born from month 3000 - 300 * (6 - k) over 25 years; the
# living are the younger generations and part of the older ones.
make_population <- function(founders = 312000L, kids_per_couple = 2.1) {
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

pop <- make_population()
living <- with(pop$opop, birthdate <= month & (deathdate == 0 | deathdate > month))
cat(sprintf("persons %d, living %d, unions %d\n", nrow(pop$opop), sum(living),
            nrow(pop$omar)))
load <- function() sprintf("load average %s", paste(
  strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "))
cat(load(), "\n")
time_it <- function(types, label) {
  gc()
  t <- system.time(ks <- kin_summary(pop$opop, month = month, types = types,
                                     omar = pop$omar))
  cat(sprintf("%-28s CPU %6.1f s (user %.1f, system %.1f), elapsed %6.1f s, %d rows\n",
              label, t[["user.self"]] + t[["sys.self"]], t[["user.self"]],
              t[["sys.self"]], t[["elapsed"]], nrow(ks)))
  ks
}
ks <- time_it(c("m", "d", "gm", "s"), "m, d, gm, s")
ks <- time_it(names(bralvin:::kin_summary_types), "all 22 types")
cat(load(), "\n")
print(subset(ks, focal_age == 40 & focal_sex == "female")[, 1:6])
