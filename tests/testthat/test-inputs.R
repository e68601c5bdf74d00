# Inputs as demographers bring them: factors, other units, other
# conventions of age and parity, periods outside a run. Each is read as
# meant or refused with what was expected.

death_rows <- function(group = 1, sex = "M", mstatus = "single") {
  data.frame(event = "death", group = group, sex = sex, mstatus = mstatus,
             parity = NA, age = c(50, 200), rate = c(0.001, 0.01))
}

supfile_lines <- function(rates, ...) {
  f <- tempfile(fileext = ".sup")
  write_supfile(f, rates, duration = 12, ...)
  readLines(f)
}

test_that("numbers given as factors or text are read by their labels", {
  as_factor <- function(x) factor(x, levels = rev(sort(unique(x))))
  d <- death_rows(group = 2)
  cases <- list(
    list(what = "group", rates = transform(d, group = factor(2)),
         line = "death 2 M single"),
    list(what = "age", rates = transform(d, age = as_factor(c(50, 200))),
         line = "50 0 0.001"),
    list(what = "rate", rates = transform(d, rate = as_factor(c(0.001, 0.01))),
         line = "200 0 0.01"),
    list(what = "rate as text", rates = transform(d, rate = c("0.001", "0.01")),
         line = "50 0 0.001"),
    list(what = "parity", rates = data.frame(
      event = "birth", group = 1, sex = NA, mstatus = "married",
      parity = factor(0, levels = c(3, 0)), age = c(20, 45), rate = c(0, 0.01)),
      line = "birth 1 F married 0"),
    list(what = "transit destination", rates = transform(
      d, event = "transit", to = factor(7)), line = "transit 2 M single 7")
  )
  for (case in cases) {
    expect_true(case$line %in% supfile_lines(case$rates), info = case$what)
  }
  targets <- supfile_lines(d, birth_targets = data.frame(group = factor(2), n = factor(150)),
                           transit_targets = data.frame(from = "2", to = factor(3), n = 40))
  expect_true(all(c("birthtarget 2 150", "transittarget 2 3 40") %in% targets))

  set.seed(1)
  p <- make_initial_population(data.frame(age = 30, sex = "F", n = factor(c(5, 10, 20)),
                                          group = factor(c(3, 5, 5))))
  expect_equal(nrow(p), 35)
  expect_equal(as.vector(table(p$group)), c(5, 30))
  expect_equal(sort(unique(p$group)), c(3, 5))

  lt <- data.frame(age = c(0, 1, 5), qx = c(0.01, 0.002, 1))
  expect_equal(rates_from_lifetable(transform(lt, qx = as_factor(qx)), "F"),
               rates_from_lifetable(lt, "F"))
  expect_equal(rates_from_lifetable(lt, "F", group = "2"),
               rates_from_lifetable(lt, "F", group = 2))

  f <- tempfile()
  write_opop(data.frame(id = 1:2, sex = 0, group = factor(c(3, 5)), birthdate = 10), f)
  expect_equal(read_opop(f)$group, c(3L, 5L))
})

test_that("labels that are not numbers are refused, naming the column", {
  d <- death_rows()
  cases <- list(
    list(quote(write_supfile(tempfile(), transform(d, group = factor("two")), duration = 1)),
         "column group must hold numbers; not: \"two\""),
    list(quote(write_supfile(tempfile(), transform(d, age = c("50", "x")), duration = 1)),
         "column age must hold numbers"),
    list(quote(write_supfile(tempfile(), d, duration = 1,
                             birth_targets = data.frame(group = 1, n = 10.5))),
         "birth_targets column n must hold whole numbers"),
    list(quote(write_supfile(tempfile(), d, duration = 1,
                             transit_targets = data.frame(from = 1, to = 60, n = 1))),
         "transit_targets column to must hold whole numbers from 1 to 59"),
    list(quote(write_supfile(tempfile(), transform(d, event = "transit", to = 60), duration = 1)),
         "destination group 'to' from 1 to 59"),
    list(quote(rates_from_annual(data.frame(age = 0, q = 0.01), "transit", "F", to = 60)),
         "`to` of transit rates must be one whole number from 1 to 59, not 60"),
    list(quote(rates_from_lifetable(data.frame(age = 0:1, qx = c(0.1, 1)), "F", group = "a")),
         "group must be one whole number from 1 to 59"),
    list(quote(make_initial_population(data.frame(age = 1, sex = "F", n = "many"))),
         "counts n of structure must hold numbers"),
    list(quote(calibrate_fertility(rates_from_asfr(data.frame(age = c(20, 30), asfr = 0.1)),
                                   size = factor(5000))),
         "size must be a number of women")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
  }
})

test_that("life tables start at age 0 and end with the open interval", {
  upper_bounds <- data.frame(age = c(1, seq(5, 90, 5)),
                             qx = c(0.005, 0.001, rep(0.002, 8), 0.01, 0.02, 0.04,
                                    0.07, 0.12, 0.2, 0.35, 0.5, 1))
  cases <- list(
    list(x = data.frame(age = c(1, 50), mx = c(0.01, 0.1)), first = 1),
    list(x = upper_bounds, first = 1),
    list(x = data.frame(age = c(5, 50), qx = c(0.01, 1)), first = 5)
  )
  for (case in cases) {
    message <- sprintf("starting at 0, not at %d (are these the upper bounds", case$first)
    expect_error(rates_from_lifetable(case$x, "F"), message, fixed = TRUE)
    expect_error(life_expectancy(case$x), message, fixed = TRUE)
  }
  truncated <- data.frame(age = c(0, 1, 5, 85), qx = c(0.01, 0.002, 0.3, 0.3))
  expect_warning(r <- rates_from_lifetable(truncated, "M", mstatus = "single"),
                 "the last qx \\(0.3, at age 85\\) is below 1")
  expect_equal(tail(r$rate, 1), r$rate[3])
  expect_warning(life_expectancy(truncated), "is below 1")
  expect_no_warning(rates_from_lifetable(transform(truncated, qx = c(0.01, 0.002, 0.3, 1)), "M"))
})

test_that("fertility schedules count parity from 0 and keep the width of their last ages", {
  orders <- data.frame(age = rep(c(20, 30), 2), asfr = c(0.1, 0.05, 0.08, 0.04),
                       parity = rep(1:2, each = 2))
  expect_error(rates_from_asfr(orders), "no parity 0 (its lowest is 1): are these birth orders",
               fixed = TRUE)

  mixed <- data.frame(age = c(15:19, seq(20, 45, 5)),
                      asfr = c(0.001, 0.004, 0.01, 0.02, 0.03, 0.08, 0.11, 0.1,
                               0.05, 0.01, 0.002))
  r <- rates_from_asfr(mixed, mstatus = "married")
  expect_equal(max(r$age[r$rate > 0]), 50)
  months <- diff(c(0, r$age * 12))
  width <- c(rep(1, 5), rep(5, 6))
  expect_equal(sum(r$rate * months), sum(mixed$asfr * width))

  rows <- function(parity) {
    data.frame(event = "birth", group = 1, sex = "F", mstatus = "married",
               parity = parity, age = c(20, 45), rate = c(0, 0.01))
  }
  expect_warning(supfile_lines(rbind(rows(1), rows(2))),
                 "the birth rates have no parity 0, so women without children never have")
  expect_warning(write_supfile(tempfile(), list(rows(0), rows(1)), duration = c(1, 1)),
                 "^segment 2: the birth rates have no parity 0")
  expect_no_warning(supfile_lines(rbind(rows(0), rows(2))))

  by_parity <- data.frame(age = rep(c(20, 30), 2), asfr = c(0.2, 0.1, 0.1, 0.05),
                          parity = c(0, 0, 1, 1))
  expect_equal(rates_from_asfr(transform(by_parity, parity = factor(parity, levels = 1:0))),
               rates_from_asfr(by_parity))
})

test_that("rates in other units are refused or warned about, naming the likely unit", {
  per_1000 <- data.frame(age = seq(15, 45, 5), asfr = c(10, 60, 110, 100, 40, 10, 1))
  expect_error(rates_from_asfr(per_1000), "reaches 110: are the rates per 1000 women?",
               fixed = TRUE)
  expect_warning(rates_from_asfr(data.frame(age = 15:44, asfr = 0.9)),
                 "total fertility of 27 is implausible")
  births <- data.frame(event = "birth", group = 1, sex = "F", mstatus = "married",
                       parity = 0, age = c(20, 45), rate = c(0, 0.1))
  expect_error(supfile_lines(births), "are the rates annual, or per 1000 women?", fixed = TRUE)

  lt_1000 <- data.frame(age = c(0, 1, 5, 60, 90), mx = c(5, 0.3, 0.2, 10, 200))
  expect_error(rates_from_lifetable(lt_1000, "F"),
               "life expectancy at birth of 0\\.[0-9]+ years: are its rates per 1000\\?")
  expect_warning(e0 <- life_expectancy(lt_1000), "per 1000")
  expect_lt(e0, 1)
  expect_error(rates_from_lifetable(data.frame(age = c(0, 1), qx = c(5, 1000)), "F"),
               "qx must be numbers from 0 to 1, not 5: are they per 1000?", fixed = TRUE)
})

test_that("write_supfile() names the living persons no death table reaches", {
  set.seed(2)
  pop <- make_initial_population(data.frame(age = c(20, 40), sex = c("M", "F"),
                                            n = c(3, 4), group = c(1, 2)))
  married <- transform(pop, mstatus = "married")
  cases <- list(
    list(what = "group 2 only", rates = rbind(death_rows(2, "M"), death_rows(2, "F")),
         pop = pop, warning = "no death rates for group 1 male single \\(3 living\\):"),
    list(what = "married only", rates = rbind(death_rows(1, "M", "married"),
                                              death_rows(1, "F", "married")),
         pop = pop, warning = "group 1 male single \\(3 living\\), group 2 female single \\(4 living\\)"),
    list(what = "group 1 single, filled upwards", rates = rbind(death_rows(1, "M"),
                                                                 death_rows(1, "F")),
         pop = married, warning = NA),
    list(what = "one sex missing", rates = death_rows(1, "M"), pop = pop,
         warning = "no death rates for group 2 female single \\(4 living\\)")
  )
  for (case in cases) {
    expect_warning(supfile_lines(case$rates, population = case$pop), case$warning,
                   info = case$what)
  }
  f <- tempfile(fileext = ".opop")
  write_opop(pop, f)
  seen <- capture_warnings(write_supfile(tempfile(), list(death_rows(1, "M"), NULL),
                                         duration = c(6, 6), population = f))
  expect_length(seen, 2)
  expect_match(seen[1], "^segment 1: no death rates for group 2 female single \\(4")
  expect_match(seen[2], "^segment 2: no death rates for group 1 male single \\(3 living\\), group 2")
})

test_that("make_initial_population() spreads persons over their age groups", {
  five <- data.frame(age = seq(0, 60, 5), sex = "F", n = 400)
  set.seed(5)
  p <- make_initial_population(five)
  years <- (1200 - p$birthdate) %/% 12
  expect_setequal(years, 0:64)
  expect_equal(as.vector(table(years %/% 5)), rep(400, 13))
  set.seed(5)
  expect_identical(make_initial_population(five), p)
  # an abridged table: 0, 1 to 4, 5 to 9; the last group as wide as the one before
  set.seed(6)
  abridged <- make_initial_population(data.frame(age = c(0, 1, 5), sex = "M", n = 300))
  expect_setequal((1200 - abridged$birthdate) %/% 12, 0:8)
  set.seed(6)
  given <- make_initial_population(five, age_width = 1, open_width = 2)
  expect_setequal((1200 - given$birthdate) %/% 12, c(seq(0, 55, 5), 60, 61))
})

test_that("make_initial_population() keeps the total at size and refuses what it cannot make", {
  thirds <- data.frame(age = 0:2, sex = "F", n = 1)
  for (size in c(1, 2, 7, 1000)) {
    expect_equal(nrow(make_initial_population(thirds, size = size)), size)
  }
  cases <- list(
    list(s = transform(thirds, n = 0), args = list(), error = "are all 0"),
    list(s = thirds, args = list(last_month = NA), error = "last_month must be a single whole number"),
    list(s = thirds, args = list(size = 0), error = "size (persons) must be"),
    list(s = transform(thirds, n = 0.2), args = list(), error = "round to 0 persons"),
    list(s = transform(thirds, n = 2^31), args = list(), error = "ids must stay below 2^31"),
    list(s = thirds, args = list(first_id = 2^31 - 2), error = "ids must stay below 2^31"),
    list(s = thirds, args = list(first_id = 0), error = "first_id must be a single whole number from 1")
  )
  for (case in cases) {
    expect_error(do.call(make_initial_population, c(list(case$s), case$args)), case$error,
                 fixed = TRUE)
  }
})

test_that("the smaller inputs: census of a run, a lost folder, levels, rows, time zones", {
  dir <- withr_local_dir()
  out <- file.path(dir, "sim_results_x.sup_1_")
  dir.create(out)
  writeLines(c("AGED:MALE 2000 SELF 10", "AGED:FEMALE 2000 SELF 12",
               "CHILD:MALE 2000 SELF 40", "CHILD:FEMALE 2000 SELF 42"),
             file.path(out, "result.stat2"))
  run <- structure(list(dir = out, supfile = "x.sup", seed = 1, suffix = "", workdir = dir),
                   class = "tamrel_run")
  for (x in list(run, out)) {
    census <- read_census(x)
    expect_equal(census$segment, rep(2L, 4))
    expect_equal(census$count, c(10L, 12L, 40L, 42L))
  }
  gone <- run
  gone$dir <- file.path(dir, "moved-away")
  expect_error(read_results(gone), "the output directory of this run, '.*moved-away', no longer exists")

  rows <- data.frame(seed = rep(1:2, each = 2), year = 2000, births = c(1, 2, 3, 4))
  expect_error(summarise_replicates(rows, by = "year"),
               "seed 1 has several rows with year = 2000")
  expect_error(summarise_replicates(rows[c(1, 3), ], by = "year", level = 95),
               "between 0 and 1 (0.95 for 95 %)", fixed = TRUE)

  paris <- as.POSIXct("2050-01-01 00:30", tz = "Europe/Paris")
  expect_equal(date_to_month(paris, start_month = 1201, firstyear = 2000), 1801L)
})

test_that("readers of a run refuse months and years it did not simulate", {
  skip_without_engine()
  dir <- withr_local_dir()
  writeLines(append(tiny_sup, "firstyear 2000", after = 2), "tiny.sup")
  writeLines(tiny_opop, "tiny.opop")
  run <- tamrel("tiny.sup", seed = 1, progress = FALSE)
  res <- read_results(run)
  range <- "from January 2000 \\(month 1201\\) to December 2000 \\(month 1212\\), the months this run simulated"
  cases <- list(
    list(quote(population_trends(x, end_month = 1300)), "end_month", 1300),
    list(quote(population_trends(x, start_month = 1100)), "start_month", 1100),
    list(quote(simulated_rates(x, end_month = 1213)), "end_month", 1213),
    list(quote(simulated_rates(x, start_month = 1200)), "start_month", 1200)
  )
  for (x in list(run, res)) {
    for (case in cases) {
      expect_error(eval(case[[1]]), paste0(case[[2]], " must be ", range, ", not ", case[[3]]))
    }
  }
  expect_equal(population_trends(res, end_month = 1212)$year, 2000)
  cal <- run_calendar(res)
  expect_error(check_run_year(c(2000, 2030), 1201, 1212, cal),
               "year must be from 2000 to 2000, the years this run simulated, not 2030")
  expect_error(check_run_year(1999, 1201, 1212, cal), "not 1999")
  expect_silent(check_run_year(2000, 1201, 1212, cal))
  expect_error(plot_period_indicators(res, years = 1:100, engine = "base"),
               "years must be from 2000 to 2000, the years this run simulated, not 1, 2, 3, 4, ..., 99, 100",
               fixed = TRUE)
})

test_that("tamrel() names the living persons no death table of the file reaches", {
  skip_without_engine()
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  married <- sub("single$", "married", tiny_sup)
  deaths <- tiny_sup[5:10]
  cases <- list(
    list(what = "married only", sup = married,
         warning = "no death rates for group 1 male single \\(2 living\\), group 1 female single \\(2 living\\)"),
    list(what = "men only", sup = tiny_sup[1:7], warning = "group 1 female single \\(2 living\\)"),
    list(what = "deaths in an included file", sup = c(tiny_sup[1:4], "include deaths.inc"),
         warning = NA),
    list(what = "a second portion without deaths", sup = c(sub("segments 1", "segments 2", tiny_sup),
                                                           "run", "duration 12"),
         warning = "^segment 2: no death rates for group 1 male single \\(2 living\\), group 1 female")
  )
  writeLines(c("* deaths", deaths), "deaths.inc")
  for (case in cases) {
    writeLines(case$sup, "case.sup")
    expect_warning(run <- tamrel("case.sup", seed = 1, progress = FALSE), case$warning,
                   info = case$what)
    expect_true(file.exists(file.path(run$dir, "result.opop")), info = case$what)
  }
  # replicates name them once, not once per run
  writeLines(married, "case.sup")
  seen <- capture_warnings(tamrel_replicates("case.sup", n = 2, workdir = "."))
  expect_length(grep("no death rates for group 1 male single", seen), 1)
})
