# An interrupt during a run, sent to a separate R process as Ctrl-C would be:
# the run ends after the month in progress and the session goes on working.

test_that("SIGINT ends a run between months and leaves the R session usable", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  sup <- readLines("example.sup")
  writeLines(sub("^duration .*", "duration 60000", sup), "long.sup")
  writeLines(sub("^duration .*", "duration 12", sup), "short.sup")
  lib <- dirname(system.file(package = "bralvin"))

  child <- callr::r_bg(function(lib, dir) {
    library(bralvin, lib.loc = lib)
    first <- tryCatch(
      tamrel("long.sup", seed = 3, workdir = dir, progress = FALSE),
      interrupt = function(c) "interrupted"
    )
    second <- tamrel("short.sup", seed = 3, workdir = dir, progress = FALSE)
    list(first = first, second = second$dir, wd = getwd())
  }, args = list(lib, dir))
  withr::defer(child$kill())

  log_file <- file.path(dir, "sim_results_long.sup_3_", "logfile.log")
  running <- FALSE
  for (i in 1:600) {
    Sys.sleep(0.1)
    if (file.exists(log_file) && any(grepl("^month:", readLines(log_file, warn = FALSE)))) {
      running <- TRUE
      break
    }
  }
  expect_true(running)
  child$interrupt()
  child$wait(60000)
  result <- child$get_result()

  expect_equal(result$first, "interrupted")
  expect_true(file.exists(file.path(result$second, "result.opop")))
  # The wrapper put the child's working directory back after the interrupt.
  expect_equal(normalizePath(result$wd), normalizePath(dir))
  log <- readLines(log_file)
  expect_match(log[length(log)],
               "Interrupted after month [0-9]+ of segment [12]; the run ends here$")
  expect_false(file.exists(file.path(dir, "sim_results_long.sup_3_", "result.opop")))
})
