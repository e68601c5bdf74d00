# Birth rows calibrated so that the engine realises the given schedule by age
# under the default minimum birth interval and fertility multipliers.

test_that("calibrated rows give back the schedule by age; uncalibrated ones fall short", {
  s <- sweden[sweden$year == 2015, ]
  size <- 20000
  rates <- rbind(rates_from_asfr(s), rates_from_lifetable(s, "F"))
  out <- calibrate_fertility(rates, size = size, iterations = 2, seed = 5)
  cal <- attr(out, "calibration")
  expect_equal(cal$given, c(s$asfr, 0)[cal$age + 1])
  years <- cal$upper - cal$age
  births <- function(rate) rate * years * size
  tfr_se <- sqrt(sum(births(cal$given))) / size

  # the fault being corrected: with bint 9 and hetfert 1 births fall short
  expect_lt(sum(cal$before) - sum(cal$given), -4 * tfr_se)

  # the final pilot (a seed not used for fitting) gives the schedule back,
  # in total and by five-year age group
  expect_lt(abs(sum(cal$after) - sum(cal$given)), 3 * tfr_se)
  band <- cut(cal$age, seq(15, 45, 5), right = FALSE)
  expected <- tapply(births(cal$given), band, sum)
  realised <- tapply(births(cal$after), band, sum)
  expect_true(all(abs(realised - expected) < 4 * sqrt(expected)),
              info = paste(round(realised / expected, 3), collapse = " "))

  # only birth rows change, each by its interval's factor
  expect_identical(out[out$event == "death", ], rates[rates$event == "death", ],
                   ignore_attr = "calibration")
  b <- out$event == "birth" & rates$rate > 0
  expect_equal(out$rate[b] / rates$rate[b],
               cal$factor[match(out$age[b], cal$upper)])
})

test_that("calibration needs one schedule for every status and parity", {
  asfr <- data.frame(age = c(20, 30), asfr = c(0.1, 0.05))
  two <- rbind(rates_from_asfr(asfr, mstatus = "single"),
               rates_from_asfr(transform(asfr, asfr = asfr * 2), mstatus = "married"))
  expect_error(calibrate_fertility(two, size = 1000), "one birth schedule")
  expect_error(calibrate_fertility(rates_from_lifetable(data.frame(age = 0, mx = 0.01), "F")),
               "no birth rows")
})

test_that("rates by year are calibrated year by year in one call", {
  asfr <- data.frame(year = rep(c(1990, 1991, 1992, 2000), each = 3),
                     age = c(20, 25, 30),
                     asfr = c(0.2, 0.25, 0.1, 0.2, 0.25, 0.1,
                              0.2, 0.25, 0.1, 0.05, 0.1, 0.05))
  rates <- rbind(rates_from_asfr(asfr, mstatus = "single"),
                 rates_from_lifetable(data.frame(age = 0, mx = 0.01), "F"))
  size <- 3000
  out <- calibrate_fertility(rates, size = size, iterations = 1, seed = 2,
                             year_window = 0)
  cal <- attr(out, "calibration")
  expect_equal(unique(cal$year), c(1990L, 1991L, 1992L, 2000L))
  # the three years with one schedule share their pilots
  same <- split(cal[cal$year < 2000, c("age", "before", "after", "factor")],
                cal$year[cal$year < 2000])
  expect_equal(same[[1]], same[[2]], ignore_attr = TRUE)
  expect_equal(same[[1]], same[[3]], ignore_attr = TRUE)
  # each year's rows are scaled by that year's factors
  b <- which(out$event == "birth" & out$rate > 0)
  key <- match(paste(out$year[b], out$age[b]), paste(cal$year, cal$upper))
  expect_equal(out$rate[b] / rates$rate[b], cal$factor[key])
  # the high schedule loses more births to the birth interval
  tfr <- tapply(cal$given, cal$year, sum) * 5
  before <- tapply(cal$before, cal$year, sum) * 5
  expect_lt(before[["1990"]] / tfr[["1990"]], before[["2000"]] / tfr[["2000"]])

  # with a window the years pool their pilots: the three alike get the
  # factors of their pooled births, 2000 its own; other rows are unchanged
  pooled <- calibrate_fertility(rates, size = size, iterations = 1, seed = 2,
                                year_window = 1)
  pcal <- attr(pooled, "calibration")
  expect_equal(pcal$factor[pcal$year == 2000], cal$factor[cal$year == 2000])
  expect_equal(pooled[pooled$event == "death", ], rates[rates$event == "death", ],
               ignore_attr = TRUE)
  # rows without a year serve every year, and must then match each year's
  every <- rates_from_asfr(asfr[asfr$year == 2000, -1], mstatus = "married")
  expect_error(calibrate_fertility(rbind(rates, every), size = size),
               "one birth schedule.*\\(year 1990\\)")
})
