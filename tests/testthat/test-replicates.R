# Replicates: checks before dispatch, runs on several future backends,
# failures, stacked results and their summary, plots with bands.

# Every file under the output directories of `seeds` in `dir`, as raw bytes,
# named by directory and file. The log's segment lines end with the time the
# segment took and the clock time; those are blanked, the rest is compared.
output_bytes <- function(dir, seeds, supfile = "short.sup") {
  out <- list()
  for (s in seeds) {
    run_dir <- file.path(dir, sprintf("sim_results_%s_%d_", supfile, s))
    for (f in sort(list.files(run_dir))) {
      bytes <- readBin(file.path(run_dir, f), "raw",
                       file.size(file.path(run_dir, f)))
      if (f == "logfile.log") {
        text <- gsub(" in [0-9.]+ s at [0-9: -]+\n", " in - s at -\n",
                     rawToChar(bytes))
        bytes <- charToRaw(text)
      }
      out[[paste(basename(run_dir), f, sep = "/")]] <- bytes
    }
  }
  out
}

# Sets a future plan for the calling test, restoring the previous one after.
local_plan <- function(..., env = parent.frame()) {
  old <- future::plan(...)
  withr::defer(future::plan(old), envir = env)
}

test_that("supfile_inputs() finds the files a run opens at its start", {
  dir <- withr_local_dir()
  writeLines(c("x", "inner 1"), "inner.sup")
  cases <- list(
    list(lines = c("* first line, never read", "input_file pop", "run",
                   "input_file later"),
         inputs = "pop.opop"),
    list(lines = c("input_file skipped", "segments 1"), inputs = ".opop"),
    list(lines = c("*", "input_file \"my pop\" # comment", "read_xtra 1"),
         inputs = c("my pop.opop", "my pop.opox")),
    list(lines = c("*", "input_file p", "read_xtra 0", "run", "read_xtra 1"),
         inputs = "p.opop"),
    list(lines = c("*", "include inner.sup", "input_file p#x",
                   "include none.sup", "run", "include late.sup"),
         inputs = c("inner.sup", "none.sup", "late.sup", "p.opop")),
    list(lines = c("*", "# input_file commented", "  input_file\tq"),
         inputs = "q.opop")
  )
  for (case in cases) {
    writeLines(case$lines, "main.sup")
    expect_equal(supfile_inputs("main.sup"), case$inputs,
                 info = paste(case$lines, collapse = " | "))
  }
  # an include read in the first portion sets the population files
  writeLines(c("*", "input_file from_include"), "inner.sup")
  writeLines(c("*", "input_file main", "include inner.sup"), "main.sup")
  expect_equal(supfile_inputs("main.sup"), c("inner.sup", "from_include.opop"))
  # an include of itself is followed once
  writeLines(c("*", "include main.sup", "input_file m"), "main.sup")
  expect_equal(supfile_inputs("main.sup"), c("main.sup", "m.opop"))
})

test_that("tamrel_replicates() stops before dispatching anything", {
  d <- short_example(12)
  writeLines(sub("^input_file .*", "input_file absent",
                 readLines(file.path(d, "short.sup"))),
             file.path(d, "no_pop.sup"))
  writeLines(c(readLines(file.path(d, "short.sup")), "include gone.sup"),
             file.path(d, "no_include.sup"))
  cases <- list(
    list(args = list("missing.sup", n = 2, workdir = d),
         error = "Supervisory file 'missing.sup' not found in"),
    list(args = list("no_pop.sup", n = 2, workdir = d),
         error = "Input file 'absent.opop' named by 'no_pop.sup' not found"),
    list(args = list("no_include.sup", n = 2, workdir = d),
         error = "Input file 'gone.sup' named by"),
    list(args = list("short.sup", n = 2, workdir = file.path(d, "nowhere")),
         error = "working directory .* does not exist"),
    list(args = list("short.sup", seeds = c(3, -1, 2.5, 2^31), workdir = d),
         error = "from 0 to 2147483647; not: -1, 2.5, 2147483648"),
    list(args = list("short.sup", seeds = c("7", "x7"), workdir = d),
         error = "not: x7"),
    list(args = list("short.sup", seeds = c(4, 4), workdir = d),
         error = "Seeds must differ"),
    list(args = list("short.sup", workdir = d), error = "Give either `n`"),
    list(args = list("short.sup", n = 2, seeds = 1:2, workdir = d),
         error = "Give either `n`"),
    list(args = list("short.sup", n = 0, workdir = d),
         error = "`n` must be a whole number"),
    list(args = list("short.sup", n = 1, workdir = d,
                     compatibility_mode = -1),
         error = "`compatibility_mode` must be 0 or 1, not -1"),
    list(args = list("short.sup", n = 1, workdir = d, progress = TRUE),
         error = "sets `progress` of every run itself"),
    list(args = list("short.sup", n = 1, workdir = d, sead = 3),
         error = "tamrel\\(\\) has no argument `sead`"),
    list(args = list("short.sup", n = 1, workdir = d, workers = 2, cl = 1),
         error = "not both")
  )
  local_plan(future::sequential)
  for (case in cases) {
    # an error, not a result with failed replicates: nothing was dispatched
    expect_error(do.call(tamrel_replicates, case$args), case$error,
                 info = case$error)
  }
  expect_length(list.files(d, pattern = "^sim_results_"), 0)
})

test_that("the same seeds give the same files under every future backend", {
  skip_without_engine()
  skip_if_not_installed("future.batchtools")
  base <- withr_local_dir()
  # background R sessions find the package where this one does
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  seeds <- c(3, 17, 29, 101)
  plans <- list(
    sequential = list(future::sequential),
    multisession = list(future::multisession, workers = 2),
    batchtools = list(future.batchtools::batchtools_local)
  )
  bytes <- list()
  for (name in names(plans)) {
    d <- short_example(24)
    do.call(local_plan, plans[[name]])
    reps <- tamrel_replicates("short.sup", seeds = seeds, workdir = d)
    expect_equal(nrow(reps$failures), 0, info = name)
    expect_equal(vapply(reps$runs, `[[`, 0, "seed"), seeds, info = name)
    bytes[[name]] <- output_bytes(d, seeds)
  }
  expect_gt(length(bytes$sequential), 4 * 10)
  expect_identical(bytes$multisession, bytes$sequential)
  expect_identical(bytes$batchtools, bytes$sequential)
})

test_that("a failed replicate reports its seed without stopping the others", {
  skip_without_engine()
  d <- short_example(12)
  # a file where seed 2's output directory would go
  writeLines("in the way", file.path(d, "sim_results_short.sup_2_"))
  local_plan(future::sequential)
  withr::local_options(progressr.enable = TRUE)
  steps <- character()
  expect_warning(
    withCallingHandlers(
      reps <- tamrel_replicates("short.sup", n = 3, workdir = d),
      progression = function(p) {
        if (p$type == "update") steps <<- c(steps, p$message)
      }
    ),
    "replicate with seed 2 failed"
  )
  # progressr hears of every replicate as it ends
  expect_equal(steps, c("seed 1 done", "seed 2 failed", "seed 3 done"))
  expect_equal(reps$seeds, 1:3)
  expect_equal(reps$failures$seed, 2)
  expect_match(reps$failures$message, "sim_results_short.sup_2_")
  expect_null(reps$runs[[2]])
  expect_equal(vapply(reps$runs[c(1, 3)], `[[`, 0, "seed"), c(1, 3))
  expect_output(print(reps), "2 of 3 succeeded")
  expect_output(print(reps), "seed 2 FAILED")
  # the results of replicates leave the failed one out
  expect_equal(unique(population_trends(reps)$seed), c(1, 3))
  # the same seed in this process gives the same output again
  again <- tamrel("short.sup", seed = 3, workdir = d, suffix = "again")
  expect_identical(read_opop(file.path(again$dir, "result.opop")),
                   read_opop(file.path(reps$runs[[3]]$dir, "result.opop")))
})

test_that("`cl` and `workers` set a plan for the call only", {
  skip_without_engine()
  d <- short_example(12)
  local_plan(future::sequential)
  cl <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cl), add = TRUE)
  parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths())
  on_cl <- tamrel_replicates("short.sup", seeds = 5, workdir = d, cl = cl)
  expect_equal(on_cl$runs[[1]]$seed, 5)
  expect_equal(parallel::clusterEvalQ(cl, 1 + 1)[[1]], 2)
  expect_true(inherits(future::plan(), "sequential"))
  on_workers <- tamrel_replicates("short.sup", seeds = 6, workdir = d,
                                  workers = 1)
  expect_equal(on_workers$runs[[1]]$seed, 6)
  expect_true(inherits(future::plan(), "sequential"))
})

test_that("summarise_replicates() gives means, errors and t intervals", {
  rows <- data.frame(
    seed = rep(1:3, each = 2), year = rep(2000:2001, 3),
    sex = "female", births = c(10, 12, 14, NA, 12, 20)
  )
  s <- summarise_replicates(rows, by = c("year", "sex"))
  expect_equal(s$year, 2000:2001)
  expect_equal(s$variable, factor(c("births", "births")))
  expect_equal(s$n, c(3, 2))
  expect_equal(s$mean, c(12, 16))
  expect_equal(s$se, c(sd(c(10, 14, 12)) / sqrt(3), 4))
  expect_equal(s$upper - s$mean, qt(0.975, c(2, 1)) * s$se)
  # births are never negative: the wide interval of 2001 stops at 0
  expect_equal(s$lower, c(s$mean[1] - (s$upper[1] - s$mean[1]), 0))
  one <- summarise_replicates(rows[rows$seed == 1, ], by = "year")
  expect_equal(one$mean, c(10, 12))
  expect_true(all(is.na(one$se) & is.na(one$lower)))
  expect_error(summarise_replicates(rows), "with `by`")
  expect_error(summarise_replicates(rows, by = "age"), "age")
  expect_error(summarise_replicates(rows, by = "year", values = "sex"),
               "numeric columns")
})

test_that("analyses of replicates stack the runs and summarise them", {
  skip_without_engine()
  d <- short_example(24)
  local_plan(future::sequential)
  reps <- tamrel_replicates("short.sup", seeds = c(8, 9), workdir = d)
  runs <- reps$runs
  stacked <- function(f, ...) {
    rbind(cbind(seed = 8L, f(runs[[1]], ...)), cbind(seed = 9L, f(runs[[2]], ...)))
  }
  same_rows <- function(a, b) {
    attr(a, "replicate_keys") <- NULL
    expect_equal(a, b, ignore_attr = "row.names")
  }
  tr <- population_trends(reps)
  same_rows(tr, stacked(population_trends))
  same_rows(simulated_rates(reps, age_width = 10),
            stacked(simulated_rates, age_width = 10))
  same_rows(read_census(reps),
            stacked(function(run) read_results(run)$census))

  # the summary against a hand computation on the two replicates
  s <- summarise_replicates(tr)
  a <- population_trends(runs[[1]])
  b <- population_trends(runs[[2]])
  for (v in c("population", "births", "deaths", "unions")) {
    one <- s[s$variable == v, ]
    expect_equal(one$year, a$year)
    expect_equal(one$n, rep(2L, nrow(a)), info = v)
    expect_equal(one$mean, (a[[v]] + b[[v]]) / 2, info = v)
    expect_equal(one$se, abs(a[[v]] - b[[v]]) / 2, info = v)
    expect_equal(one$upper, (a[[v]] + b[[v]]) / 2 +
                   12.7062047361747 * abs(a[[v]] - b[[v]]) / 2, info = v)
  }

  # read once, analyse without reading again
  res <- read_results(reps)
  expect_s3_class(res, "tamrel_replicate_results")
  expect_equal(res$runs$seed, c(8, 9))
  expect_equal(res$opop[res$opop$seed == 9, -1],
               read_results(runs[[2]])$opop, ignore_attr = "row.names")
  expect_identical(population_trends(res), tr)
  expect_identical(read_census(res), read_census(reps))
  expect_output(print(res), "2 replicates")

  # plots draw the means with their intervals
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  drawn <- plot_population(reps, engine = "base")
  expect_equal(drawn$births, (a$births + b$births) / 2)
  pyr <- plot_pyramid(res, engine = "base")
  expect_true(all(pyr$lower <= pyr$value & pyr$value <= pyr$upper))
  living <- c(sum(read_results(runs[[1]])$opop$deathdate == 0),
              sum(read_results(runs[[2]])$opop$deathdate == 0))
  expect_equal(sum(pyr$value), mean(living))
  skip_if_not_installed("ggplot2")
  geoms <- function(p) vapply(p$layers, function(l) class(l$geom)[1], "")
  expect_true("GeomRibbon" %in% geoms(plot_population(reps)))
  expect_true("GeomErrorbar" %in% geoms(plot_pyramid(reps)))
  expect_false("GeomRibbon" %in% geoms(plot_population(runs[[1]])))
})

test_that("the shipped Slurm template renders a job script", {
  skip_if_not_installed("batchtools")
  skip_if_not_installed("brew")
  template <- system.file("batchtools", "slurm.tmpl", package = "bralvin")
  expect_true(nzchar(template))
  expect_equal(batchtools::makeClusterFunctionsSlurm(template = template)$name,
               "Slurm")
  render <- function(resources) {
    env <- list2env(list(job.name = "rep", log.file = "job.log",
                         uri = "jobs/1.rds", resources = resources))
    utils::capture.output(brew::brew(template, envir = env))
  }
  full <- render(list(walltime = 3600, memory = 2048, partition = "short"))
  expect_true(all(c("#SBATCH --job-name=rep", "#SBATCH --time=60",
                    "#SBATCH --mem=2048", "#SBATCH --partition=short") %in%
                    full))
  expect_true("Rscript -e 'batchtools::doJobCollection(\"jobs/1.rds\")'" %in%
                full)
  expect_false(any(grepl("--time|--mem|--partition", render(list()))))
})

test_that("an interrupt under plan(sequential) stops the whole call", {
  skip_without_engine()
  skip_on_os("windows")
  skip_if_not_installed("callr")
  d <- short_example(60000)
  child <- callr::r_bg(function(lib, dir) {
    library(bralvin, lib.loc = lib)
    tryCatch(
      tamrel_replicates("short.sup", seeds = c(3, 4), workdir = dir),
      interrupt = function(c) "interrupted"
    )
  }, args = list(dirname(system.file(package = "bralvin")), d))
  withr::defer(child$kill())
  log_file <- file.path(d, "sim_results_short.sup_3_", "logfile.log")
  for (i in 1:600) {
    if (file.exists(log_file) &&
      any(grepl("^month:", readLines(log_file, warn = FALSE)))) break
    Sys.sleep(0.1)
  }
  child$interrupt()
  child$wait(60000)
  expect_equal(child$get_result(), "interrupted")
  expect_match(tail(readLines(log_file), 1), "Interrupted after month [0-9]+ of segment")
  # the second replicate never started
  expect_false(dir.exists(file.path(d, "sim_results_short.sup_4_")))
})

test_that("kin_summary() of replicates stacks the runs and summarises them", {
  skip_without_engine()
  d <- short_example(120)
  local_plan(future::sequential)
  reps <- tamrel_replicates("short.sup", seeds = c(8, 9), workdir = d)
  args <- list(types = c("m", "d"), focal_age = c(10, 30, 50))
  ks <- do.call(kin_summary, c(list(reps), args))
  a <- do.call(kin_summary, c(list(reps$runs[[1]]), args))
  b <- do.call(kin_summary, c(list(reps$runs[[2]]), args))
  expect_equal(ks[ks$seed == 8, -1], a, ignore_attr = TRUE)
  expect_equal(ks[ks$seed == 9, -1], b, ignore_attr = TRUE)
  keys <- c("kin", "focal_age", "focal_sex")
  s <- summarise_replicates(ks, by = keys, values = "mean")
  both <- merge(s, merge(a, b, by = keys), by = keys)
  expect_gt(nrow(both), 0)
  expect_equal(both$n, rep(2L, nrow(both)))
  expect_equal(both$mean, (both$mean.x + both$mean.y) / 2)
  expect_equal(both$se, abs(both$mean.x - both$mean.y) / 2)
})
