# A small family with known kin. Months: the data end at 1000.
#   1 (m, died 900) + 2 (f)           -> children 3 (f), 4 (m)
#   8 (m) + 3 (f), union 2            -> child 9 (m)
#   4 (m) + 5 (f), union 3 (ended by divorce at 850), then 4 + 10 (f), union 4
#   4 + 5                             -> children 6 (m), 7 (f)
#   4 + 10                            -> child 11 (f, born 980)
#   6 (m)                             -> child 12 (m, father 6, mother 13)
family <- function() {
  opop <- data.frame(
    id = c(1:13),
    sex = c(0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1),
    group = 1,
    birthdate = c(100, 110, 400, 420, 430, 700, 720, 390, 690, 600, 980, 990,
                  705),
    mother = c(0, 0, 2, 2, 0, 5, 5, 0, 3, 0, 10, 13, 0),
    father = c(0, 0, 1, 1, 0, 4, 4, 0, 8, 0, 4, 6, 0),
    deathdate = c(900, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
  )
  omar <- data.frame(
    id = 1:4, wife = c(2, 3, 5, 10), husband = c(1, 8, 4, 4),
    start_date = c(380, 660, 680, 900), end_date = c(900, 0, 850, 0),
    reason_end = c(3, 16, 2, 16)
  )
  list(opop = opop, omar = omar)
}

kin_ids <- function(k, type) sort(k$kin[k$type == type])

test_that("kin() finds each type of kin of an ego", {
  f <- family()
  k <- kin(f$opop, f$omar, ego = 6, alive = FALSE)
  expected <- list(
    m = 5, f = 4, s = c(7, 11), d = 12, gm = c(1, 2), gd = numeric(),
    sp = numeric(), pa = numeric(), a = 3, c = 9
  )
  for (type in names(expected)) {
    expect_equal(kin_ids(k, type), expected[[type]], info = type)
  }
  k4 <- kin(f$opop, f$omar, ego = 4, alive = FALSE)
  expect_equal(kin_ids(k4, "sp"), 10)
  expect_equal(kin_ids(k4, "pa"), c(5, 10))
  expect_equal(kin_ids(k4, "d"), c(6, 7, 11))
  expect_equal(kin_ids(k4, "gd"), 12)
  expect_equal(kin_ids(k4, "s"), 3)
  expect_s3_class(k4$type, "factor")
})

test_that("kin() applies the living filter and the reference month", {
  f <- family()
  expect_equal(kin_ids(kin(f$opop, f$omar, ego = 6), "gm"), 2)
  at_800 <- kin(f$opop, f$omar, ego = 4, month = 800)
  # the divorce (850) and the second union (900) have not happened yet,
  # child 11 is not born; grandfather 1 is still alive
  expect_equal(kin_ids(at_800, "sp"), 5)
  expect_equal(kin_ids(at_800, "d"), c(6, 7))
  expect_equal(kin_ids(kin(f$opop, f$omar, 6, month = 800), "gm"),
               c(1, 2))
  several <- kin(f$opop, f$omar, ego = c(9, 6), types = "c")
  expect_equal(unique(several$ego), c(9, 6))
  expect_equal(kin_ids(several[several$ego == 9, ], "c"), c(6, 7, 11))
  expect_equal(nrow(kin(f$opop, f$omar, ego = 99)), 0)
  expect_error(kin(f$opop, ego = 4, types = "sp"), "unions table")
  expect_error(kin(f$opop, f$omar, ego = 4, types = "nephews"))
})

test_that("simulated_rates() divides events by person-years", {
  # start 1201, end 1224 (two years); firstyear 2000
  opop <- data.frame(
    id = 1:5, sex = c(1, 0, 1, 0, 1),
    birthdate = c(1201 - 30 * 12, 1201 - 70 * 12 - 6, 1210, 1190, 1230),
    mother = c(0, 0, 1, 0, 0), deathdate = c(0, 1207, 0, 0, 0)
  )
  r <- simulated_rates(opop, start_month = 1201, end_month = 1224,
                       firstyear = 2000, age_width = 10, max_age = 90)
  cell <- function(y, s, a) r[r$year == y & r$sex == s & r$age == a, ]
  # the mother: 30 years old all of 2000 and 2001
  expect_equal(cell(2000, "female", 30)$exposure, 1)
  expect_equal(cell(2000, "female", 30)$births, 1)
  expect_equal(cell(2000, "female", 30)$birth_rate, 1)
  expect_equal(cell(2001, "female", 30)$births, 0)
  # the man dying at 70 years and 6 months after 6 months of exposure
  expect_equal(cell(2000, "male", 70)$exposure, 0.5)
  expect_equal(cell(2000, "male", 70)$deaths, 1)
  expect_equal(cell(2000, "male", 70)$death_rate, 2)
  # the daughter, born in month 10 of 2000: 3 months then a full year
  expect_equal(cell(2000, "female", 0)$exposure, 3 / 12)
  expect_equal(cell(2001, "female", 0)$exposure, 1)
  # the boy born before the start is exposed from the start; the girl born
  # after the end not at all
  expect_equal(cell(2000, "male", 0)$exposure, 1)
  expect_equal(sum(r$exposure), 1 + 1 + 0.5 + 3 / 12 + 1 + 1 + 1)
  expect_true(all(is.na(r$births[r$sex == "male"])))
  expect_error(simulated_rates(opop), "start_month")
})

test_that("population_trends() counts the living and the events by year", {
  opop <- data.frame(
    id = 1:4, sex = c(1, 0, 1, 0), birthdate = c(100, 100, 1205, 1220),
    mother = c(0, 0, 1, 1), deathdate = c(0, 1215, 0, 0)
  )
  tr <- population_trends(opop, start_month = 1201, end_month = 1236,
                          firstyear = 1990)
  expect_equal(tr$year, 1990:1992)
  expect_equal(tr$population, c(2, 3, 3))
  expect_equal(tr$births, c(1, 1, 0))
  expect_equal(tr$deaths, c(0, 1, 0))
  expect_true(all(is.na(tr$unions)))
})

test_that("make_initial_population() follows the structure", {
  set.seed(3)
  s <- data.frame(age = c(0, 20, 20, 45), sex = c("M", "F", "M", "female"),
                  n = c(2, 3, 0, 4), group = c(1, 1, 2, 2))
  p <- make_initial_population(s, last_month = 1200, first_id = 101,
                               age_width = 1)
  expect_equal(nrow(p), 9)
  expect_equal(p$id, 101:109)
  expect_equal(as.vector(table(p$group)), c(5, 4))
  age_years <- (1200 - p$birthdate) %/% 12
  expect_equal(sort(age_years), c(0, 0, 20, 20, 20, 45, 45, 45, 45))
  expect_equal(max(p$birthdate), 1200)
  expect_true(all(p$mstatus == "single" & p$last_marriage == 0 &
                    p$mother == 0))
  expect_equal(sum(p$sex == "female"), 7)
  f <- tempfile()
  write_opop(p, f)
  expect_identical(read_opop(f), p)
  expect_error(make_initial_population(data.frame(age = 100, sex = "M", n = 1),
                                       last_month = 1200), "at most 99 years")
  expect_error(make_initial_population(data.frame(age = 1, sex = "M", n = 1,
                                                  group = 60)), "groups")
  expect_error(make_initial_population(data.frame(age = 1, n = 1)), "sex")
})

test_that("make_initial_population() takes counts with an open last age", {
  set.seed(4)
  counts <- data.frame(age = rep(c(0, 50, 99), 2), sex = factor(rep(c("male", "female"), each = 3)),
                       n = c(1000.4, 2000, 3000, 1000, 2000, 3000))
  # the oldest age the default last_month allows is 99, and 99 is accepted
  p <- make_initial_population(counts, size = 600, age_width = 1, open_width = 1)
  expect_equal(nrow(p), 600)
  expect_equal(min(p$birthdate), 1)
  expect_equal(as.vector(table(p$sex)), c(300, 300))
  # an open last age spreads over open_width years
  p <- make_initial_population(counts, last_month = 1500, age_width = 1,
                               open_width = 5)
  age_years <- (1500 - p$birthdate) %/% 12
  expect_equal(sort(unique(age_years[age_years >= 99])), 99:103)
  expect_equal(sum(age_years >= 99), 6000)
  expect_error(make_initial_population(counts, age_width = 1, open_width = 5),
               "at most 99 years for last_month 1200.*reaches 103")
})

test_that("plot_pyramid() counts the persons alive at the month", {
  f <- family()
  for (engine in c("base", "ggplot2")) {
    if (engine == "ggplot2") skip_if_not_installed("ggplot2")
    pdf(NULL)
    out <- plot_pyramid(f$opop, month = 1000, age_width = 10, max_age = 80,
                        engine = engine)
    dev.off()
    d <- if (engine == "base") out else out$data
    n <- function(s, a) d$value[d$sex == s & d$age == a]
    # alive at 1000: 2 (f, 74), 3 (f, 50), 4 (m, 48), 5 (f, 47), 6 (m, 25),
    # 7 (f, 23), 8 (m, 50), 9 (m, 25), 10 (f, 33), 11 (f, 1), 12 (m, 0),
    # 13 (f, 24)
    expect_equal(sum(d$value), 12)
    expect_equal(n("male", 20), 2)
    expect_equal(n("female", 20), 2)
    expect_equal(n("female", 70), 1)
    expect_equal(n("male", 0), 1)
  }
  pdf(NULL)
  pct <- plot_pyramid(f$opop, month = 1000, percent = TRUE, engine = "base")
  dev.off()
  expect_equal(sum(pct$value), 100)
})

test_that("summaries refuse nonsensical arguments and say what they expect", {
  f <- family()
  opop <- f$opop
  rates <- function(...) simulated_rates(opop, start_month = 100, ...)
  cases <- list(
    list(quote(rates(age_width = 0)),
         "age_width \\(years\\) must be a single whole number from 1 up, not 0"),
    list(quote(rates(age_width = c(1, 5))), "age_width .* not 2 values"),
    list(quote(rates(max_age = -5)), "max_age \\(years\\) must be .* from 0 up"),
    list(quote(rates(age_width = 10, max_age = 95)),
         "max_age \\(95\\) must be a multiple of age_width \\(10\\)"),
    list(quote(rates(end_month = 50)),
         "end_month \\(50\\) must not come before start_month \\(100\\)"),
    list(quote(simulated_rates(opop, start_month = "x")),
         "start_month must be a single whole number"),
    list(quote(population_trends(opop)), "start_month is needed"),
    list(quote(population_trends(opop, start_month = 100, firstyear = 1.5)),
         "firstyear must be a single whole number"),
    list(quote(population_trends(list(1))), "x must be a tamrel_run"),
    list(quote(kin(opop, ego = "a")), "ego must hold person ids"),
    list(quote(kin(opop, ego = 1, alive = NA)), "alive must be TRUE or FALSE"),
    list(quote(kin(opop, ego = 1, month = 1.5)), "month must be a single whole"),
    list(quote(kin(opop, ego = 1, types = "nephews")),
         "types must be kin codes among m, f, gm, .*; not nephews")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]])
  }
})
