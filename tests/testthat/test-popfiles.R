example_file <- function(name) {
  f <- system.file("extdata", name, package = "bralvin")
  if (!nzchar(f)) {
    f <- test_path("..", "..", "inst", "extdata", name)
  }
  f
}

expect_same_bytes <- function(a, b) {
  expect_identical(readBin(a, "raw", file.size(a)),
                   readBin(b, "raw", file.size(b)))
}

# Lines as the engine writes them, with values that stress the widths:
# wide ids, negative months, a large multiplier, dead persons.
opop_lines <- c(
  "           1  0    1    3    1200            0            0            0            0            0       0  1       0  0.000000",
  "   123456789  1   59   64       5    987654321    123456788       777777       888888       999999 1234567  5    2399  2.408999",
  "          17  1    2   65     -12            1            2            0            0            0      12  3    1300 99.123457"
)
omar_lines <- c(
  "      1            2            1    1044       0  16       0       0 ",
  "1234567    123456789    123456788    -100    2300   5 1234566 1234565 "
)
otx_lines <- c(
  "        7     1310      2      1     0",
  "        7     1250      1      2    -1",
  "123456789       -5     59     58  -999"
)

write_raw_lines <- function(lines) {
  f <- tempfile()
  con <- file(f, "wb")
  writeChar(paste0(lines, "\n", collapse = ""), con, eos = NULL)
  close(con)
  f
}

test_that("population files round-trip byte for byte with both readers", {
  cases <- list(
    list(lines = opop_lines, read = read_opop, write = write_opop),
    list(lines = omar_lines, read = read_omar, write = write_omar),
    list(lines = otx_lines, read = read_otx, write = write_otx),
    list(lines = c("     1 1.500000 2.000000 ", "    22 -0.250000 7.125000 "),
         read = read_opox, write = write_opox)
  )
  for (fread in c(TRUE, FALSE)) {
    withr::local_options(bralvin.use_fread = fread)
    for (case in cases) {
      src <- write_raw_lines(case$lines)
      out <- tempfile()
      case$write(case$read(src), out)
      expect_same_bytes(out, src)
    }
  }
})

test_that("the bundled example round-trips byte for byte", {
  out <- tempfile()
  write_opop(read_opop(example_file("example.opop")), out)
  expect_same_bytes(out, example_file("example.opop"))
  write_omar(read_omar(example_file("example.omar")), out)
  expect_same_bytes(out, example_file("example.omar"))
})

test_that("readers give named, typed columns and agree with each other", {
  src <- write_raw_lines(opop_lines)
  a <- withr::with_options(list(bralvin.use_fread = TRUE), read_opop(src))
  b <- withr::with_options(list(bralvin.use_fread = FALSE), read_opop(src))
  expect_identical(a, b)
  expect_named(a, c("id", "sex", "group", "next_event", "birthdate", "mother",
                    "father", "elder_sib_mother", "elder_sib_father",
                    "last_child", "last_marriage", "mstatus", "deathdate",
                    "fmult"))
  expect_true(all(vapply(a[-14], is.integer, logical(1))))
  expect_type(a$fmult, "double")
  expect_equal(a$fmult, c(0, 2.408999, 99.123457))
  expect_identical(a$birthdate, c(1200L, 5L, -12L))

  m <- read_omar(write_raw_lines(omar_lines))
  expect_named(m, c("id", "wife", "husband", "start_date", "end_date",
                    "reason_end", "wife_prior", "husband_prior"))
  expect_identical(m$husband_prior, c(0L, 1234565L))
})

test_that("readers accept other white space, short person lines, empty files", {
  short <- write_raw_lines(c("1 0 1 0 100 0 0 0 0 0 0 1 0",
                             "2\t1  1 0 200 0 0 0 0 0 0 1 0"))
  for (fread in c(TRUE, FALSE)) {
    withr::local_options(bralvin.use_fread = fread)
    p <- read_opop(short)
    expect_equal(nrow(p), 2)
    expect_false("fmult" %in% names(p))
    expect_identical(p$sex, c(0L, 1L))
  }
  empty <- tempfile()
  file.create(empty)
  expect_equal(nrow(read_otx(empty)), 0)
  expect_named(read_otx(empty), c("id", "month", "from_group", "to_group",
                                  "sequence"))
  expect_equal(nrow(read_opox(empty, n_extra = 2)), 0)
  expect_named(read_opox(empty, n_extra = 2), c("id", "extra1", "extra2"))
  expect_error(read_opop(tempfile()), "does not exist")
  expect_error(read_opop(write_raw_lines("1 2 3")), "at least 13")
})

test_that("writers fill absent columns with the engine's neutral values", {
  f <- tempfile()
  write_opop(data.frame(id = 5, sex = 1, group = 2, birthdate = 1000), f)
  expect_identical(
    readLines(f),
    sprintf("%12d%3d%5d%5d%8d%13d%13d%13d%13d%13d%8d%3d%8d%10f",
            5L, 1L, 2L, 0L, 1000L, 0L, 0L, 0L, 0L, 0L, 0L, 1L, 0L, 0)
  )
  write_omar(data.frame(id = 1, wife = 2, husband = 3, start_date = 90), f)
  expect_identical(readLines(f),
                   "      1            2            3      90       0  16       0       0 ")
  write_otx(data.frame(id = c(4, 4, 4, 9), month = c(30, 20, 10, 5),
                       from_group = 1, to_group = 2), f)
  expect_identical(read_otx(f)$sequence, c(0L, -1L, -2L, 0L))
})

test_that("writers reject incomplete or invalid tables", {
  f <- tempfile()
  cases <- list(
    list(quote(write_opop(data.frame(id = 1, sex = 0, group = 1), f)),
         "birthdate"),
    list(quote(write_opop(data.frame(id = 1, sex = NA, group = 1,
                                     birthdate = 3), f)), "missing values"),
    list(quote(write_opop(data.frame(id = 1.5, sex = 0, group = 1,
                                     birthdate = 3), f)), "whole numbers"),
    list(quote(write_omar(data.frame(id = 1, wife = 2), f)), "husband"),
    list(quote(write_otx(list(id = 1), f)), "data frame")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]])
  }
})

test_that("the bundled initial population is consistent", {
  p <- read_opop(example_file("example.opop"))
  m <- read_omar(example_file("example.omar"))
  living <- p[p$deathdate == 0, ]
  expect_equal(nrow(living), 5000)
  expect_setequal(unique(p$group), 1:2)
  expect_true(all(p$birthdate > 0))
  expect_equal(max(c(p$birthdate, p$deathdate, m$start_date, m$end_date)),
               1200)
  expect_false(anyDuplicated(p$id) > 0)
  # every partner of a union names it as the last union, with a fitting status
  for (side in c("wife", "husband")) {
    at <- match(m[[side]], p$id)
    expect_false(anyNA(at))
    expect_identical(p$last_marriage[at], m$id)
    expect_identical(p$sex[at], rep(if (side == "wife") 1L else 0L, nrow(m)))
  }
  in_force <- m$reason_end == 16
  wives <- p[match(m$wife[in_force], p$id), ]
  husbands <- p[match(m$husband[in_force], p$id), ]
  expect_true(all(wives$mstatus %in% 4:5))
  expect_identical(wives$mstatus, husbands$mstatus)
  expect_true(all(p$mstatus[p$last_marriage == 0] == 1))
  expect_true(all(m$start_date <= pmax(m$end_date, m$start_date)))
})
