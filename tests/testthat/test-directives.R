# The directive reference and write_supfile()'s checks of options.

keyword_source <- function() {
  test_path("..", "..", "src", "ratefile", "keywords.cpp")
}

test_that("every directive the reader accepts is in the reference and on its help page", {
  src <- keyword_source()
  skip_if_not(file.exists(src), "package sources not available")
  words <- regmatches(readLines(src), regexpr('(?<=\\{")[A-Za-z_0-9]+(?=",)', readLines(src),
                                             perl = TRUE))
  not_directives <- c("single", "married", "divorced", "widowed", "cohabiting", "F", "M",
                      "float", "integer", "double", "string")
  expected <- setdiff(words, not_directives)
  expect_gt(length(expected), 60)
  expect_setequal(directives()$directive, expected)

  rd <- tools::Rd_db("bralvin")[["directives.Rd"]]
  text <- paste(capture.output(tools::Rd2txt(rd, options = list(underline_titles = FALSE))),
                collapse = "\n")
  for (word in expected) {
    expect_match(text, word, fixed = TRUE, info = word)
  }
  expect_match(text, "shell command")
})

test_that("write_supfile() refuses a bad option and names it", {
  r <- rates_from_lifetable(data.frame(age = 0, mx = 0.01), "F", mstatus = "single")
  cases <- list(
    list(options = list(frstyear = 2000), error = "option 'frstyear' is not a directive.*firstyear"),
    list(options = list(marriage_queues = 3), error = "option 'marriage_queues' must be 1 or 2, not '3'"),
    list(options = list(bint = 9.5), error = "option 'bint' must be whole number"),
    list(options = list(alpha = 1.5), error = "option 'alpha' must be 0 to 1"),
    list(options = list(hetfert = 2), error = "option 'hetfert' must be 0 or 1"),
    list(options = list(marriage_eval = "pref"), error = "option 'marriage_eval' must be"),
    list(options = list(child_inherits_group = 60), error = "option 'child_inherits_group'"),
    list(options = list(firstyear = c(2000, 2001)), error = "option 'firstyear' takes one value"),
    list(options = list(agedif_marriage_mean = 2), error = "'agedif_marriage_mean' takes 2 values"),
    list(options = list(take_census = 1), error = "option 'take_census' is reset before every segment"),
    list(options = list(duration = 12), error = "option 'duration' is written by write_supfile"),
    list(options = list(death = "1 M single"), error = "option 'death' is a rate section"),
    list(segment_options = list(lc_ax = "1 M"), error = "segment_options: option 'lc_ax' is followed"),
    list(options = list(2000), error = "named list")
  )
  for (case in cases) {
    args <- list(tempfile(), r, duration = c(12, 12))
    expect_error(do.call(write_supfile, c(args, case[names(case) != "error"])), case$error,
                 info = case$error)
  }
})

test_that("good options are written as the engine reads them", {
  f <- tempfile()
  write_supfile(f, NULL, duration = 24,
                options = list(hetfert = FALSE, sex_ratio = 0.5, child_inherits_group = 2,
                               agedif_marriage_mean = c(1, 2.5), marriage_peak_age = 1e-5,
                               take_census = TRUE),
                segment_options = list(factor = list("death", 1, "M", "single", 1.1)))
  lines <- readLines(f)
  expect_true(all(c("hetfert 0", "sex_ratio 0.5", "child_inherits_group 2",
                    "agedif_marriage_mean 1 2.5", "marriage_peak_age 0.00001", "take_census 1",
                    "factor death 1 M single 1.1") %in% lines))
})

test_that("segments last duration months or duration_years years", {
  f <- tempfile()
  write_supfile(f, NULL, duration_years = c(1.5, 50))
  expect_true(all(c("duration 18", "duration 600") %in% readLines(f)))
  write_supfile(f, NULL, duration = 7)
  expect_true("duration 7" %in% readLines(f))
  expect_error(write_supfile(f, NULL), "either duration")
  expect_error(write_supfile(f, NULL, duration = 12, duration_years = 1), "either duration")
  expect_error(write_supfile(f, NULL, duration_years = 1 / 7), "duration_years")
})
