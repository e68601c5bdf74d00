# Writes one benchmark scenario: the bundled example's population repeated
# until it holds the asked number of living persons, with the example's rates
# run as a single segment of 100 years (two groups, two marriage queues,
# marriage sample size 1000), in two variants: without and with a yearly kin
# census.
#
#   Rscript bench/make_scenario.R persons dir [RLIB]
#
# persons: living persons at the start, a multiple of the example's 5,000.
# RLIB: the library holding the installed package (default: build/Rlib).
# Writes pop<persons>.opop and .omar, and the supervisory files
# pop<persons>.sup and pop<persons>c.sup (the census variant) to dir. Run
# from the package root. Deterministic: the copies differ only by their ids,
# and the simulation's random stream makes them diverge from the first month.
# The files are written a block of copies at a time (about a million records),
# so that ten million persons need no more memory in R than one million.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 2:3) stop("usage: make_scenario.R persons dir [RLIB]")
.libPaths(c(if (length(args) == 3) args[3] else "build/Rlib", .libPaths()))
suppressPackageStartupMessages(library(bralvin))
n_living <- as.numeric(args[1])
dir <- args[2]
dir.create(dir, showWarnings = FALSE, recursive = TRUE)

ext <- "inst/extdata"
pop <- read_opop(file.path(ext, "example.opop"))
mar <- read_omar(file.path(ext, "example.omar"))
per_copy <- sum(pop$deathdate == 0)
copies <- n_living / per_copy
if (copies < 1 || copies != round(copies)) {
  stop(sprintf("persons must be a multiple of %d", per_copy))
}
name <- sprintf("pop%d", as.integer(n_living))

n_pop <- nrow(pop)
n_mar <- nrow(mar)
shift <- function(x, by) ifelse(x == 0L, 0L, x + by)

# Copies `first` to `last` (numbered from 0) under new ids.
persons_of_copies <- function(first, last) {
  k <- rep(first:last, each = n_pop)
  persons <- pop[rep(seq_len(n_pop), last - first + 1), ]
  for (col in c("id", "mother", "father", "elder_sib_mother", "elder_sib_father",
                "last_child")) {
    persons[[col]] <- shift(persons[[col]], k * n_pop)
  }
  persons$last_marriage <- shift(persons$last_marriage, k * n_mar)
  persons
}
unions_of_copies <- function(first, last) {
  k <- rep(first:last, each = n_mar)
  unions <- mar[rep(seq_len(n_mar), last - first + 1), ]
  unions$id <- unions$id + k * n_mar
  unions$wife <- shift(unions$wife, k * n_pop)
  unions$husband <- shift(unions$husband, k * n_pop)
  unions$wife_prior <- shift(unions$wife_prior, k * n_mar)
  unions$husband_prior <- shift(unions$husband_prior, k * n_mar)
  unions
}

# Each block is written to a file of its own and appended to the whole.
write_in_blocks <- function(make, write, file) {
  per_block <- 200
  part <- tempfile()
  on.exit(unlink(part))
  unlink(file)
  file.create(file)
  for (first in seq(0, copies - 1, by = per_block)) {
    write(make(first, min(first + per_block, copies) - 1), part)
    file.append(file, part)
  }
}
write_in_blocks(persons_of_copies, write_opop, file.path(dir, paste0(name, ".opop")))
write_in_blocks(unions_of_copies, write_omar, file.path(dir, paste0(name, ".omar")))

# The supervisory files: the example's first portion, changed to one segment
# of 1200 months.
for (census in c(FALSE, TRUE)) {
  sup_name <- paste0(name, if (census) "c" else "")
  sup <- readLines(file.path(ext, "example.sup"))
  sup <- sup[seq_len(match("run", sup))]
  sup[1] <- sprintf("* bralvin benchmark %s: the example's rates, one segment of 100 years%s",
                    sup_name, if (census) ", kin census" else "")
  sup[sup == "segments 2"] <- "segments 1"
  sup[sup == "input_file example"] <- paste("input_file", name)
  sup[sup == "duration 600"] <- "duration 1200"
  sup[sup == "take_census 1"] <- sprintf("take_census %d", as.integer(census))
  at <- match("marriage_queues 2", sup)
  sup <- append(sup, "marriage_sample_size 1000", after = at)
  writeLines(sup, file.path(dir, paste0(sup_name, ".sup")))
}

cat(sprintf("%s: %.0f persons (%.0f living), %.0f unions\n", name, n_pop * copies,
            n_living, n_mar * copies))
