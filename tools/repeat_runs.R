# Runs the bundled example N times (default 20) in one R process: every run
# must give the same result files, and the process's resident memory must
# stop growing after the first run.
# Usage: Rscript tools/repeat_runs.R RLIB [N] [MAX_GROWTH_MB]
args <- commandArgs(trailingOnly = TRUE)
library(bralvin, lib.loc = args[1])
n <- if (length(args) >= 2) as.integer(args[2]) else 20L
max_growth <- if (length(args) >= 3) as.numeric(args[3]) else 8

rss_mb <- function() {
  status <- readLines("/proc/self/status")
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS:", status, value = TRUE))) / 1024
}

work <- tempfile("bralvin-repeat-")
dir.create(work)
file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), work)
sums <- character(0)
rss <- numeric(0)
secs <- numeric(0)
for (i in seq_len(n)) {
  t <- system.time(run <- tamrel("example.sup", seed = 42, workdir = work, progress = FALSE))
  results <- sort(list.files(run$dir, pattern = "^result\\.", full.names = TRUE))
  sums[i] <- paste(basename(results), tools::md5sum(results), collapse = " ")
  invisible(gc())
  rss[i] <- rss_mb()
  secs[i] <- t[["elapsed"]]
  cat(sprintf("run %2d: %.1f s, resident %.1f MB, %d result files\n", i, secs[i], rss[i],
              length(results)))
}
unlink(work, recursive = TRUE)
identical_results <- all(sums == sums[1])
growth <- if (n >= 2) max(rss[-1]) - rss[2] else 0
cat(sprintf("identical result files in all %d runs: %s\n", n, identical_results))
cat(sprintf("resident memory after run 1: %.1f MB; after run 2: %.1f MB; largest later: %.1f MB (growth %.1f MB)\n",
            rss[1], if (n >= 2) rss[2] else NA, max(rss), growth))
if (!identical_results || growth > max_growth) quit(status = 1)
