# Rates tables from life tables and annual schedules by lower age.

test_that("life tables become monthly probabilities by upper age", {
  cases <- list(
    list(what = "single years, qx", x = data.frame(age = 0:2, qx = c(0.01, 0.002, 1)),
         upper = c(1, 2, 200),
         rate = c(1 - 0.99^(1 / 12), 1 - 0.998^(1 / 12), 1 - 0.998^(1 / 12))),
    list(what = "abridged, qx over 4 and 5 years",
         x = data.frame(age = c(0, 1, 5, 10), qx = c(0.01, 0.004, 0.005, 1)),
         upper = c(1, 5, 10, 200),
         rate = c(1 - 0.99^(1 / 12), 1 - 0.996^(1 / 48), 1 - 0.995^(1 / 60),
                  1 - 0.995^(1 / 60))),
    list(what = "mx", x = data.frame(age = c(0, 50), mx = c(0.01, 0.2)),
         upper = c(50, 200), rate = 1 - exp(-c(0.01, 0.2) / 12)),
    list(what = "qx with mx for the open interval",
         x = data.frame(age = c(10, 0), qx = c(1, 0.1), mx = c(0.5, 0.3)),
         upper = c(10, 200), rate = c(1 - 0.9^(1 / 120), 1 - exp(-0.5 / 12)))
  )
  for (case in cases) {
    r <- rates_from_lifetable(case$x, "F", mstatus = "widowed")
    expect_equal(r$age, case$upper, info = case$what)
    expect_equal(r$rate, case$rate, info = case$what)
    expect_true(all(r$event == "death" & r$sex == "F" & r$mstatus == "widowed"),
                info = case$what)
  }
})

test_that("sex takes the usual spellings and mstatus 'all' gives every status", {
  lt <- data.frame(age = c(0, 1), qx = c(0.01, 1))
  for (sex in list("M", "male", factor("male", levels = c("male", "female")))) {
    expect_equal(unique(rates_from_lifetable(lt, sex)$sex), "M")
  }
  r <- rates_from_lifetable(lt, "female", group = 3)
  expect_setequal(r$mstatus, c("single", "divorced", "widowed", "married", "cohabiting"))
  expect_equal(nrow(r), 10)
  expect_equal(unique(r$group), 3L)
})

test_that("bad life tables and arguments are refused with the reason", {
  cases <- list(
    list(x = data.frame(age = 0:1), sex = "F", error = "`qx` or `mx`"),
    list(x = data.frame(age = c(0, 0), qx = c(0.1, 1)), sex = "F", error = "distinct"),
    list(x = data.frame(age = c(0, 1, 2), qx = c(0.1, 1, 1)), sex = "F",
         error = "qx of 1 before the open interval \\(age 1\\)"),
    list(x = data.frame(age = c(0, 1), qx = c(-0.1, 1)), sex = "F", error = "qx must be"),
    list(x = data.frame(age = 0, qx = 1), sex = "F", error = "needs `mx`"),
    list(x = data.frame(age = c(0, 1), qx = c(0.1, 1)), sex = "X", error = "unknown sex"),
    list(x = data.frame(age = c(0, 1), qx = c(0.1, 1)), sex = c("M", "F"), error = "sex must be")
  )
  for (case in cases) {
    expect_error(rates_from_lifetable(case$x, case$sex), case$error)
  }
  expect_error(rates_from_lifetable(data.frame(age = 0:1, qx = c(0.1, 1)), "F", group = 60),
               "group must be")
})

test_that("life_expectancy() integrates the constant hazards the rows give", {
  # one constant hazard m up to 200 years: e0 = (1 - exp(-200 m)) / m
  expect_equal(life_expectancy(data.frame(age = 0, mx = 0.02)),
               (1 - exp(-4)) / 0.02, tolerance = 1e-9)
  # survival of the rows, month by month, gives the same figure
  lt <- data.frame(age = c(0, 1, 5, 60, 90), qx = c(0.02, 0.01, 0.1, 0.6, 1))
  r <- rates_from_lifetable(lt, "M", mstatus = "single")
  months <- diff(c(0, round(r$age * 12)))
  h <- rep(-log(1 - r$rate), months)
  survivors <- exp(-cumsum(h))
  lived <- sum((c(1, head(survivors, -1)) - survivors) / h)
  expect_equal(life_expectancy(lt), lived / 12, tolerance = 1e-9)
})

test_that("fertility schedules become monthly hazards, zero outside them", {
  five <- data.frame(age = c(20, 15, 25), asfr = c(0.1, 0.02, 0.05))
  r <- rates_from_asfr(five, mstatus = "married")
  expect_equal(r$age, c(15, 20, 25, 30, 200))
  expect_equal(r$rate, c(0, 0.02, 0.1, 0.05, 0) / 12)
  expect_true(all(r$event == "birth" & r$parity == 0 & r$mstatus == "married"))
  # the total fertility is kept: hazard times months of each interval
  months <- diff(c(0, r$age * 12))
  expect_equal(sum(r$rate * months), 5 * sum(five$asfr))

  single <- data.frame(age = 0:50, asfr = c(rep(0, 15), rep(0.05, 30), rep(0, 6)))
  r <- rates_from_asfr(single)
  expect_equal(nrow(r), 5 * 52)
  expect_equal(max(r$age[r$rate > 0 & r$mstatus == "single"]), 45)

  by_parity <- data.frame(age = rep(c(20, 30), 2), asfr = c(0.2, 0.1, 0.1, 0.05),
                          parity = c(0, 0, 1, 1))
  r <- rates_from_asfr(by_parity, mstatus = "single")
  expect_equal(sort(unique(r$parity)), c(0, 1))
  expect_equal(r$rate[r$parity == 1 & r$age == 40], 0.05 / 12)

  expect_error(rates_from_asfr(data.frame(age = 20, asfr = 0.1)), "two ages")
  expect_error(rates_from_asfr(data.frame(age = 1:2, asfr = c(0.1, NA))), "asfr must be")
  expect_error(rates_from_asfr(transform(five, parity = 10)), "parity")
})

test_that("annual marriage, divorce, transit and cohabitation tables convert by their clock", {
  marriage <- rates_from_annual(data.frame(age = c(20, 30), q = c(0.1, 0.05)),
                                "marriage", sex = "M")
  expect_setequal(marriage$mstatus, c("single", "divorced", "widowed"))
  one <- marriage[marriage$mstatus == "single", ]
  expect_equal(one$age, c(20, 30, 200))
  # q is a one-year probability, whatever the interval's width
  expect_equal(one$rate, c(0, 1 - 0.9^(1 / 12), 1 - 0.95^(1 / 12)))

  divorce <- rates_from_annual(data.frame(duration = c(0, 5), m = c(0.02, 0.01)),
                               "divorce", sex = "F")
  expect_setequal(divorce$mstatus, c("married", "cohabiting"))
  expect_equal(divorce$rate[1:2], 1 - exp(-c(0.02, 0.01) / 12))

  transit <- rates_from_annual(data.frame(age = 0, q = 0.01), "transit", sex = "F",
                               group = 2, to = 1)
  expect_equal(nrow(transit), 5)
  expect_true(all(transit$to == 1 & transit$group == 2))
  expect_error(rates_from_annual(data.frame(age = 0, q = 0.01), "transit", sex = "F"),
               "destination")

  cohab <- rates_from_annual(data.frame(age = c(15, 35), prob = c(0.7, 0.4)),
                             "cohab_prob", sex = "F")
  expect_equal(cohab$rate, c(0, 0.7, 0.4))
  expect_error(rates_from_annual(data.frame(age = 0, q = 1), "marriage", sex = "F"),
               "below 1")
  expect_error(rates_from_annual(data.frame(age = 0, q = 0.1), "death", sex = "F"),
               "event must be")
})

test_that("converted rows make a supervisory file the engine runs", {
  dir <- withr_local_dir()
  s <- sweden[sweden$year == 2015, ]
  rates <- rbind(rates_from_lifetable(s, "F"), rates_from_lifetable(s, "M"),
                 rates_from_asfr(s),
                 rates_from_annual(data.frame(age = 20, q = 0.05), "marriage", "F"))
  set.seed(3)
  pop <- make_initial_population(data.frame(age = s$age, sex = "F", n = s$population),
                                 last_month = 1500, open_width = 5, size = 300)
  write_opop(pop, "start.opop")
  write_supfile("s.sup", rates, duration_years = 2, input_file = "start")
  run <- tamrel("s.sup", seed = 2, progress = FALSE)
  expect_true(file.exists(file.path(run$dir, "result.opop")))
})
