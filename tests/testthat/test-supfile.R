sup_example_file <- function(name) {
  f <- system.file("extdata", name, package = "bralvin")
  if (!nzchar(f)) {
    f <- test_path("..", "..", "inst", "extdata", name)
  }
  f
}

# Splits supervisory lines into portions at "run" and, within a portion,
# into sections: a header line and its number lines.
portions_of <- function(lines) {
  ends <- which(lines == "run")
  split(lines, findInterval(seq_along(lines), ends + 1))
}
sections_of <- function(portion) {
  is_number <- grepl("^[-.0-9]", portion)
  header <- cumsum(!is_number)
  out <- split(portion, header)
  out[vapply(out, function(s) length(s) > 1, logical(1))]
}

small_rates <- function() {
  rbind(
    data.frame(event = "death", group = 1, sex = "M", mstatus = "single",
               parity = NA, to = NA, age = c(1, 50, 200),
               rate = c(0.001, 0.0002, 0.01)),
    data.frame(event = "birth", group = 2, sex = NA, mstatus = "married",
               parity = 1, to = NA, age = c(15, 40.5),
               rate = c(0, 0.01)),
    data.frame(event = "transit", group = 1, sex = "F", mstatus = 5,
               parity = NA, to = 2, age = 200, rate = 1e-4),
    data.frame(event = "cohab_prob", group = 1, sex = "female",
               mstatus = NA, parity = NA, to = NA, age = c(30, 200),
               rate = c(0.6, 0.2))
  )
}

test_that("write_supfile writes portions with headers and rate lines", {
  f <- tempfile()
  # births of parity 1 only: nobody has a first birth
  expect_warning(
    write_supfile(f, small_rates(), duration = c(120, 60), input_file = "pop",
                  options = list(firstyear = 1990, bint = 9,
                                 child_inherits_group = "from_mother"),
                  segment_options = list(take_census = 1, write_output = 1),
                  transit_targets = data.frame(from = 1, to = 2, n = 40)),
    "^segments 1, 2: the birth rates have no parity 0"
  )
  lines <- readLines(f)
  expect_match(lines[1], "^\\* ")
  expect_identical(lines[2:6], c("segments 2", "input_file pop",
                                 "firstyear 1990", "bint 9",
                                 "child_inherits_group from_mother"))
  portions <- portions_of(lines)
  expect_length(portions, 2)
  expect_true("duration 120" %in% portions[[1]])
  expect_true("duration 60" %in% portions[[2]])
  for (p in portions) {
    expect_true(all(c("take_census 1", "write_output 1",
                      "transittarget 1 2 40") %in% p))
    s <- sections_of(p)
    expect_identical(
      vapply(s, `[`, "", 1, USE.NAMES = FALSE),
      c("death 1 M single", "birth 2 F married 1", "transit 1 F cohabiting 2",
        "cohab_prob 1 F")
    )
    # upper ages as years and months, every section reaching 200 years
    expect_identical(s[[2]][-1], c("15 0 0", "40 6 0.01", "200 0 0.01"))
    expect_identical(s[[1]][-1], c("1 0 0.001", "50 0 0.0002", "200 0 0.01"))
    for (sec in s) expect_match(sec[length(sec)], "^200 0 ")
  }
  # directives given once are not repeated
  expect_equal(sum(lines == "bint 9"), 1)
})

test_that("write_supfile takes different rates and options per segment", {
  r <- small_rates()
  f <- tempfile()
  expect_warning(
    write_supfile(f, list(r[r$event == "death", ], r[r$event == "birth", ]),
                  duration = c(12, 24),
                  segment_options = list(list(take_census = 1), list())),
    "^segment 2: the birth rates have no parity 0"
  )
  portions <- portions_of(readLines(f))
  expect_true("death 1 M single" %in% portions[[1]])
  expect_false("birth 2 F married 1" %in% portions[[1]])
  expect_true("birth 2 F married 1" %in% portions[[2]])
  expect_true("take_census 1" %in% portions[[1]])
  expect_false("take_census 1" %in% portions[[2]])
})

test_that("write_supfile rejects rates the engine would misread", {
  r <- small_rates()
  bad <- function(change) {
    x <- r
    change(x)
  }
  cases <- list(
    list(function(x) {
      x$rate[1] <- 1
      x
    }, "below 1"),
    list(function(x) {
      x$event[1] <- "deaths"
      x
    }, "unknown event"),
    list(function(x) {
      x$parity[x$event == "birth"] <- 10
      x
    }, "parity"),
    list(function(x) {
      x$to <- NA
      x
    }, "destination"),
    list(function(x) {
      x$age[2] <- 1
      x
    }, "distinct"),
    list(function(x) {
      x$age[3] <- 201
      x
    }, "above 200"),
    list(function(x) {
      x$sex[1] <- "X"
      x
    }, "unknown sex"),
    list(function(x) {
      x$mstatus[1] <- "engaged"
      x
    }, "marital status"),
    list(function(x) {
      x$rate[1] <- -0.1
      x
    }, "non-negative"),
    list(function(x) {
      x$group[1] <- 60
      x
    }, "group")
  )
  for (case in cases) {
    expect_error(write_supfile(tempfile(), bad(case[[1]]), duration = 12),
                 case[[2]])
  }
  expect_error(write_supfile(tempfile(), r, duration = numeric()), "duration")
  expect_error(write_supfile(tempfile(), list(r, r, r), duration = c(1, 2)),
               "once per segment")
})

test_that("the bundled supervisory file is a complete two-segment example", {
  lines <- readLines(sup_example_file("example.sup"))
  expect_match(lines[1], "^\\*")
  expect_true(all(c("segments 2", "input_file example", "marriage_queues 2")
                  %in% lines))
  portions <- portions_of(lines)
  expect_length(portions, 2)
  headers <- lapply(portions, function(p) {
    vapply(sections_of(p), `[`, "", 1, USE.NAMES = FALSE)
  })
  # every portion repeats its options and all its rate tables
  expect_identical(headers[[1]], headers[[2]])
  for (p in portions) {
    expect_true(all(c("duration 600", "take_census 1", "write_output 1")
                    %in% p))
  }
  h <- headers[[1]]
  for (pattern in c("^birth [12] F (single|married|cohabiting) [0-4]$",
                    "^death [12] [MF] (single|divorced|widowed|married|cohabiting)$",
                    "^marriage [12] [MF] (single|divorced|widowed)$",
                    "^divorce [12] [MF] (married|cohabiting)$",
                    "^transit 1 [MF] single 2$", "^transit 2 [MF] single 1$",
                    "^cohab_prob [12] [MF]$")) {
    expect_true(any(grepl(pattern, h)), info = pattern)
  }
  numbers <- lines[grepl("^[-.0-9]", lines)]
  words <- strsplit(numbers, " ")
  expect_true(all(lengths(words) == 3))
  values <- as.numeric(vapply(words, `[`, "", 3))
  expect_true(all(values >= 0 & values < 1))
  for (s in sections_of(portions[[1]])) {
    expect_match(s[length(s)], "^200 0 ", info = s[1])
  }
})

test_that("every name write_supfile() writes is read back by the engine as given", {
  dir <- withr_local_dir()
  deaths <- data.frame(event = "death", group = 1, sex = c("M", "F"),
                       mstatus = "single", age = 200, rate = 0.001)
  names <- c("plain", "my pop", "a#b", "tab\there", "my \"odd\" pop",
             "C:\\data dir\\pop", "  padded  ")
  for (name in names) {
    writeLines(tiny_opop, paste0(name, ".opop"))
    out <- paste("out", name)
    write_supfile("names.sup", deaths, duration = 12, input_file = name,
                  options = list(output_file = out))
    run <- tamrel("names.sup", seed = 1, progress = FALSE)
    log <- readLines(file.path(run$dir, "logfile.log"))
    expect_true(paste0("loading population file: |", name) %in% log, info = name)
    expect_true(file.exists(paste0(out, ".opop")), info = name)
  }
})

test_that("write_supfile() refuses a value that would not be read as given", {
  dir <- withr_local_dir()
  deaths <- data.frame(event = "death", group = 1, sex = "M", mstatus = "single",
                       age = 200, rate = 0.001)
  write <- function(...) write_supfile("x.sup", deaths, duration = 12, ...)
  cases <- list(
    list(args = list(input_file = "example\nexecute touch PWNED"),
         error = "input_file \"example\\nexecute touch PWNED\" holds a line break"),
    list(args = list(input_file = "pop\r"), error = "input_file \"pop\\r\" holds a line break"),
    list(args = list(input_file = ""), error = "input_file must not be empty"),
    list(args = list(input_file = strrep("p", 1100)),
         error = "line 3 of the supervisory file (input_file ppp"),
    list(args = list(title = "x\nexecute touch PWNED"), error = "title must be one line"),
    list(args = list(options = list(output_file = "o\nexecute touch PWNED")),
         error = "options: option 'output_file' \"o\\nexecute touch PWNED\" holds a line break"),
    list(args = list(options = list(execute = "touch x\nexecute rm y")),
         error = "option 'execute' holds a line break"),
    list(args = list(options = list(execute = "echo \"a b\"")),
         error = "option 'execute' holds '\"a': a word of a supervisory file line cannot hold"),
    list(args = list(segment_options = list(factor = "death 1 M single 1.1#x")),
         error = "segment_options: option 'factor' holds '1.1#x'")
  )
  for (case in cases) {
    expect_error(do.call(write, case$args), case$error, fixed = TRUE)
    expect_false(file.exists("x.sup"))
  }
  # a long title is a comment line, read as one line however long
  write(title = strrep("t", 3000), input_file = "pop")
  expect_identical(readLines("x.sup")[2:3], c("segments 1", "input_file pop"))
})
