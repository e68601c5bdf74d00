# CPU seconds of the R package's population readers and writers and of
# simulated_rates() at country scale, with their targets beside them.
#
#   Rscript bench/r_io.R RLIB [persons] [repeats]
#
# RLIB: the library holding the installed package (make r-install puts it in
# build/Rlib). Defaults: 1,000,000 persons (and as many unions), best of 3
# repeats. The population is synthetic and deterministic: a fifth born before
# the simulated century, the others during it, each child with a mother of
# childbearing age, most of the older persons dead. Prints one line per
# function; the files written twice are compared byte for byte.

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript bench/r_io.R RLIB [persons] [repeats]")
.libPaths(c(args[1], .libPaths()))
n <- if (length(args) >= 2) as.integer(args[2]) else 1000000L
repeats <- if (length(args) >= 3) as.integer(args[3]) else 3L
suppressPackageStartupMessages(library(bralvin))

start <- 1201L
end <- 2400L

synthetic_persons <- function(n) {
  set.seed(20261215)
  founders <- n %/% 5L
  birthdate <- sort(c(sample.int(start - 1L, founders, replace = TRUE),
                      start + sample.int(end - start + 1L, n - founders,
                                         replace = TRUE) - 1L))
  sex <- as.integer(runif(n) < 0.49)
  # a mother born 15 to 45 years before the child, among the women before it
  women <- which(sex == 1L)
  lo <- findInterval(birthdate - 540L, birthdate[women]) + 1L
  hi <- findInterval(birthdate - 180L, birthdate[women])
  has_mother <- seq_len(n) > founders & hi >= lo
  pick <- lo + floor(runif(n) * pmax(hi - lo + 1L, 0L))
  mother <- ifelse(has_mother, women[pmin(pick, length(women))], 0L)
  age_at_death <- as.integer(rweibull(n, shape = 4, scale = 80 * 12))
  deathdate <- birthdate + age_at_death
  deathdate[deathdate > end] <- 0L
  data.frame(
    id = seq_len(n), sex = sex, group = sample(1:3, n, replace = TRUE),
    next_event = ifelse(deathdate > 0, 65L, sample(0:4, n, replace = TRUE)),
    birthdate = birthdate, mother = mother,
    father = ifelse(has_mother, sample.int(n, n, replace = TRUE), 0L),
    elder_sib_mother = 0L, elder_sib_father = 0L,
    last_child = sample(c(0L, seq_len(n)), n, replace = TRUE),
    last_marriage = sample(0:(n %/% 2L), n, replace = TRUE),
    mstatus = sample(1:5, n, replace = TRUE), deathdate = deathdate,
    fmult = ifelse(sex == 1L, round(runif(n, 0, 2.4), 6), 0)
  )
}

synthetic_unions <- function(n) {
  start_date <- sample(600:2400, n, replace = TRUE)
  ended <- runif(n) < 0.4
  data.frame(
    id = seq_len(n), wife = sample.int(n, n), husband = sample.int(n, n),
    start_date = start_date,
    end_date = ifelse(ended, pmin(start_date + 120L, 2400L), 0L),
    reason_end = ifelse(ended, sample(2:6, n, replace = TRUE), 16L),
    wife_prior = pmax(seq_len(n) - 7L, 0L), husband_prior = 0L
  )
}

cpu_seconds <- function(expr) {
  best <- Inf
  for (i in seq_len(repeats)) {
    gc()
    t <- system.time(force(expr()))
    best <- min(best, t[["user.self"]] + t[["sys.self"]] +
                  t[["user.child"]] + t[["sys.child"]])
  }
  best
}

dir <- tempfile("bralvin-r-io-")
dir.create(dir)
on.exit(unlink(dir, recursive = TRUE))
opop_file <- file.path(dir, "pop.opop")
omar_file <- file.path(dir, "pop.omar")
persons <- synthetic_persons(n)
unions <- synthetic_unions(n)

figures <- list(
  list(name = "write_opop", target = 3,
       seconds = cpu_seconds(function() write_opop(persons, opop_file))),
  list(name = "write_omar", target = 3,
       seconds = cpu_seconds(function() write_omar(unions, omar_file))),
  list(name = "read_opop", target = 1,
       seconds = cpu_seconds(function() read_opop(opop_file)))
)
read_back <- read_opop(opop_file)
figures[[4]] <- list(
  name = "simulated_rates", target = 3,
  seconds = cpu_seconds(function() {
    simulated_rates(read_back, start_month = start, end_month = end,
                    firstyear = 2000)
  })
)

# Read back and written again, both files must come out the same.
again <- file.path(dir, "again")
write_opop(read_back, again)
same_opop <- identical(unname(tools::md5sum(again)),
                       unname(tools::md5sum(opop_file)))
write_omar(read_omar(omar_file), again)
same_omar <- identical(unname(tools::md5sum(again)),
                       unname(tools::md5sum(omar_file)))

load <- tryCatch(readLines("/proc/loadavg", n = 1L), error = function(e) "?")
cat(sprintf("R readers and writers, %s persons and as many unions: CPU seconds, best of %d (load %s)\n",
            format(n, big.mark = ","), repeats, sub(" .*", "", load)))
for (f in figures) {
  cat(sprintf("  %-16s %6.2f s   target < %g s   %s\n", f$name, f$seconds,
              f$target, if (f$seconds < f$target) "met" else "NOT MET"))
}
cat(sprintf("  %-16s %s\n", "round trip",
            if (same_opop && same_omar) "byte-identical (.opop, .omar)" else
              "FILES DIFFER"))
invisible(if (!same_opop || !same_omar) quit(status = 1))
