census_lines <- c(
  "AGED:MALE 2000 SELF 10 SPOU 7 BKID 18",
  "AGED:FEMALE 2000 SELF 12 SPOU 6 BKID 25",
  "CHILD:MALE 2000 SELF 40 SPOU 0 BDAD 38",
  "CHILD:FEMALE 2000 SELF 42 SPOU 0 BDAD 41",
  "AGED:MALE 2001 SELF 11 SPOU 8 BKID 19"
)

test_that("read_census() gives one row per year, half, sex and category", {
  f <- tempfile()
  writeLines(census_lines, f)
  x <- read_census(f)
  expect_named(x, c("year", "half", "sex", "category", "label", "count"))
  expect_equal(nrow(x), 15)
  expect_identical(levels(x$sex), c("male", "female"))
  expect_identical(levels(x$half), c("aged", "child"))
  expect_equal(x$label[1:3], c("living aged persons (self)",
                               "living spouses of the aged",
                               "living children of the aged, living or dead"))
  expect_equal(unique(x$label[x$category == "BDAD"]), "father")
  expect_type(x$count, "integer")
  expect_equal(x$count[x$year == 2000 & x$half == "child" &
                         x$sex == "female" & x$category == "BDAD"], 41)
  expect_equal(x$category[1:3], c("SELF", "SPOU", "BKID"))
  expect_equal(unique(x$year), c(2000, 2001))
  writeLines("AGED:MALE 2000 SELF", f)
  expect_error(read_census(f), "line 1 is not a kin census line")
  writeLines(c(census_lines[1], "CHILD:MALE 2000 SELF x"), f)
  expect_error(read_census(f), "line 2 is not a kin census line")
  file.create(f)
  expect_equal(nrow(read_census(f)), 0)
})

# One pyramid written as the engine draws it, from counts by band.
pyramid_text <- function(title, group_line, male, female) {
  bar <- function(n, ch, left) {
    n <- min(n, 80)
    if (left) paste0(strrep(" ", max(39 - n, 0)), strrep(ch, n))
    else paste0(strrep(ch, n), strrep(" ", max(39 - n, 0)))
  }
  pm <- (male * 100) %/% sum(male)
  pf <- (female * 100) %/% sum(female)
  rows <- vapply(26:4, function(b) {
    paste0(bar(2 * pm[b], "M", TRUE), "|", bar(2 * pf[b], "F", FALSE))
  }, "")
  cm <- pmin(2 * pm[1:3], 80)
  cf <- pmin(2 * pf[1:3], 80)
  young_m <- paste0(strrep(" ", 39 - sum(cm)), strrep("i", cm[1]),
                    strrep("m", cm[2]), strrep("M", cm[3]))
  young_f <- paste0(strrep("F", cf[3]), strrep("f", cf[2]), strrep("i", cf[1]),
                    strrep(" ", 39 - sum(cf)))
  c("", "", title, group_line,
    "---------------MALE--------------------|--------------FEMALE-------------------",
    rows, paste0(young_m, "|", young_f),
    "   ------+---------+---------+---------+---------+---------+---------+------",
    "         15        10         5         0         5        10        15        ")
}

test_that("read_pyramid() recovers the percentages of each band", {
  male <- c(1, 2, 4, 10, rep(5, 16), 0, 0, 0, 0, 0, 0)
  female <- c(0, 3, 3, 12, rep(5, 17), 0, 0, 0, 0, 1)
  f <- tempfile()
  writeLines(c(
    pyramid_text("Population Pyramid at the start of simulation Month: 1201  ",
                 "             All groups :Total Population: 260", male, female),
    pyramid_text("Population Pyramid at the end of Segment 2  Month: 2401  ",
                 "             Group: 3  Total Population: 260", male, female)
  ), f)
  x <- read_pyramid(f)
  expect_equal(nrow(x), 2 * 2 * 26)
  expect_equal(unique(x$title), c("start", "end of segment 2"))
  expect_equal(unique(x$month), c(1201, 2401))
  expect_equal(unique(x$year), c(0, 100))
  expect_equal(unique(read_pyramid(f, firstyear = 1950)$year), c(1950, 2050))
  expect_identical(levels(x$sex), c("male", "female"))
  expect_equal(unique(x$group), c(0, 3))
  expect_equal(unique(x$total), 260)
  first <- x[x$pyramid == 1, ]
  pct <- function(s, from) first$percent[first$sex == s & first$age_from == from]
  expect_equal(pct("male", 5), (10 * 100) %/% sum(male))
  expect_equal(pct("male", 1), (4 * 100) %/% sum(male))
  expect_equal(pct("male", 1 / 12), (2 * 100) %/% sum(male))
  expect_equal(pct("female", 115), (1 * 100) %/% sum(female))
  expect_equal(pct("female", 0), 0)
  file.create(f)
  expect_equal(nrow(read_pyramid(f)), 0)
})

# A fake output directory, as a run leaves it.
fake_run_dir <- function() {
  d <- file.path(tempfile("results-"), "sim_results_x.sup_5_")
  dir.create(d, recursive = TRUE)
  writeLines(c("* first line", "firstyear 1990", "segments 2"),
             file.path(d, "x.sup"))
  writeLines(c("Starting TAMREL run", "Starting month is 1201",
               "segment 1/2 complete at month 1213 in 0.00 s at now",
               "segment 2/2 complete at month 1225 in 0.00 s at now"),
             file.path(d, "logfile.log"))
  p <- data.frame(id = 1:3, sex = c(0, 1, 1), group = 1,
                  birthdate = c(800, 820, 1210), mother = c(0, 0, 2),
                  father = c(0, 0, 1), last_marriage = c(1, 1, 0),
                  mstatus = c(4, 4, 1), deathdate = c(0, 0, 0))
  write_opop(p, file.path(d, "result.opop"))
  write_opop(p[1:2, ], file.path(d, "result.opop1"))
  file.create(file.path(d, "result.opop2"))
  write_omar(data.frame(id = 1, wife = 2, husband = 1, start_date = 1100),
             file.path(d, "result.omar"))
  for (f in c("result.otx", "result.opox", "result.pyr")) {
    file.create(file.path(d, f))
  }
  writeLines(census_lines[1:4], file.path(d, "result.stat1"))
  writeLines(sub("2000", "2001", census_lines[1:4]),
             file.path(d, "result.stat2"))
  d
}

test_that("read_results() reads every file of an output directory", {
  d <- fake_run_dir()
  res <- read_results(d)
  expect_s3_class(res, "tamrel_results")
  expect_equal(nrow(res$opop), 3)
  expect_equal(nrow(res$omar), 1)
  expect_null(res$otx)
  expect_null(res$opox)
  expect_equal(res$start_month, 1201)
  expect_equal(res$end_month, 1224)
  expect_equal(res$firstyear, 1990)
  expect_equal(unique(res$census$segment), 1:2)
  expect_equal(unique(res$census$year), 2000:2001)
  expect_named(res$segments, "1")
  expect_equal(nrow(res$segments[["1"]]$opop), 2)
  expect_equal(res$supfile[2], "firstyear 1990")
  expect_output(print(res), "3 \\(3 living\\)")
  tr <- population_trends(res)
  expect_equal(tr$year, 1990:1991)
  expect_equal(tr$births, c(1, 0))
  expect_equal(tr$unions, c(0, 0))
  expect_error(read_results(file.path(d, "nothing")), "output directory")
})

test_that("the readers of a run read the files this run wrote, wherever output_file put them", {
  d <- short_example(12)
  sup <- readLines(file.path(d, "short.sup"))
  earlier <- tamrel("short.sup", seed = 5, workdir = d)
  old <- read_opop(file.path(earlier$dir, "result.opop"))
  # the same folder, now writing to myout.* in the work folder for 36 months
  at <- grep("^input_file", sup)
  writeLines(append(sub("^duration .*", "duration 36", sup), "output_file myout", at),
             file.path(d, "short.sup"))
  run <- tamrel("short.sup", seed = 5, workdir = d)
  expect_identical(run$dir, earlier$dir)
  expect_true(file.exists(file.path(run$dir, "result.opop")))
  expect_identical(run$output, file.path(d, "myout"))
  mine <- read_opop(file.path(d, "myout.opop"))
  expect_false(nrow(mine) == nrow(old))
  for (x in list(run, run$dir)) {
    res <- read_results(x)
    expect_identical(res$opop, mine)
    expect_identical(res$omar, read_omar(file.path(d, "myout.omar")))
    expect_identical(res$census$count,
                     c(read_census(file.path(d, "myout.stat1"))$count,
                       read_census(file.path(d, "myout.stat2"))$count))
    expect_identical(res$pyramid$month, read_pyramid(file.path(d, "myout.pyr"))$month)
    expect_equal(res$end_month, 1201 + 2 * 36 - 1)
  }
  expect_output(print(run), sprintf("living: +%d persons", sum(mine$deathdate == 0)))
  file.remove(file.path(d, "myout.opop"))
  expect_error(read_results(run$dir), "holds no myout.opop")
  expect_error(read_results(run), "holds no myout.opop")
})
