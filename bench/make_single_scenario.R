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
# single<persons>.sup to dir, and three runs of 100 years on the same files:
# single<persons>_y.sup as one portion, single<persons>_yc.sup the same with
# a yearly kin census, and single<persons>_p.sup as 100 yearly portions, each
# repeating the rate sections as a scenario of yearly rates does (no
# numbered files). Run from the package root.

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

# 100 years: the header (up to the first portion's own lines), then portions.
first <- match("duration 600", sup)
header <- sup[seq_len(first - 1)]
# Each portion ends with its "run" line (the one-portion file ends at the end of the file).
portion <- sup[first:length(sup)]
portion <- c(portion[portion != "run"], "run")
portion[portion == "write_output 1"] <- "write_output 0"
century <- function(file, title, portions, months, census) {
  one <- portion
  one[one == "duration 600"] <- paste("duration", months)
  one[one == "take_census 0"] <- paste("take_census", census)
  head <- header
  head[1] <- sprintf("* bralvin benchmark %s: all single at the start, group 1's rates, %s",
                     name, title)
  head[head == "segments 1"] <- paste("segments", portions)
  writeLines(c(head, rep(one, portions)), file.path(dir, paste0(name, file, ".sup")))
}
century("_y", "100 years in one portion", 1, 1200, 0)
century("_yc", "100 years in one portion, yearly kin census", 1, 1200, 1)
century("_p", "100 yearly portions", 100, 12, 0)
cat(sprintf("%s: %d persons, all single\n", name, nrow(pop)))
