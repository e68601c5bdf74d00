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

opop_format <- "%12d%3d%5d%5d%8d%13d%13d%13d%13d%13d%8d%3d%8d%10f\n"
omar_format <- "%7d%13d%13d%8d%8d%4d%8d%8d \n"
otx_format <- "%9d %8d %6d %6d  %4d\n"

use_fread <- function() {
  isTRUE(getOption("bralvin.use_fread", TRUE)) &&
    requireNamespace("data.table", quietly = TRUE)
}

# Reads a file of white-space separated numbers into a data frame with the
# given column names: integer columns, except those named in `doubles`.
# Lines shorter than the first line are filled with NA; surplus numbers on a
# line are ignored.
read_number_table <- function(file, columns, doubles = character(),
                              min_columns = length(columns)) {
  if (!file.exists(file)) {
    stop(sprintf("file '%s' does not exist", file), call. = FALSE)
  }
  types <- ifelse(columns %in% doubles, "double", "integer")
  empty <- as.data.frame(
    stats::setNames(lapply(types, vector, length = 0L), columns)
  )
  if (file.size(file) == 0) {
    return(empty)
  }
  first <- scan(file, what = "", nlines = 1L, quiet = TRUE)
  if (length(first) == 0) {
    return(empty)
  }
  width <- length(first)
  if (width < min_columns) {
    stop(sprintf(
      "the first line of '%s' has %d numbers, at least %d are needed",
      file, width, min_columns
    ), call. = FALSE)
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
      warning = function(w) NULL
    )
  }
  if (is.null(df)) {
    what <- stats::setNames(lapply(types[seq_len(used)], vector, length = 0L),
                            columns[seq_len(used)])
    if (width > used) {
      what <- c(what, rep(list(NULL), width - used))
    }
    df <- as.data.frame(scan(file, what = what, fill = TRUE, quiet = TRUE,
                             flush = TRUE))
  }
  for (i in seq_len(used)) {
    if (types[i] == "integer" && !is.integer(df[[i]])) {
      df[[i]] <- as.integer(df[[i]])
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
#' Columns: `id`, `sex` (0 male, 1 female), `group`, `next_event` (0 birth,
#' 1 marriage, 2 divorce, 3 death, 3 + k transit to group k, 64 none, 65 dead
#' at the start of a segment), `birthdate` (month), `mother`, `father`,
#' `elder_sib_mother` and `elder_sib_father` (the next older sibling through
#' each parent), `last_child` (youngest child), `last_marriage` (union id of
#' the most recent union), `mstatus` (1 single, 2 divorced, 3 widowed,
#' 4 married, 5 cohabiting), `deathdate` (month, 0 while alive) and `fmult`
#' (fertility multiplier). All columns but `fmult` are integers. A file of
#' thirteen columns (without fertility multipliers) gives a frame without
#' `fmult`.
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
  read_number_table(file, opop_columns, doubles = "fmult", min_columns = 13L)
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
  read_number_table(file, omar_columns)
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
  read_number_table(file, otx_columns)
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
  if (is.null(n_extra)) {
    first <- if (file.exists(file) && file.size(file) > 0) {
      scan(file, what = "", nlines = 1L, quiet = TRUE)
    } else {
      character()
    }
    n_extra <- max(length(first) - 1L, 0L)
  }
  extra <- if (n_extra > 0) paste0("extra", seq_len(n_extra)) else character()
  read_number_table(file, c("id", extra), doubles = extra)
}

# Column of a data frame as integers, or a default when the column is absent.
int_column <- function(x, name, default = 0L) {
  if (is.null(x[[name]])) {
    return(rep(as.integer(default), nrow(x)))
  }
  v <- x[[name]]
  if (anyNA(v)) {
    stop(sprintf("column '%s' has missing values", name), call. = FALSE)
  }
  if (is.double(v) && any(v != round(v))) {
    stop(sprintf("column '%s' must hold whole numbers", name), call. = FALSE)
  }
  as.integer(v)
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

write_lines_exact <- function(text, file) {
  con <- file(file, open = "wb")
  on.exit(close(con))
  writeChar(paste(text, collapse = ""), con, eos = NULL, useBytes = TRUE)
  invisible(file)
}

#' Write persons in the population file format
#'
#' Writes a data frame of persons in exactly the format the engine reads and
#' writes, so that a population built or changed in R can start a
#' simulation. A file read with [read_opop()] and written back is identical
#' byte for byte.
#'
#' Only `id`, `sex`, `group` and `birthdate` are required. Absent link columns
#' are written as 0 (no link), an absent `mstatus` as 1 (single), absent
#' `next_event` and `deathdate` as 0, and an absent `fmult` as 0, which makes
#' the engine draw a fertility multiplier for each woman when it reads the
#' file. Each line holds the fields right-aligned in fixed widths (id 12,
#' sex 3, group 5, next event 5, birthdate 8, the five person links 13 each,
#' last union 8, marital status 3, deathdate 8, fertility multiplier 10 with
#' six decimals).
#'
#' @param x A data frame with the columns of [read_opop()].
#' @param file Path of the file to write.
#' @return `file`, invisibly.
#' @seealso [read_opop()], [make_initial_population()]
#' @export
#' @examples
#' pop <- data.frame(id = 1:3, sex = c(0, 1, 1), group = 1,
#'                   birthdate = c(900, 960, 1190))
#' f <- tempfile(fileext = ".opop")
#' write_opop(pop, f)
#' cat(readLines(f), sep = "\n")
write_opop <- function(x, file) {
  require_columns(x, c("id", "sex", "group", "birthdate"), "the persons table")
  fmult <- if (is.null(x$fmult)) rep(0, nrow(x)) else as.double(x$fmult)
  if (anyNA(fmult)) {
    stop("column 'fmult' has missing values", call. = FALSE)
  }
  text <- if (nrow(x) == 0) {
    character()
  } else {
    sprintf(
      opop_format, int_column(x, "id"), int_column(x, "sex"),
      int_column(x, "group"), int_column(x, "next_event"),
      int_column(x, "birthdate"), int_column(x, "mother"),
      int_column(x, "father"), int_column(x, "elder_sib_mother"),
      int_column(x, "elder_sib_father"), int_column(x, "last_child"),
      int_column(x, "last_marriage"), int_column(x, "mstatus", 1L),
      int_column(x, "deathdate"), fmult
    )
  }
  write_lines_exact(text, file)
}

#' Write unions in the population file format
#'
#' Writes a data frame of unions in exactly the engine's unions format (one
#' line per union, fields right-aligned in widths 7, 13, 13, 8, 8, 4, 8 and
#' 8, a blank before the line end). A union refers to its partners by person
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
  text <- if (nrow(x) == 0) {
    character()
  } else {
    sprintf(
      omar_format, int_column(x, "id"), int_column(x, "wife"),
      int_column(x, "husband"), int_column(x, "start_date"),
      int_column(x, "end_date"), int_column(x, "reason_end", 16L),
      int_column(x, "wife_prior"), int_column(x, "husband_prior")
    )
  }
  write_lines_exact(text, file)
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
  text <- if (nrow(x) == 0) {
    character()
  } else {
    sprintf(otx_format, id, int_column(x, "month"),
            int_column(x, "from_group"), int_column(x, "to_group"),
            as.integer(sequence))
  }
  write_lines_exact(text, file)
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
  values <- x[setdiff(names(x), "id")]
  text <- sprintf("%6d ", int_column(x, "id"))
  for (v in values) {
    text <- paste0(text, sprintf("%f ", as.double(v)))
  }
  if (nrow(x) > 0) {
    text <- paste0(text, "\n")
  }
  write_lines_exact(if (nrow(x) == 0) character() else text, file)
}
