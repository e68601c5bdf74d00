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
  labelled <- c("sex", "next_event", "mstatus")
  expect_true(all(vapply(a[setdiff(names(a), c(labelled, "fmult"))],
                         is.integer, logical(1))))
  expect_identical(a$sex, factor(c("male", "female", "female"),
                                 levels = c("male", "female")))
  expect_identical(as.character(a$next_event), c("death", "null", "dead"))
  expect_identical(as.character(a$mstatus),
                   c("single", "cohabiting", "widowed"))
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
    expect_identical(as.integer(p$sex), 1:2)
  }
  empty <- tempfile()
  file.create(empty)
  expect_equal(nrow(read_otx(empty)), 0)
  expect_named(read_otx(empty), c("id", "month", "from_group", "to_group",
                                  "sequence"))
  expect_equal(nrow(read_opox(empty, n_extra = 2)), 0)
  expect_named(read_opox(empty, n_extra = 2), c("id", "extra1", "extra2"))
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
    expect_true(all(p$sex[at] == if (side == "wife") "female" else "male"))
  }
  in_force <- m$reason_end == 16
  wives <- p[match(m$wife[in_force], p$id), ]
  husbands <- p[match(m$husband[in_force], p$id), ]
  expect_true(all(wives$mstatus %in% c("married", "cohabiting")))
  expect_identical(wives$mstatus, husbands$mstatus)
  expect_true(all(p$mstatus[p$last_marriage == 0] == "single"))
  expect_true(all(m$start_date <= pmax(m$end_date, m$start_date)))
})

test_that("writers take labels, codes or factors and write the same bytes", {
  labels <- data.frame(id = 1:3, sex = c("male", "female", "F"), group = 1,
                       next_event = c("transit2", "null", "death"),
                       birthdate = 10, mstatus = c("married", "single", "widowed"))
  codes <- data.frame(id = 1:3, sex = c(0, 1, 1), group = 1,
                      next_event = c(5, 64, 3), birthdate = 10,
                      mstatus = c(4, 1, 3))
  a <- tempfile()
  b <- tempfile()
  write_opop(labels, a)
  write_opop(codes, b)
  expect_same_bytes(a, b)
  write_opop(read_opop(a), b)
  expect_same_bytes(a, b)
  # codes without a label (the engine reads marital status 0 as single) keep
  # a level of their own and write back unchanged
  odd <- write_raw_lines(sub("  1       0  0.000000$", "  0       0  0.000000",
                             opop_lines[1]))
  p <- read_opop(odd)
  expect_identical(as.character(p$mstatus), "0")
  write_opop(p, b)
  expect_same_bytes(b, odd)
  expect_error(write_opop(transform(codes, sex = c("male", "x", "F")), a),
               "unknown sex \"x\"")
  expect_error(write_opop(transform(codes, sex = 2), a), "sex must be 0")
  expect_error(write_opop(transform(codes, mstatus = "engaged"), a),
               "unknown marital status.*single, divorced")
})

test_that("the writers print what the engine's formats print", {
  # values at the edges of their widths, negative values, six-decimal rounding
  n <- 7
  cols <- list(
    id = c(1, 2147483647, 99999999999 %/% 100, 5, 6, 7, 8),
    sex = c(0, 1, 0, 1, 0, 1, 1), group = c(1, 59, 10, 2, 3, 4, 5),
    next_event = c(0, 65, 63, 64, 1, 2, 3),
    birthdate = c(1, 9999999, -999999, 0, 1200, 2400, 3),
    mother = c(0, 2147483647, -2147483647, 1, 2, 3, 4),
    father = 0, elder_sib_mother = 123456789012 %/% 100, elder_sib_father = 1,
    last_child = -1, last_marriage = c(0, 9999999, -999999, 1, 2, 3, 4),
    mstatus = c(1, 5, 2, 3, 4, 1, 1), deathdate = c(0, -999999, 9999999, 1, 2, 3, 4),
    fmult = c(0, 99.9999994, 0.0000005, 0.0000015, -9.999999, 2.4089995, 1 / 3)
  )
  p <- as.data.frame(cols)
  f <- tempfile()
  write_opop(p, f)
  expect_identical(
    readLines(f),
    do.call(sprintf, c("%12d%3d%5d%5d%8d%13d%13d%13d%13d%13d%8d%3d%8d%10f",
                       lapply(cols[-14], as.integer), list(cols$fmult)))
  )
  m <- data.frame(id = c(1, 999999, 1234567), wife = c(2147483647, 0, 3),
                  husband = -2147483647, start_date = c(9999999, -999999, 0),
                  end_date = 1, reason_end = c(16, 999, -99),
                  wife_prior = 9999999, husband_prior = -999999)
  write_omar(m, f)
  expect_identical(readLines(f), do.call(sprintf, c("%7d%13d%13d%8d%8d%4d%8d%8d ",
                                                    lapply(m, as.integer))))
  x <- data.frame(id = c(1, 123456789), month = c(-9999999, 99999999),
                  from_group = 1, to_group = 59, sequence = c(0, -999))
  write_otx(x, f)
  expect_identical(readLines(f), do.call(sprintf, c("%9d %8d %6d %6d  %4d",
                                                    lapply(x, as.integer))))
  write_opox(data.frame(id = c(1, 1234567), a = c(1 / 3, -1e6), b = 0.0000005), f)
  expect_identical(readLines(f), c("     1 0.333333 0.000000 ",
                                   "1234567 -1000000.000000 0.000000 "))
  # more columns than one formatting call takes
  wide <- as.data.frame(c(list(id = 1:2), setNames(as.list(seq(0.5, 75, 0.5)),
                                                   paste0("v", 1:150))))
  write_opox(wide, f)
  expect_identical(readLines(f), sprintf("%6d %s ", 1:2, paste(sprintf(
    "%.6f", seq(0.5, 75, 0.5)), collapse = " ")))
})

test_that("a value that fills its width is set apart by a blank", {
  p <- data.frame(id = 1:2, sex = 1, group = 1, birthdate = c(-1234567, 5),
                  last_marriage = c(12345678, 1), deathdate = 0,
                  fmult = c(150, 1))
  f <- tempfile()
  write_opop(p, f)
  lines <- readLines(f)
  expect_identical(lines[1], paste0(
    sprintf("%12d%3d%5d%5d", 1L, 1L, 1L, 0L), " -1234567",
    strrep(sprintf("%13d", 0L), 5), " 12345678", sprintf("%3d%8d", 1L, 0L),
    " 150.000000"
  ))
  # the other line is as the engine's format prints it
  expect_identical(lines[2], sprintf(
    "%12d%3d%5d%5d%8d%13d%13d%13d%13d%13d%8d%3d%8d%10f",
    2L, 1L, 1L, 0L, 5L, 0L, 0L, 0L, 0L, 0L, 1L, 1L, 0L, 1
  ))
  back <- read_opop(f)
  expect_equal(back$last_marriage, c(12345678, 1))
  expect_equal(back$fmult, c(150, 1))
  write_opop(back, tempfile())
  # the first field of a line needs no blank
  write_omar(data.frame(id = 1234567, wife = 1, husband = 2,
                        start_date = 5, wife_prior = 12345678), f)
  expect_identical(readLines(f), paste0(
    "1234567", sprintf("%13d%13d%8d%8d%4d", 1L, 2L, 5L, 0L, 16L), " 12345678",
    sprintf("%8d ", 0L)
  ))
  expect_equal(read_omar(f)$wife_prior, 12345678)
})

test_that("written numbers are those of the C library's printf, in every block of lines", {
  # Halves, negative zero, values that fill their field and negative numbers
  # among many ordinary lines, some far into the file.
  n <- 70000
  fmult <- round(seq(0, 2.4, length.out = n), 6)
  tricky <- c(1, 2, 65536, 65537, 69999, n)
  fmult[tricky] <- c(0.0078125, -0, 150, 9.9999995, -2.5, 99.99999951)
  birthdate <- rep(1000L, n)
  birthdate[c(3, 65538)] <- c(-1234567L, -5L)
  p <- data.frame(id = seq_len(n), sex = 1, group = 1, birthdate = birthdate,
                  fmult = fmult)
  f <- tempfile()
  write_opop(p, f)
  decimals <- sprintf("%.6f", fmult)
  expected <- paste0(
    sprintf("%12d%3d%5d%5d", seq_len(n), 1L, 1L, 0L),
    ifelse(birthdate <= -1e6, paste0(" ", birthdate), sprintf("%8d", birthdate)),
    strrep(sprintf("%13d", 0L), 5), sprintf("%8d%3d%8d", 0L, 1L, 0L),
    ifelse(nchar(decimals) >= 10, paste0(" ", decimals), sprintf("%10s", decimals))
  )
  expect_identical(readLines(f), expected)
  expect_identical(decimals[1:2], c("0.007812", "-0.000000"))
})

test_that("readers refuse files of another kind and say what they expected", {
  opop <- write_raw_lines(opop_lines)
  omar <- write_raw_lines(omar_lines)
  otx <- write_raw_lines(otx_lines)
  census <- write_raw_lines("AGED:MALE 2000 SELF 10 SPOU 7 BKID 18")
  pyramid <- write_raw_lines(c("", "", "Population Pyramid at the start of simulation Month: 1201"))
  cases <- list(
    list(read_opop, omar, "not a persons file \\(\\.opop\\) of 13 or 14"),
    list(read_opop, pyramid, "line 3 reads \"Population Pyramid"),
    list(read_opop, census, "not a persons file"),
    list(read_opop, write_raw_lines("1 2 3"), "not a persons file"),
    list(read_omar, opop, "not a unions file \\(\\.omar\\) of 8 numbers"),
    list(read_otx, omar, "not a transition history file"),
    list(read_otx, opop, "not a transition history file"),
    list(function(f) read_opox(f, n_extra = 2), otx, "not an extra-variable"),
    list(function(f) read_opox(f, n_extra = -1), otx, "n_extra must be a whole number"),
    list(read_opop, tempfile(), "does not exist"),
    list(read_opop, tempdir(), "is a directory"),
    list(read_opop, 42, "single character string"),
    list(read_opop, write_raw_lines(c(opop_lines[1], "3 1 1 0 100 0 0")),
         "row 2 has no number for elder_sib_mother"),
    list(read_opop, write_raw_lines(sub("^( +1)  0", "\\1  2", opop_lines[1])),
         "row 1: sex 2 is neither 0 \\(male\\) nor 1 \\(female\\)"),
    list(read_census, opop, "line 1 is not a kin census line: expected AGED:MALE"),
    list(read_pyramid, opop, "not a pyramid file"),
    list(read_pyramid, pyramid, "line 3: the pyramid is cut short")
  )
  for (case in cases) {
    expect_error(case[[1]](case[[2]]), case[[3]])
  }
})
