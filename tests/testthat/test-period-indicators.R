# Period indicators by year from a run's events, and of the rates it was given.

test_that("e0 from counts is the life table's, with the delta-method error", {
  cases <- list(
    list(what = "rates at every age", deaths = c(30, 2, 5, 40, 90),
         exposure = c(1000, 900, 800, 500, 100)),
    list(what = "an age without deaths", deaths = c(30, 0, 5, 40, 90),
         exposure = c(1000, 900, 800, 500, 100)),
    list(what = "an age nobody lived", deaths = c(30, 2, 0, 40, 90),
         exposure = c(1000, 900, 0, 500, 100))
  )
  for (case in cases) {
    est <- bralvin:::e0_from_counts(case$deaths, case$exposure)
    m <- case$deaths / case$exposure
    if (case$what == "an age nobody lived") m[3] <- m[2]
    e0 <- function(m) life_expectancy(data.frame(age = seq_along(m) - 1, mx = m))
    expect_equal(est[["e0"]], e0(m), tolerance = 1e-10, info = case$what)
    grad <- vapply(seq_along(m), function(k) {
      up <- m
      up[k] <- m[k] + 1e-7
      (e0(up) - e0(m)) / 1e-7
    }, numeric(1))
    var <- ifelse(case$exposure > 0, case$deaths / case$exposure^2, 0)
    expect_equal(est[["se"]], sqrt(sum(grad^2 * var)), tolerance = 1e-4,
                 info = case$what)
  }
  expect_true(all(is.na(bralvin:::e0_from_counts(c(0, 0), c(0, 0)))))
})

test_that("indicators of a persons table match a count by hand", {
  # Two years from month 1201: a mother aged 30, a daughter born in the
  # first year who dies in the second, a man aged 40 who dies in year one.
  p <- data.frame(
    id = 1:3, sex = c(1L, 1L, 0L), birthdate = c(1201 - 360, 1206, 1201 - 480),
    deathdate = c(0, 1215, 1204), mother = c(0L, 1L, 0L)
  )
  ind <- period_indicators(p, start_month = 1201, end_month = 1224,
                           firstyear = 2000, max_age = 50)
  get <- function(year, what, sex = NA) {
    r <- ind[ind$year == year & ind$indicator == what &
               (if (is.na(sex)) is.na(ind$sex) else ind$sex %in% sex), ]
    stopifnot(nrow(r) == 1)
    r
  }
  # person-years: year 2000 mother 1, daughter 7/12, man 3/12
  expect_equal(get(2000, "cbr")$value, 1000 / (1 + 7 / 12 + 3 / 12))
  expect_equal(get(2000, "cbr")$se, 1000 / (1 + 7 / 12 + 3 / 12))
  expect_equal(get(2000, "cdr")$value, 1000 / (1 + 7 / 12 + 3 / 12))
  expect_equal(get(2001, "cdr")$value, 1000 / (1 + 2 / 12))
  expect_equal(get(2001, "cbr")$value, 0)
  # the birth at her age 30 over her year at 30
  expect_equal(get(2000, "tfr")$value, 1)
  expect_equal(get(2000, "tfr")$events, 1)
  expect_equal(get(2000, "e0", "male")$events, 1)
  expect_equal(levels(ind$indicator), c("e0", "tfr", "cbr", "cdr"))
  r <- get(2000, "cdr")
  expect_equal(c(r$lower, r$upper), r$value + c(-1, 1) * qnorm(0.975) * r$se)
})

test_that("the given indicators are those of the rates in force each year", {
  lt <- data.frame(year = rep(c(1990, 2000), each = 3), age = rep(c(0, 1, 50), 2),
                   qx = c(0.05, 0.3, 1, 0.01, 0.2, 1))
  fert <- data.frame(year = rep(c(1990, 2000), each = 2), age = c(20, 30),
                     asfr = c(0.1, 0.1, 0.05, 0.05))
  rates <- rbind(rates_from_lifetable(lt, "F"), rates_from_lifetable(lt, "M"),
                 rates_from_asfr(fert))
  g <- bralvin:::rate_indicators(rates)
  e0 <- g[g$indicator == "e0" & g$sex == "female", ]
  expect_equal(e0$value, c(life_expectancy(lt[lt$year == 1990, ]),
                           life_expectancy(lt[lt$year == 2000, ])))
  expect_equal(g$value[g$indicator == "tfr"], c(2, 1))
  rows <- data.frame(year = c(1980L, 1995L, 2000L, 2010L), sex = sex_factor(NA),
                     indicator = factor("tfr", levels = c("e0", "tfr", "cbr", "cdr")))
  expect_equal(bralvin:::given_indicator_values(rows, g), c(2, 2, 1, 1))
  # calibrated rows: the schedule asked for, not the scaled rows
  cal <- rates
  cal$rate[cal$event == "birth"] <- cal$rate[cal$event == "birth"] * 1.1
  attr(cal, "calibration") <- data.frame(year = c(1990, 2000), age = 20, upper = 30,
                                         given = c(0.2, 0.1))
  expect_equal(bralvin:::rate_indicators(cal)$value[
    bralvin:::rate_indicators(cal)$indicator == "tfr"], c(2, 1))
})

test_that("replicates give the mean indicators with intervals across runs", {
  skip_without_engine()
  d <- short_example(months = 36)
  on.exit(unlink(d, recursive = TRUE))
  reps <- tamrel_replicates("short.sup", seeds = c(4, 5), workdir = d)
  both <- period_indicators(reps)
  one <- lapply(reps$runs, period_indicators)
  expect_equal(unique(both$n), 2L)
  key <- both$indicator == "cdr"
  expect_equal(both$value[key],
               (one[[1]]$value[one[[1]]$indicator == "cdr"] +
                  one[[2]]$value[one[[2]]$indicator == "cdr"]) / 2)
  expect_true(all(both$lower[key] < both$value[key] &
                    both$value[key] < both$upper[key]))
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    expect_s3_class(plot_period_indicators(both, indicators = c("cbr", "cdr")),
                    "ggplot")
  }
  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  shown <- plot_period_indicators(both, indicators = "cdr", engine = "base")
  expect_equal(unique(as.character(shown$indicator)), "cdr")
  expect_error(plot_period_indicators(both, indicators = "nrr"), "indicators must be")
})
