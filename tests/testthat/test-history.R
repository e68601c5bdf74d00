# Rates that change year by year, a burn-in, and the run that follows them.

test_that("rates_from_*() convert each year's rows alone and keep the year", {
  lt <- data.frame(year = c(2001, 2001, 1990, 1990), age = c(0, 1, 0, 1),
                   qx = c(0.01, 1, 0.05, 1))
  asfr <- data.frame(year = rep(c(1990, 2000), each = 2), age = c(20, 30),
                     asfr = c(0.1, 0.05, 0.2, 0.02))
  mar <- data.frame(year = c(1990, 1995), age = c(18, 20), q = c(0.1, 0.2))
  cases <- list(
    list(x = lt, f = function(x) rates_from_lifetable(x, "F")),
    list(x = asfr, f = function(x) rates_from_asfr(x)),
    list(x = mar, f = function(x) rates_from_annual(x, "marriage", "M"))
  )
  for (case in cases) {
    r <- case$f(case$x)
    years <- sort(unique(case$x$year))
    expect_equal(unique(r$year), as.integer(years))
    for (y in years) {
      alone <- case$f(case$x[case$x$year == y, names(case$x) != "year"])
      alone$year <- as.integer(y)
      got <- r[r$year == y, ]
      rownames(got) <- NULL
      expect_equal(got, alone, info = paste(r$event[1], y))
    }
  }
  # without years every row holds in every year
  expect_true(all(is.na(rates_from_asfr(asfr[asfr$year == 1990, -1])$year)))
})

test_that("a bad table of one year is refused naming the year", {
  lt <- data.frame(year = c(1990, 1990, 1991, 1991), age = c(0, 1, 0, 1),
                   qx = c(0.01, 1, 1.5, 1))
  expect_error(rates_from_lifetable(lt, "F"), "qx must be.*\\(year 1991\\)")
  lt$year[1] <- 1990.5
  expect_error(rates_from_lifetable(lt, "F"), "`year` must hold whole")
})

# Death rows for both sexes and birth rows, by year, from hazards `mx` and
# a flat schedule of `asfr` from 20 to 39, at each of `years`.
trend_rates <- function(years, mx_level, asfr) {
  ages <- 0:100
  lt <- do.call(rbind, lapply(seq_along(years), function(k) {
    data.frame(year = years[k], age = ages,
               mx = pmin(mx_level[k] * exp(0.09 * ages), 2))
  }))
  fert <- data.frame(year = rep(years, each = 2), age = c(20, 40),
                     asfr = as.vector(rbind(asfr, 0)))
  rbind(rates_from_lifetable(lt, "F"), rates_from_lifetable(lt, "M"),
        rates_from_asfr(fert, mstatus = "single"))
}

sup_lines <- function(f, pattern) grep(pattern, readLines(f), value = TRUE)

test_that("rates by year become one segment per year or period", {
  dir <- withr_local_dir()
  rates <- trend_rates(c(2020, 2025, 2035), c(1e-4, 5e-5, 2e-5),
                       c(0.1, 0.08, 0.09))
  mar <- rates_from_annual(data.frame(age = 18, q = 0.1), "marriage", "F")
  mar$year <- NA
  f <- write_supfile("by-year.sup", rbind(rates, mar), duration_years = 3,
                     input_file = "start",
                     segment_options = list(take_census = 1))
  expect_equal(sup_lines(f, "^(segments|firstyear|duration|take_census)"),
               c("segments 3", "firstyear 2020", "duration 60",
                 "take_census 1", "duration 120", "take_census 1",
                 "duration 36", "take_census 1"))
  expect_equal(sup_lines(f, "^\\* segment"),
               c("* segment 1: from 2020", "* segment 2: from 2025",
                 "* segment 3: from 2035"))
  # every segment repeats every section, the rows without a year included
  expect_equal(length(sup_lines(f, "^death 1 F single")), 3)
  expect_equal(length(sup_lines(f, "^marriage 1 F single")), 3)
  text <- readLines(f)
  second <- text[seq(which(text == "* segment 2: from 2025"),
                     which(text == "* segment 3: from 2035"))]
  expect_equal(second[which(second == "birth 1 F single 0") + 2],
               sprintf("40 0 %.8g", 0.08 / 12))

  f <- write_supfile("burn.sup", rates, duration = 12, input_file = "start",
                     burn_in = 50,
                     segment_options = list(
                       list(take_census = 1, output_file = "out"),
                       list(take_census = 1), list(take_census = 1)
                     ),
                     birth_targets = data.frame(group = 1, n = 10))
  expect_equal(sup_lines(f, "^(segments|firstyear|duration|take_census|output_file|birthtarget)"),
               c("segments 4", "firstyear 1970", "duration 600",
                 "output_file out", "duration 60", "take_census 1",
                 "birthtarget 1 10", "duration 120", "take_census 1",
                 "birthtarget 1 10", "duration 12", "take_census 1",
                 "birthtarget 1 10"))
  expect_equal(sup_lines(f, "^\\* segment 1"), "* segment 1: burn-in of 50 years")
  # the burn-in runs the first year's rates
  text <- readLines(f)
  at <- which(text == "birth 1 F single 0")
  expect_equal(text[at[1] + 2], text[at[2] + 2])

  # without years the burn-in moves the calendar back
  plain <- rates[rates$year == 2020, names(rates) != "year"]
  f <- write_supfile("plain.sup", plain, duration = c(12, 24),
                     input_file = "start", burn_in = 10,
                     options = list(firstyear = 2000))
  expect_equal(sup_lines(f, "^(segments|firstyear|duration)"),
               c("segments 3", "firstyear 1990", "duration 120",
                 "duration 12", "duration 24"))
})

test_that("segments by year refuse what would misplace the calendar", {
  dir <- withr_local_dir()
  rates <- trend_rates(c(2020, 2030), c(1e-4, 5e-5), c(0.1, 0.08))
  cases <- list(
    list(args = list(duration = c(12, 12)), error = "give one duration"),
    list(args = list(duration = 12, options = list(firstyear = 2000)),
         error = "firstyear \\(2000\\) disagrees with the rates"),
    list(args = list(duration = 12, burn_in = 10,
                     options = list(firstyear = 2020)),
         error = "after a burn-in of 10 years"),
    list(args = list(duration = 12, burn_in = 0.5),
         error = "burn_in must be whole years"),
    list(args = list(duration = 12, burn_in = -1),
         error = "burn_in must be a number of years"),
    list(args = list(duration = 12,
                     segment_options = list(list(take_census = 1))),
         error = "once per segment \\(2\\)")
  )
  for (case in cases) {
    expect_error(do.call(write_supfile, c(list("x.sup", rates), case$args)),
                 case$error)
  }
  rates$year[1] <- 2020.5
  expect_error(write_supfile("x.sup", rates, duration = 12),
               "`year` must hold whole calendar years")
})

test_that("the start size for a burn-in follows the growth of the rates", {
  # one woman-month of fertility at age 25 worth a daughter: net
  # reproduction 1 at any mortality-free age, so no growth
  rates <- data.frame(
    event = c("death", "birth", "birth", "birth"), group = 1,
    sex = c("F", "F", "F", "F"), mstatus = "single", parity = c(NA, 0, 0, 0),
    to = NA, age = c(200, 25, 25 + 1 / 12, 200),
    rate = c(0, 0, 1 / (1 - 0.5112), 0)
  )
  n <- burn_in_start_size(rates, 1000, 100)
  expect_equal(attr(n, "r"), 0, tolerance = 1e-8)
  expect_equal(as.numeric(n), 1000)
  # doubling the daughters doubles the population in a generation of 25 years
  rates$rate[3] <- 2 * rates$rate[3]
  n <- burn_in_start_size(rates, 1000, 50)
  expect_equal(attr(n, "r"), log(2) / (25 + 1 / 24), tolerance = 1e-6)
  expect_equal(as.numeric(n), round(1000 / 2^(50 / (25 + 1 / 24))))
  expect_error(burn_in_start_size(rates[rates$event == "death", ], 10, 10),
               "no birth rows")
})

test_that("a run by decades after a burn-in follows each decade's rates", {
  skip_without_engine()
  dir <- withr_local_dir()
  years <- c(1950, 1960, 1970)
  mx_level <- c(2e-4, 1e-4, 4e-5)
  asfr <- c(0.12, 0.06, 0.17)
  rates <- trend_rates(years, mx_level, asfr)
  burn_in <- 110
  size <- burn_in_start_size(rates, 3000, burn_in)
  set.seed(3)
  pop <- make_initial_population(
    data.frame(age = rep(0:59, 2), sex = rep(c("M", "F"), each = 60), n = 1),
    size = size)
  write_opop(pop, "start.opop")
  write_supfile("trend.sup", rates, duration_years = 10, input_file = "start",
                burn_in = burn_in, options = list(hetfert = 0))
  run <- tamrel("trend.sup", seed = 11, workdir = dir, progress = FALSE)
  res <- read_results(run)
  expect_equal(res$firstyear, 1950L - burn_in)

  r <- simulated_rates(res, age_width = 1, max_age = 100)
  r <- r[r$year >= 1950, ]
  r$decade <- match(r$year %/% 10 * 10, years)
  given_m <- mx_level[r$decade] * exp(0.09 * r$age)
  given_b <- ifelse(r$age >= 20 & r$age < 40, asfr[r$decade], 0)
  women <- r$sex == "female"
  z <- function(observed, expected) (observed - expected) / sqrt(expected)
  for (k in seq_along(years)) {
    d <- r$decade == k
    deaths <- c(sum(r$deaths[d]), sum((r$exposure * given_m)[d]))
    births <- c(sum(r$births[d & women]), sum((r$exposure * given_b)[d & women]))
    expect_lt(abs(z(deaths[1], deaths[2])), 4)
    expect_lt(abs(z(births[1], births[2])), 4)
    if (k > 1) {
      # under the first decade's rates the decade would look otherwise
      first_m <- mx_level[1] * exp(0.09 * r$age)
      first_b <- ifelse(r$age >= 20 & r$age < 40, asfr[1], 0)
      expect_gt(abs(z(deaths[1], sum((r$exposure * first_m)[d]))), 6)
      expect_gt(abs(z(births[1], sum((r$exposure * first_b)[d & women]))), 6)
    }
  }
  # the population of 1950 is about the size aimed at
  trends <- population_trends(res)
  expect_equal(trends$population[trends$year == 1950], 3000, tolerance = 0.35)

  # persons alive in January 1950 born in the run have their mother in it,
  # and those whose mother was born in it their grandmother too: all under
  # burn_in - 50 years
  p <- res$opop
  jan1950 <- res$start_month + 12 * burn_in
  alive <- p$birthdate < jan1950 & (p$deathdate == 0 | p$deathdate >= jan1950)
  age <- (jan1950 - 1 - p$birthdate) %/% 12
  mother <- match(p$mother, p$id)
  grandmother <- match(p$mother[mother], p$id)
  born_in_run <- p$birthdate >= res$start_month
  expect_gt(sum(alive & born_in_run), 2000)
  expect_true(all(!is.na(mother[alive & born_in_run])))
  expect_true(all(!is.na(grandmother[alive & born_in_run[mother] %in% TRUE])))
  expect_true(all(!is.na(grandmother[alive & age < burn_in - 50])))
})
