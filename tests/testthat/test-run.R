# Runs of the engine on the bundled example, shortened to two segments of
# 24 months.

test_that("bralvin_example() copies the example files", {
  d <- tempfile()
  sup <- bralvin_example(d)
  expect_equal(basename(sup), "example.sup")
  expect_true(all(c("example.sup", "example.opop", "example.omar") %in%
                    list.files(d)))
})

test_that("a run of the example is read and analysed end to end", {
  skip_without_engine()
  d <- short_example()
  run <- tamrel("short.sup", seed = 11, workdir = d)
  res <- read_results(run)
  expect_identical(res, read_results(run$dir))
  expect_equal(res$start_month, 1201)
  expect_equal(res$end_month, 1248)
  expect_equal(res$firstyear, 2000)
  # the run starts from the 5,000 living persons of the example
  expect_gt(nrow(res$opop), 5137)
  expect_equal(res$opop$id[1:5137],
               read_opop(file.path(d, "example.opop"))$id)
  expect_gt(nrow(res$omar), 1558)
  expect_gt(nrow(res$otx), 0)
  # the engine's own files round-trip through the readers and writers
  for (f in c("result.opop", "result.omar", "result.otx")) {
    out <- tempfile()
    reader <- get(paste0("read_", sub("result.", "", f, fixed = TRUE)))
    writer <- get(paste0("write_", sub("result.", "", f, fixed = TRUE)))
    writer(reader(file.path(run$dir, f)), out)
    src <- file.path(run$dir, f)
    expect_identical(readBin(out, "raw", file.size(out)),
                     readBin(src, "raw", file.size(src)), info = f)
  }
  # a census a year in both segments, the four lines of each year
  expect_equal(sort(unique(res$census$year)), 2000:2003)
  expect_equal(unique(res$census$segment), 1:2)
  self <- res$census[res$census$category == "SELF", ]
  expect_equal(nrow(self), 4 * 4)
  # pyramids at the start of each segment and at the end
  expect_equal(unique(res$pyramid$title[res$pyramid$group == 0]),
               c("start", "end of segment 1", "end of segment 2"))
  living <- sum(res$opop$deathdate == 0)
  whole <- res$pyramid[res$pyramid$group == 0, ]
  expect_equal(tail(whole$total, 1), living)

  tr <- population_trends(run)
  expect_equal(tr$year, 2000:2003)
  expect_equal(tr$population[1], 5000)
  expect_equal(sum(tr$births), sum(res$opop$birthdate >= 1201))
  sr <- simulated_rates(res, age_width = 5)
  expect_equal(sum(sr$births, na.rm = TRUE), sum(tr$births))
  expect_equal(sum(sr$deaths), sum(tr$deaths))
  expect_equal(sum(sr$exposure[sr$year == 2000]), 5000, tolerance = 0.02)

  newborn <- res$opop$id[res$opop$mother > 0][1]
  k <- kin(res$opop, res$omar, ego = newborn, alive = FALSE)
  expect_true(res$opop$mother[res$opop$id == newborn] %in%
                k$kin[k$type == "m"])

  # every reader and summary labels sex, marital status and events alike
  sexes <- list(res$opop$sex, res$segments[["1"]]$opop$sex, res$census$sex,
                res$pyramid$sex, sr$sex, k$sex)
  for (x in sexes) expect_identical(levels(x), c("male", "female"))
  expect_identical(levels(res$opop$mstatus), levels(mstatus_factor(1)))
  expect_identical(levels(res$opop$next_event), levels(event_factor(0)))
  expect_true(all(res$opop$next_event[res$opop$deathdate > 0] %in%
                    c("dead", "death")))
  expect_false(anyNA(res$census$label))
  # calendar time: month 1201 is January 2000
  expect_equal(unique(res$pyramid$year), c(2000, 2002, 2004))
  cal <- run_calendar(run)
  expect_equal(unclass(cal), list(start_month = 1201L, firstyear = 2000L))
  expect_identical(run_calendar(res), cal)

  pdf(NULL)
  on.exit(dev.off(), add = TRUE)
  expect_equal(sum(plot_pyramid(run, engine = "base")$value), living)
  expect_equal(plot_population(res, engine = "base")$year, 2000:2003)
})

test_that("an initial population built in R runs", {
  skip_without_engine()
  d <- short_example(12)
  set.seed(8)
  s <- expand.grid(age = 0:80, sex = c("M", "F"), group = 1:2)
  s$n <- 3
  write_opop(make_initial_population(s), file.path(d, "example.opop"))
  file.remove(file.path(d, "example.omar"))
  run <- tamrel("short.sup", seed = 2, workdir = d)
  res <- read_results(run)
  expect_gte(nrow(res$opop), nrow(s) * 3)
  expect_equal(res$start_month, 1201)
})
