# Seeds and modes checked before a run starts, and the switch that refuses
# the supervisory file's shell commands.

test_that("seeds are whole numbers from 0 to 2147483647, anything else is refused by value", {
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  writeLines(tiny_sup, "s.sup")
  refused <- list(
    list(seed = "abc", error = "not abc\\."),
    list(seed = 99999999999, error = "not 99999999999\\."),
    list(seed = 2147483648, error = "not 2147483648\\."),
    list(seed = -1, error = "not -1\\."),
    list(seed = 1.5, error = "not 1.5\\."),
    list(seed = "12a", error = "not 12a\\."),
    list(seed = " 7", error = "not  7\\."),
    list(seed = NA, error = "not NA\\."),
    list(seed = c(1, 2), error = "not 2 values")
  )
  for (case in refused) {
    expect_error(tamrel("s.sup", seed = case$seed, progress = FALSE),
                 paste0("`seed` must be .*from 0 to 2147483647.*", case$error),
                 info = format(case$seed))
  }
  for (mode in list(2, -1, "x", NA, 0.5)) {
    expect_error(tamrel("s.sup", seed = 1, compatibility_mode = mode, progress = FALSE),
                 "`compatibility_mode` must be 0 or 1, not", info = format(mode))
  }
  expect_length(list.files(pattern = "^sim_results_"), 0)

  skip_without_engine()
  run <- tamrel("s.sup", seed = "2147483647", compatibility_mode = "1", progress = FALSE)
  expect_identical(run$seed, 2147483647L)
  expect_true(dir.exists("sim_results_s.sup_2147483647_"))
})

test_that("replicates share the seed check", {
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  writeLines(tiny_sup, "s.sup")
  expect_error(tamrel_replicates("s.sup", seeds = c("3", "abc", "99999999999")),
               "not: abc, 99999999999\\.")
  expect_error(tamrel_replicates("s.sup", n = 1, compatibility_mode = "2"),
               "`compatibility_mode` must be 0 or 1")
  expect_error(tamrel_replicates("s.sup", n = 1, allow_execute = NA),
               "`allow_execute` must be TRUE or FALSE")
})

test_that("execute lines run by default and are refused with allow_execute = FALSE", {
  skip_without_engine()
  skip_on_os("windows")
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  # The command waits in the second portion, in an included file.
  writeLines(c("* commands", "execute touch marker"), "cmd.txt")
  sup <- c(sub("segments 1", "segments 2", tiny_sup), "run", "include cmd.txt",
           tiny_sup[3:10])
  writeLines(sup, "cmd.sup")
  refused <- "cmd.txt line 2: execute refused .*: touch marker"

  expect_error(tamrel("cmd.sup", seed = 1, allow_execute = FALSE, progress = FALSE), refused)
  expect_false(file.exists("marker"))
  withr::with_options(list(bralvin.allow_execute = FALSE), {
    expect_error(tamrel("cmd.sup", seed = 1, progress = FALSE), refused)
    reps <- suppressWarnings(tamrel_replicates("cmd.sup", n = 1))
    expect_match(reps$failures$message, refused)
  })
  expect_false(file.exists("marker"))
  log <- readLines("sim_results_cmd.sup_1_/logfile.log")
  expect_false(any(grepl("Starting month", log)))

  run <- tamrel("cmd.sup", seed = 1, progress = FALSE)
  expect_true(file.exists("marker"))
  log <- readLines(file.path(run$dir, "logfile.log"))
  expect_true(any(grepl("Running the command of cmd.txt line 2: touch marker", log,
                        fixed = TRUE)))
  expect_error(tamrel("cmd.sup", seed = 1, allow_execute = "no"),
               "`allow_execute` must be TRUE or FALSE")
})

test_that("write_supfile() keeps output_file out of later segments", {
  dir <- withr_local_dir()
  rates <- data.frame(event = "death", group = 1, sex = "M", mstatus = "single",
                      age = 100, rate = 0.001)
  expect_error(write_supfile("o.sup", rates, duration = c(12, 12),
                             segment_options = list(output_file = "x")),
               "give it in `options`")
  write_supfile("o.sup", rates, duration = c(12, 12), options = list(output_file = "x"))
  sup <- readLines("o.sup")
  expect_equal(sum(grepl("^output_file x$", sup)), 1)
  expect_lt(which(sup == "output_file x"), which(sup == "run"))
})
