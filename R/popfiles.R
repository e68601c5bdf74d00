# Readers and writers of the population files: persons (.opop), unions
# (.omar), transition histories (.otx) and extra variables (.opox).

opop_columns <- c(
  "id", "sex", "group", "next_event", "birthdate", "mother", "father",
  "elder_sib_mother", "elder_sib_father", "last_child", "last_marriage",
  "mstatus", "deathdate", "fmult"
)
omar_columns <- c(
  "id", "wife", "husband", "start_date", "end_date", "reason_end",
  "wife_prior", "husband_prior"
)
otx_columns <- c("id", "month", "from_group", "to_group", "sequence")

# Field widths of each file's lines; a field without a prefix starts right
# after the previous one.
opop_widths <- c(12L, 3L, 5L, 5L, 8L, 13L, 13L, 13L, 13L, 13L, 8L, 3L, 8L, 10L)
omar_widths <- c(7L, 13L, 13L, 8L, 8L, 4L, 8L, 8L)
otx_widths <- c(9L, 8L, 6L, 6L, 4L)
otx_prefixes <- c("", " ", " ", " ", "  ")

# What each reader expects, for its messages.
file_kinds <- c(
  opop = "a persons file (.opop) of 13 or 14 numbers a line",
  omar = "a unions file (.omar) of 8 numbers a line",
  otx = "a transition history file (.otx) of 5 numbers a line",
  opox = "an extra-variable file (.opox): an id and the values on each line"
)

use_fread <- function() {
  isTRUE(getOption("bralvin.use_fread", TRUE)) &&
    requireNamespace("data.table", quietly = TRUE)
}

check_file_argument <- function(file) {
  if (!is.character(file) || length(file) != 1 || is.na(file)) {
    stop("file must be the path of a file: a single character string",
         call. = FALSE)
  }
  if (!file.exists(file)) {
    stop(sprintf("file '%s' does not exist", file), call. = FALSE)
  }
  if (dir.exists(file)) {
    stop(sprintf("'%s' is a directory, not a file", file), call. = FALSE)
  }
}

# The words of the first line that holds any, with its number; NULL for a
# file of blank lines.
first_words <- function(file) {
  con <- file(file, "r")
  on.exit(close(con))
  at <- 0L
  repeat {
    lines <- readLines(con, n = 100L, warn = FALSE)
    if (length(lines) == 0) {
      return(NULL)
    }
    filled <- which(nzchar(trimws(lines)))
    if (length(filled) > 0) {
      line <- lines[filled[1]]
      return(list(line = at + filled[1], text = line,
                  words = strsplit(trimws(line), "[[:space:]]+")[[1]]))
    }
    at <- at + length(lines)
  }
}

is_number_word <- function(words) {
  grepl("^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$", words)
}

# Reads a file of white-space separated numbers into a data frame with the
# given column names: integer columns, except those named in `doubles`.
# The first line that holds anything must have from `min_columns` to
# `max_columns` numbers, otherwise the file is not of the `kind` expected;
# a later line with fewer numbers than the columns is an error, except in
# the columns named in `optional` (NA there). Surplus numbers are ignored.
read_number_table <- function(file, columns, kind, doubles = character(),
                              min_columns = length(columns),
                              max_columns = Inf, optional = character()) {
  check_file_argument(file)
  types <- ifelse(columns %in% doubles, "double", "integer")
  empty <- as.data.frame(
    stats::setNames(lapply(types, vector, length = 0L), columns)
  )
  first <- first_words(file)
  if (is.null(first)) {
    return(empty)
  }
  width <- length(first$words)
  if (!all(is_number_word(first$words)) || width < min_columns ||
      width > max_columns) {
    stop(sprintf("'%s' is not %s: line %d reads \"%s\"", file,
                 file_kinds[[kind]], first$line,
                 substr(trimws(first$text), 1, 60)), call. = FALSE)
  }
  used <- min(width, length(columns))
  df <- NULL
  if (use_fread()) {
    classes <- rep("character", width)
    classes[seq_len(used)] <- types[seq_len(used)]
    # fread guesses the separator; on files that mix tabs and blanks it may
    # guess wrong and warn, and the base reader takes over.
    df <- tryCatch(
      data.table::fread(
        file,
        header = FALSE, fill = TRUE, colClasses = classes,
        select = seq_len(used), col.names = columns[seq_len(used)],
        showProgress = FALSE, data.table = FALSE, strip.white = TRUE
      ),
      warning = function(w) NULL,
      error = function(e) NULL
    )
  }
  if (is.null(df)) {
    what <- stats::setNames(lapply(types[seq_len(used)], vector, length = 0L),
                            columns[seq_len(used)])
    if (width > used) {
      what <- c(what, rep(list(NULL), width - used))
    }
    df <- tryCatch(
      as.data.frame(scan(file, what = what, fill = TRUE, quiet = TRUE,
                         flush = TRUE)),
      error = function(e) {
        stop(sprintf("'%s' is not %s: %s", file, file_kinds[[kind]],
                     conditionMessage(e)), call. = FALSE)
      }
    )
  }
  for (i in seq_len(used)) {
    if (types[i] == "integer" && !is.integer(df[[i]])) {
      df[[i]] <- as.integer(df[[i]])
    }
    if (!columns[i] %in% optional && anyNA(df[[i]])) {
      stop(sprintf("'%s' is not %s: row %d has no number for %s", file,
                   file_kinds[[kind]], which(is.na(df[[i]]))[1], columns[i]),
           call. = FALSE)
    }
  }
  df
}

#' Read the persons of a population file
#'
#' Reads a persons file (`.opop`), such as the initial population of a run or
#' the `result.opop` a run writes, into a data frame with one row per person
#' and one column per field. Links to other persons and to unions are ids,
#' 0 when absent.
#'
#' Columns: `id`, `sex` (a factor: `male`, `female`; codes 0 and 1 in the
#' file), `group`, `next_event` (a factor: `birth`, `marriage`, `divorce`,
#' `death`, `transit1` to `transit60` for a move to that group, `null` for
#' none, `dead` for a person dead at the start of a segment; see
#' [event_factor()]), `birthdate` (month), `mother`, `father`,
#' `elder_sib_mother` and `elder_sib_father` (the next older sibling through
#' each parent), `last_child` (youngest child), `last_marriage` (union id of
#' the most recent union), `mstatus` (a factor: `single`, `divorced`,
#' `widowed`, `married`, `cohabiting`; codes 1 to 5), `deathdate` (month, 0
#' while alive) and `fmult` (fertility multiplier, `NA` on a line without
#' one). The other columns are integers. A file of thirteen columns (without
#' fertility multipliers) gives a frame without `fmult`.
#'
#' A file that is not a persons file (its first line does not hold 13 or more
#' numbers), a line with too few numbers, or a sex other than 0 and 1 is an
#' error that names the file.
#'
#' Numbers may be separated by any white space. The data.table package is
#' used when it is installed (reading a million persons then takes about a
#' second); otherwise base R's [scan()] (about ten times slower). Set
#' `options(bralvin.use_fread = FALSE)` to force the base reader.
#'
#' @param file Path of the persons file.
#' @return A data frame with one row per person.
#' @seealso [write_opop()], [read_omar()], [read_results()]
#' @export
#' @examples
#' opop <- read_opop(system.file("extdata", "example.opop", package = "bralvin"))
#' head(opop)
#' table(opop$group, opop$mstatus)
read_opop <- function(file) {
  p <- read_number_table(file, opop_columns, "opop", doubles = "fmult",
                         min_columns = 13L, optional = "fmult")
  span <- range(p$sex, 0L)
  if (span[1] < 0L || span[2] > 1L) {
    bad <- which(p$sex != 0L & p$sex != 1L)
    stop(sprintf("'%s' row %d: sex %d is neither 0 (male) nor 1 (female)",
                 file, bad[1], p$sex[bad[1]]), call. = FALSE)
  }
  p$sex <- sex_factor(p$sex)
  p$next_event <- event_factor(p$next_event)
  p$mstatus <- mstatus_factor(p$mstatus)
  p
}

#' Read the unions of a population file
#'
#' Reads a unions file (`.omar`): one row per marriage or cohabitation.
#'
#' Columns (all integers): `id` (union id), `wife` and `husband` (person ids,
#' 0 when unknown), `start_date` and `end_date` (months; `end_date` 0 while
#' in force), `reason_end` (16 in force, 2 marriage ended by divorce, 3
#' marriage ended by a death, 4 cohabitation dissolved, 5 cohabitation turned
#' into marriage, 6 cohabitation ended by a death), `wife_prior` and
#' `husband_prior` (the id of each partner's previous union, 0 for none).
#'
#' @param file Path of the unions file.
#' @return A data frame with one row per union.
#' @seealso [write_omar()], [read_opop()]
#' @export
#' @examples
#' omar <- read_omar(system.file("extdata", "example.omar", package = "bralvin"))
#' head(omar)
#' table(omar$reason_end)
read_omar <- function(file) {
  read_number_table(file, omar_columns, "omar", max_columns = 8L)
}

#' Read the transition history of a population
#'
#' Reads a transition history file (`.otx`): one row per move of a person
#' from one group to another.
#'
#' Columns (all integers): `id` (person id), `month` of the move,
#' `from_group`, `to_group`, and `sequence`: 0 for the person's most recent
#' move, then -1, -2, ... for older ones. The lines of one person stand
#' together, most recent first. A run with a single group writes an empty
#' file, read as a frame without rows.
#'
#' @param file Path of the transition history file.
#' @return A data frame with one row per move.
#' @seealso [write_otx()]
#' @export
#' @examples
#' f <- tempfile(fileext = ".otx")
#' write_otx(data.frame(id = c(7, 7), month = c(1310, 1250),
#'                      from_group = c(2, 1), to_group = c(1, 2),
#'                      sequence = c(0, -1)), f)
#' read_otx(f)
read_otx <- function(file) {
  read_number_table(file, otx_columns, "otx", max_columns = 5L)
}

#' Read the extra variables of a population
#'
#' Reads an extra-variable file (`.opox`): one line per person that carries
#' extra variables, the person id followed by the values.
#'
#' @param file Path of the extra-variable file.
#' @param n_extra Number of extra variables per person (the `size_of_xtra`
#'   of the supervisory file). `NULL` takes the number found on the first
#'   line.
#' @return A data frame with an integer column `id` and double columns
#'   `extra1`, `extra2`, ... An empty file gives a frame without rows (and
#'   without extra columns when `n_extra` is `NULL`).
#' @seealso [write_opox()]
#' @export
#' @examples
#' f <- tempfile(fileext = ".opox")
#' write_opox(data.frame(id = 1:3, extra1 = c(1.5, 2, 0.25)), f)
#' read_opox(f, n_extra = 1)
read_opox <- function(file, n_extra = NULL) {
  check_file_argument(file)
  if (is.null(n_extra)) {
    n_extra <- max(length(first_words(file)$words) - 1L, 0L)
  } else if (!is_count(n_extra)) {
    stop("n_extra must be a whole number from 0 up, the number of extra ",
         "variables per person", call. = FALSE)
  }
  extra <- if (n_extra > 0) paste0("extra", seq_len(n_extra)) else character()
  read_number_table(file, c("id", extra), "opox", doubles = extra,
                    max_columns = n_extra + 1L)
}

# Column of a data frame as integers, or a default when the column is absent.
# `code` turns labels into codes (see labels.R).
int_column <- function(x, name, default = 0L, code = NULL) {
  if (is.null(x[[name]])) {
    return(rep(as.integer(default), nrow(x)))
  }
  v <- x[[name]]
  if (anyNA(v)) {
    stop(sprintf("column '%s' has missing values", name), call. = FALSE)
  }
  if (!is.null(code)) {
    return(code(v))
  }
  v <- as_numbers(v, sprintf("column '%s'", name))
  if (is.double(v) && (any(v != round(v)) || any(abs(v) > .Machine$integer.max))) {
    stop(sprintf("column '%s' must hold whole numbers", name), call. = FALSE)
  }
  as.integer(v)
}

double_column <- function(x, name) {
  v <- if (is.null(x[[name]])) rep(0, nrow(x)) else
    as_numbers(x[[name]], sprintf("column '%s'", name))
  if (any(!is.finite(v))) {
    stop(sprintf("column '%s' must hold finite numbers", name), call. = FALSE)
  }
  as.double(v)
}

require_columns <- function(x, required, what) {
  if (!is.data.frame(x)) {
    stop(sprintf("%s must be a data frame", what), call. = FALSE)
  }
  missing <- setdiff(required, names(x))
  if (length(missing) > 0) {
    stop(sprintf("%s lacks the column(s) %s", what,
                 paste(missing, collapse = ", ")), call. = FALSE)
  }
}

#' Write persons in the population file format
#'
#' Writes a data frame of persons in exactly the format the engine reads and
#' writes, so that a population built or changed in R can start a
#' simulation. A file read with [read_opop()] and written back is identical
#' byte for byte.
#'
#' Only `id`, `sex`, `group` and `birthdate` are required. `sex`, `mstatus`
#' and `next_event` may hold the labels of [read_opop()] (factors or text) or
#' the file's codes. Absent link columns
#' are written as 0 (no link), an absent `mstatus` as 1 (single), absent
#' `next_event` and `deathdate` as 0, and an absent `fmult` as 0, which makes
#' the engine draw a fertility multiplier for each woman when it reads the
#' file. Each line holds the fields right-aligned in fixed widths (id 12,
#' sex 3, group 5, next event 5, birthdate 8, the five person links 13 each,
#' last union 8, marital status 3, deathdate 8, fertility multiplier 10 with
#' six decimals). A value that fills its whole width gets a blank before it,
#' so that it stays separate from the value before it (fertility multipliers
#' of 100 or more, union ids of eight digits).
#'
#' @param x A data frame with the columns of [read_opop()].
#' @param file Path of the file to write.
#' @return `file`, invisibly.
#' @seealso [read_opop()], [make_initial_population()]
#' @export
#' @examples
#' pop <- data.frame(id = 1:3, sex = c("male", "female", "female"), group = 1,
#'                   birthdate = c(900, 960, 1190))
#' f <- tempfile(fileext = ".opop")
#' write_opop(pop, f)
#' cat(readLines(f), sep = "\n")
write_opop <- function(x, file) {
  require_columns(x, c("id", "sex", "group", "birthdate"), "the persons table")
  columns <- list(
    int_column(x, "id"), int_column(x, "sex", code = sex_code),
    int_column(x, "group"), int_column(x, "next_event", code = event_code),
    int_column(x, "birthdate"), int_column(x, "mother"),
    int_column(x, "father"), int_column(x, "elder_sib_mother"),
    int_column(x, "elder_sib_father"), int_column(x, "last_child"),
    int_column(x, "last_marriage"),
    int_column(x, "mstatus", 1L, code = mstatus_code),
    int_column(x, "deathdate"), double_column(x, "fmult")
  )
  write_fields(file, columns, opop_widths)
}

#' Write unions in the population file format
#'
#' Writes a data frame of unions in exactly the engine's unions format (one
#' line per union, fields right-aligned in widths 7, 13, 13, 8, 8, 4, 8 and
#' 8, a blank before the line end; a value that fills its whole width, other
#' than the first, gets a blank before it). A union refers to its partners by person
#' id and to each partner's previous union by union id; a previous union must
#' stand earlier in the file. Absent `end_date`, `wife_prior` and
#' `husband_prior` columns are written as 0, an absent `reason_end` as 16
#' (in force).
#'
#' @param x A data frame with the columns of [read_omar()]; `id`, `wife`,
#'   `husband` and `start_date` are required.
#' @param file Path of the file to write.
#' @return `file`, invisibly.
#' @seealso [read_omar()]
#' @export
#' @examples
#' unions <- data.frame(id = 1, wife = 2, husband = 1, start_date = 1150)
#' f <- tempfile(fileext = ".omar")
#' write_omar(unions, f)
#' cat(readLines(f), sep = "\n")
write_omar <- function(x, file) {
  require_columns(x, c("id", "wife", "husband", "start_date"),
                  "the unions table")
  columns <- list(
    int_column(x, "id"), int_column(x, "wife"), int_column(x, "husband"),
    int_column(x, "start_date"), int_column(x, "end_date"),
    int_column(x, "reason_end", 16L), int_column(x, "wife_prior"),
    int_column(x, "husband_prior")
  )
  write_fields(file, columns, omar_widths, tail = " \n")
}

#' Write a transition history in the population file format
#'
#' Writes moves between groups in exactly the engine's transition history
#' format. The lines of a person must stand together, most recent first,
#' numbered 0, -1, -2, ... in `sequence`; when `sequence` is absent it is
#' computed in that way from the order of the rows.
#'
#' @param x A data frame with the columns `id`, `month`, `from_group`,
#'   `to_group` and optionally `sequence`.
#' @param file Path of the file to write.
#' @return `file`, invisibly.
#' @seealso [read_otx()]
#' @export
#' @examples
#' moves <- data.frame(id = c(7, 7, 9), month = c(1310, 1250, 1100),
#'                     from_group = c(2, 1, 1), to_group = c(1, 2, 2))
#' f <- tempfile(fileext = ".otx")
#' write_otx(moves, f)
#' cat(readLines(f), sep = "\n")
write_otx <- function(x, file) {
  require_columns(x, c("id", "month", "from_group", "to_group"),
                  "the transitions table")
  id <- int_column(x, "id")
  sequence <- if (is.null(x$sequence)) {
    start <- c(TRUE, id[-1] != id[-length(id)])
    run <- cumsum(start)
    -(seq_along(id) - match(run, run))
  } else {
    int_column(x, "sequence")
  }
  columns <- list(id, int_column(x, "month"), int_column(x, "from_group"),
                  int_column(x, "to_group"), as.integer(sequence))
  write_fields(file, columns, otx_widths, otx_prefixes)
}

#' Write extra variables in the population file format
#'
#' Writes one line per person: the id right-aligned in six characters and a
#' blank, then each value with six decimals followed by a blank. The number
#' of value columns must equal the `size_of_xtra` of the supervisory file
#' that reads it.
#'
#' @param x A data frame whose first column is `id` and whose other columns
#'   hold the extra variables, in order.
#' @param file Path of the file to write.
#' @return `file`, invisibly.
#' @seealso [read_opox()]
#' @export
#' @examples
#' f <- tempfile(fileext = ".opox")
#' write_opox(data.frame(id = 1:2, income = c(1.5, 2), region = c(3, 4)), f)
#' cat(readLines(f), sep = "\n")
write_opox <- function(x, file) {
  require_columns(x, "id", "the extra variables table")
  values <- setdiff(names(x), "id")
  columns <- c(list(int_column(x, "id")),
               lapply(values, function(v) double_column(x, v)))
  write_fields(file, columns, c(6L, rep(0L, length(values))),
               c("", rep(" ", length(values))), tail = " \n")
}
