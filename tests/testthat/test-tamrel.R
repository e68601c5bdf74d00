# The registered routine, its argument conversion and its error conditions.

test_that("the run is the only registered routine", {
  routines <- getDLLRegisteredRoutines("bralvin")
  expect_identical(names(routines$.Call), "_bralvin_startTamrelWithFile")
  expect_equal(routines$.Call[["_bralvin_startTamrelWithFile"]]$numParameters, 4L)
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)
  expect_false(is.loaded("startTamrelWithFile"))
  expect_false(is.loaded("main1"))
})

test_that("a non-string argument fails the conversion before anything runs", {
  dir <- withr_local_dir()
  cases <- list(
    list(args = list("x.sup", 42, "0", ""), type = "double", extent = 1),
    list(args = list(1L, "42", "0", 2), type = "double", extent = 1),
    list(args = list("x.sup", "42", character(0), ""), type = "character", extent = 0),
    list(args = list(NULL, "42", "0", ""), type = "NULL", extent = 0)
  )
  for (case in cases) {
    err <- tryCatch(
      do.call(.Call, c(list("_bralvin_startTamrelWithFile"), case$args)),
      error = function(e) e
    )
    expect_s3_class(err, "error")
    expect_equal(class(err)[1], "Rcpp::not_compatible")
    expect_equal(
      conditionMessage(err),
      sprintf("Expecting a single string value: [type=%s; extent=%d].", case$type, case$extent)
    )
  }
  expect_length(list.files(dir), 0)
})

test_that("a fatal stop reaches R as an Rcpp::exception error with the engine's message", {
  withr_local_dir()
  err <- tryCatch(
    .Call("_bralvin_startTamrelWithFile", "missing.sup", "42", "0", ""),
    error = function(e) e
  )
  expect_equal(class(err)[1], "Rcpp::exception")
  expect_true("error" %in% class(err))
  expect_match(conditionMessage(err), "^cant open ratefile .*No such file or directory$")
})

test_that("tamrel() checks its arguments before calling the engine", {
  dir <- withr_local_dir()
  expect_error(tamrel("nothere.sup"), "not found")
  writeLines("* x", "a.sup")
  expect_error(tamrel("a.sup", seed = -1), "whole number")
  expect_error(tamrel("a.sup", seed = 1.5), "whole number")
  expect_error(tamrel(c("a.sup", "b.sup")), "single character string")
  expect_error(tamrel("a.sup", workdir = file.path(dir, "nope")), "does not exist")
  expect_equal(list.files(dir), "a.sup")
})

test_that("bad supervisory input ends in an R error and the session stays usable", {
  dir <- withr_local_dir()
  writeLines(c("* first line is skipped", "segments 1", "duration 0", "fristyear 2000"), "bad.sup")
  err <- tryCatch(tamrel("bad.sup", seed = 1), error = function(e) e)
  expect_equal(
    conditionMessage(err),
    paste("can't load rate file! Stopping Simulation. bad.sup line 4: Syntax error:",
          "fristyear is not a directive; did you mean firstyear?")
  )
  log <- readLines(file.path("sim_results_bad.sup_1_", "logfile.log"))
  expect_true(any(grepl("l_error - file: bad.sup line:3 : Syntax error", log, fixed = TRUE)))

  writeLines(c("* no segments", "duration 0"), "noseg.sup")
  expect_error(tamrel("noseg.sup", seed = 1), "sets no number of segments")
  expect_error(tamrel("bad.sup", seed = "-3"), "must be a whole number from 0 to 2147483647, not -3")
})

test_that("the working directory is restored after a failed run", {
  dir <- withr_local_dir()
  sub <- file.path(dir, "sub")
  dir.create(sub)
  writeLines(c("* x", "segments 1"), file.path(sub, "nopop.sup"))
  before <- getwd()
  expect_error(tamrel("nopop.sup", workdir = sub), "can't open initial pop file")
  expect_equal(getwd(), before)
})

test_that("the example repeats byte for byte with its seed and differs with another", {
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  runs <- list(
    a = tamrel("example.sup", seed = 11, suffix = "a", progress = FALSE),
    b = tamrel("example.sup", seed = 11, suffix = "b", progress = FALSE),
    c = tamrel("example.sup", seed = 12, progress = FALSE)
  )
  results <- c("result.opop", "result.omar", "result.otx", "result.pyr", "result.stat1")
  checksum <- function(run) unname(tools::md5sum(file.path(run$dir, results)))
  expect_equal(checksum(runs$a), checksum(runs$b))
  expect_false(any(checksum(runs$a)[1:2] == checksum(runs$c)[1:2]))
  expect_true(file.exists(file.path(runs$a$dir, "result.opop1")))
  expect_output(print(runs$a), "months:    1200 \\(1201 to 2400\\)")
})

test_that("a run after a failed run gives the output of a fresh process", {
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  first <- tamrel("example.sup", seed = 5, suffix = "first", progress = FALSE)
  writeLines(c("* broken", "segments 1", "bogus_directive"), "broken.sup")
  expect_error(tamrel("broken.sup", seed = 5), "can't load rate file")
  second <- tamrel("example.sup", seed = 5, suffix = "second", progress = FALSE)
  results <- c("result.opop", "result.omar", "result.pyr")
  expect_equal(
    unname(tools::md5sum(file.path(first$dir, results))),
    unname(tools::md5sum(file.path(second$dir, results)))
  )
})

test_that("progress = TRUE reports segment, month and living persons", {
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  sup <- readLines("example.sup")
  writeLines(sub("^duration .*", "duration 24", sup), "short.sup")
  shown <- capture.output(tamrel("short.sup", seed = 1, progress = TRUE), type = "message")
  expect_true(any(grepl("segment 1  month [0-9]+ \\(24/24\\)  living [0-9]+", shown)))
  quiet <- capture.output(tamrel("short.sup", seed = 1, progress = FALSE), type = "message")
  expect_length(quiet, 0)
})

test_that("a supervisory file's inputs are found in its own folder from any working directory", {
  dir <- withr_local_dir()
  sup <- bralvin_example(file.path(dir, "example"))
  writeLines(sub("^duration .*", "duration 12", readLines(sup)), sup)
  dir.create("elsewhere")
  withr::with_dir("elsewhere", run <- tamrel(sup, seed = 1, progress = FALSE))
  expect_equal(run$dir, file.path(dirname(sup), "sim_results_example.sup_1_"))
  expect_true(file.exists(file.path(run$dir, "result.opop")))
  expect_length(list.files("elsewhere"), 0)

  # a missing input names the folder and leaves no output directory behind
  writeLines(c("* x", "segments 1", "duration 12", "input_file gone"),
             file.path(dir, "example", "gone.sup"))
  withr::with_dir("elsewhere", err <- tryCatch(
    tamrel(file.path("..", "example", "gone.sup"), progress = FALSE),
    error = function(e) e
  ))
  expect_s3_class(err, "Rcpp::exception")
  expect_match(conditionMessage(err), "gone.opop.*looked in '.*/example'")
  expect_false(dir.exists(file.path(dir, "example", "sim_results_gone.sup_42_")))
  expect_length(list.files("elsewhere"), 0)
})

test_that("the census gives the same files on any number of threads", {
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  sup <- readLines("example.sup")
  writeLines(sub("^duration .*", "duration 120", sup), "short.sup")
  results <- c("result.stat1", "result.opop", "result.omar", "result.pyr")
  checksum <- function(threads) {
    withr::local_options(bralvin.threads = threads)
    run <- tamrel("short.sup", seed = 3, suffix = paste0("t", threads), progress = FALSE)
    unname(tools::md5sum(file.path(run$dir, results)))
  }
  one <- checksum(1)
  expect_false(anyNA(one))
  expect_equal(checksum(2), one)
  expect_equal(checksum(7L), one)

  for (bad in list(0, 65, 1.5, NA, "2", c(1, 2))) {
    withr::local_options(bralvin.threads = bad)
    expect_error(tamrel("short.sup", seed = 3, progress = FALSE),
                 "option bralvin.threads must be a single whole number from 1 to 64")
  }
})

test_that("the command-line program takes --threads and refuses bad values", {
  cli <- Sys.getenv("BRALVIN_CLI")
  skip_if_not(nzchar(cli) && file.exists(cli), "command-line program not built")
  dir <- withr_local_dir()
  file.copy(list.files(system.file("extdata", package = "bralvin"), full.names = TRUE), dir)
  writeLines(sub("^duration .*", "duration 60", readLines("example.sup")), "short.sup")
  run <- function(...) {
    system2(cli, c(..., "short.sup", "4"), stdout = TRUE, stderr = TRUE)
  }
  for (bad in c("0", "65", "x", "2x", "")) {
    out <- suppressWarnings(run("--threads", shQuote(bad), "--console-log-level", "50"))
    expect_equal(attr(out, "status"), 2L)
    expect_match(out[1], "bad number of threads for --threads", fixed = TRUE)
  }
  stat <- function(threads) {
    system2(cli, c("--threads", threads, "--console-log-level", "50", "short.sup", "4", "0",
                   paste0("t", threads)))
    unname(tools::md5sum(file.path(paste0("sim_results_short.sup_4_t", threads), "result.stat1")))
  }
  one <- stat(1)
  expect_false(is.na(one))
  expect_equal(stat(3), one)
})

test_that("a run never empties its supervisory file; a suffix holding a path is refused", {
  d <- short_example(12)
  sup <- file.path(d, "short.sup")
  original <- readBin(sup, "raw", 1e6)
  first <- tamrel("short.sup", seed = 5, workdir = d)
  copy <- file.path(first$dir, "short.sup")
  # the copy of an earlier run, run again: it is its own destination
  again <- tamrel("sim_results_short.sup_5_/short.sup", seed = 5, workdir = d)
  expect_identical(readBin(copy, "raw", 1e6), original)
  expect_identical(again$dir, first$dir)
  expect_true(file.exists(file.path(again$dir, "result.opop")))
  for (suffix in c("/..", "..", "a/b", "a\\b", "x/../..")) {
    expect_error(tamrel("short.sup", seed = 5, suffix = suffix, workdir = d),
                 "`suffix` may hold no path separator (/ or \\) and no \"..\"",
                 fixed = TRUE)
    expect_error(tamrel_replicates("short.sup", seeds = 1, suffix = suffix, workdir = d),
                 "`suffix` may hold no path separator", fixed = TRUE)
  }
  # the engine refuses it too, before it creates or copies anything
  withr::with_dir(d, expect_error(
    .Call("_bralvin_startTamrelWithFile", "short.sup", "5", "0", "/.."),
    "The result suffix may hold no path separator", fixed = TRUE
  ))
  expect_identical(readBin(sup, "raw", 1e6), original)
  expect_setequal(grep("^sim_results", list.files(d), value = TRUE), "sim_results_short.sup_5_")
})

test_that("warnings the engine logs reach R", {
  d <- short_example(12)
  sup <- readLines(file.path(d, "short.sup"))
  first_rate <- grep("^1 0 ", sup)[1]
  sup[first_rate] <- "1 0 -0.0001"
  writeLines(sup, file.path(d, "negative.sup"))
  expect_warning(run <- tamrel("negative.sup", seed = 1, workdir = d),
                 "the run logged 1 warning .*: \"Rate file contains a negative rate\"$")
  expect_true(file.exists(file.path(run$dir, "result.opop")))
  expect_no_warning(tamrel("short.sup", seed = 1, workdir = d))
})
