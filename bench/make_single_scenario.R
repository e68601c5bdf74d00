# Writes a benchmark scenario of another shape than make_scenario.R's: a
# population that starts all single, ages 0 to 79 in equal numbers, 51.12 %
# men, in one group under the bundled example's rates of group 1 (deaths,
# births within and outside unions, marriage, divorce and cohabitation; no
# moves), marriage market as in the example with sample size 1000, one
# segment of 50 years, no census.
#
#   Rscript bench/make_single_scenario.R persons dir [RLIB]
#
# Writes single<persons>.opop, an empty single<persons>.omar and
# single<persons>.sup to dir. Run from the package root.

args <- commandArgs(trailingOnly = TRUE)
if (!length(args) %in% 2:3) stop("usage: make_single_scenario.R persons dir [RLIB]")
.libPaths(c(if (length(args) == 3) args[3] else "build/Rlib", .libPaths()))
suppressPackageStartupMessages(library(bralvin))
persons <- as.numeric(args[1])
dir <- args[2]
dir.create(dir, showWarnings = FALSE, recursive = TRUE)
name <- sprintf("single%d", as.integer(persons))

structure <- expand.grid(age = 0:79, sex = c("male", "female"))
structure$n <- ifelse(structure$sex == "male", 0.5112, 0.4888)
pop <- make_initial_population(structure, last_month = 1200, size = persons)
write_opop(pop, file.path(dir, paste0(name, ".opop")))
invisible(file.create(file.path(dir, paste0(name, ".omar"))))

# The example's first portion without the sections of group 2 and the moves.
sup <- readLines(file.path("inst/extdata", "example.sup"))
sup <- sup[seq_len(match("run", sup))]
section <- cumsum(grepl("^(death|marriage|divorce|cohab_prob|birth|transit) ", sup))
dropped <- unique(section[grepl("^([a-z_]+ 2 |transit )", sup)])
sup <- sup[!(section %in% dropped & section > 0)]
sup[1] <- sprintf("* bralvin benchmark %s: all single at the start, group 1's rates, 50 years",
                  name)
sup[sup == "segments 2"] <- "segments 1"
sup[sup == "input_file example"] <- paste("input_file", name)
sup[sup == "duration 600"] <- "duration 600"
sup[sup == "take_census 1"] <- "take_census 0"
sup <- append(sup, "marriage_sample_size 1000", after = match("marriage_queues 2", sup))
writeLines(sup, file.path(dir, paste0(name, ".sup")))
cat(sprintf("%s: %d persons, all single\n", name, nrow(pop)))
