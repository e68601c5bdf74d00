# The registered routine, its argument conversion and its error conditions.

test_that("exactly one .Call routine is registered", {
  routines <- getDLLRegisteredRoutines("bralvin")
  expect_equal(names(routines$.Call), "_bralvin_startTamrelWithFile")
  expect_equal(routines$.Call[[1]]$numParameters, 4L)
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
  expect_equal(conditionMessage(err), "cant open ratefile")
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
  writeLines(c("* first line is skipped", "segments 1", "duration 0", "not_a_keyword 3"), "bad.sup")
  err <- tryCatch(tamrel("bad.sup", seed = 1), error = function(e) e)
  expect_equal(conditionMessage(err), "can't load rate file! Stopping Simulation.")
  log <- readLines(file.path("sim_results_bad.sup_1_", "logfile.log"))
  expect_true(any(grepl("l_error - file: bad.sup line:3 : Syntax error", log, fixed = TRUE)))

  writeLines(c("* no segments", "duration 0"), "noseg.sup")
  expect_error(tamrel("noseg.sup", seed = 1), "sets no number of segments")
  expect_error(tamrel("bad.sup", seed = "-3"), "must not be negative")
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
