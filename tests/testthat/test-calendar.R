# Simulation months and calendar time.

test_that("months convert to calendar years and dates and back", {
  cal <- run_calendar(start_month = 1201, firstyear = 2000)
  cases <- data.frame(
    month = c(1201, 1212, 1213, 1200, 1189, 2400, 1),
    year = c(2000, 2000, 2001, 1999, 1999, 2099, 1900),
    date = as.Date(c("2000-01-01", "2000-12-01", "2001-01-01", "1999-12-01",
                     "1999-01-01", "2099-12-01", "1900-01-01"))
  )
  expect_identical(month_to_year(cases$month, cal), as.integer(cases$year))
  expect_identical(month_to_date(cases$month, cal), cases$date)
  expect_identical(date_to_month(cases$date + 14, cal),
                   as.integer(cases$month))
  expect_identical(year_to_month(cases$year, cal), as.integer(
    1201 + 12 * (cases$year - 2000)
  ))
  expect_equal(month_to_year(c(1201, 1207), cal, exact = TRUE),
               c(2000, 2000.5))
  expect_equal(year_to_month(2000, cal, month_of_year = 12), 1212)
  # the explicit arguments replace the calendar's
  expect_equal(month_to_year(1201, cal, firstyear = 1950), 1950)
  expect_error(month_to_year(1201.5, cal), "whole numbers")
  expect_error(year_to_month(2000, cal, month_of_year = 13), "1 to 12")
  expect_error(month_to_year(1201), "first simulated month is unknown")
  expect_error(run_calendar(3), "tamrel_run")
})

test_that("a run's first year comes from its supervisory file and includes", {
  work <- tempfile("calendar-")
  d <- file.path(work, "sim_results_x.sup_1_")
  dir.create(d, recursive = TRUE)
  writeLines("Starting month is 601", file.path(d, "logfile.log"))
  sup <- file.path(d, "x.sup")
  # the first line of a file is its title, never read
  cases <- list(
    list(lines = c("* no year", "run"), include = NULL, year = 0L),
    list(lines = c("firstyear 1990", "firstyear 1991", "run",
                   "firstyear 2050"), include = NULL, year = 1991L),
    list(lines = c("* title", "include years.inc", "run"),
         include = c("* included", "firstyear 1850"), year = 1850L),
    list(lines = c("* title", "include missing.inc", "firstyear 1700", "run"),
         include = NULL, year = 1700L),
    list(lines = c("firstyear 1600", "firstyear \"1650\" # quoted", "run"),
         include = NULL, year = 1650L)
  )
  for (case in cases) {
    writeLines(case$lines, sup)
    unlink(file.path(work, "years.inc"))
    if (!is.null(case$include)) {
      writeLines(case$include, file.path(work, "years.inc"))
    }
    cal <- run_calendar(d)
    expect_equal(cal$firstyear, case$year, info = case$lines[1])
    expect_equal(cal$start_month, 601)
  }
})

test_that("a run's folder gives its calendar from the file its name records", {
  d <- short_example(12)
  sup <- readLines(file.path(d, "short.sup"))
  cases <- list(
    list(file = "short.sup", suffix = "", extra = "notes.txt"),
    list(file = "result.sup", suffix = "", extra = NULL),
    list(file = "a_1_b.sup", suffix = "c_2_", extra = "a")
  )
  for (case in cases) {
    writeLines(sup, file.path(d, case$file))
    run <- tamrel(case$file, seed = 7, suffix = case$suffix, workdir = d)
    for (extra in case$extra) writeLines("firstyear 1066", file.path(run$dir, extra))
    expect_equal(run_calendar(run$dir)$firstyear, 2000, info = case$file)
    expect_equal(read_results(run$dir)$firstyear, 2000, info = case$file)
    expect_identical(read_results(run$dir)$supfile, sup, info = case$file)
  }
})
