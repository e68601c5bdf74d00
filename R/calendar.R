# Simulation months and calendar time. A run's first simulated month is
# January of its first calendar year (the supervisory file's `firstyear`, 0
# when it sets none); months before and after count from there.

#' The calendar of a run
#'
#' Finds the first simulated month of a run and the calendar year whose
#' January it is, which together turn simulation months into calendar dates
#' (see [month_to_year()]). The first simulated month is the month after the
#' latest event of the initial population, as the run's log records it; the
#' year is the supervisory file's `firstyear` (0 when it sets none), read
#' from the copy of the supervisory file in the output directory and the
#' files it includes.
#'
#' @param x A `tamrel_run` returned by [tamrel()], the results of
#'   [read_results()], the path of an output directory, or a calendar
#'   returned by this function.
#' @param start_month,firstyear Given, they replace what the run says.
#' @return A list of class `tamrel_calendar` with `start_month` and
#'   `firstyear`.
#' @seealso [month_to_year()]
#' @export
#' @examples
#' cal <- run_calendar(start_month = 1201, firstyear = 2000)
#' month_to_date(c(1201, 1212, 1213), cal)
run_calendar <- function(x = NULL, start_month = NULL, firstyear = NULL) {
  from_run <- if (is.null(x)) {
    list(start_month = NULL, firstyear = NULL)
  } else if (inherits(x, c("tamrel_calendar", "tamrel_results"))) {
    list(start_month = x$start_month, firstyear = x$firstyear)
  } else if (inherits(x, "tamrel_run") ||
             (is.character(x) && length(x) == 1)) {
    dir <- results_dir(x)
    log_file <- file.path(dir, "logfile.log")
    log <- if (file.exists(log_file)) readLines(log_file, warn = FALSE)
    list(start_month = first_match(log, "^Starting month is ([0-9]+).*"),
         firstyear = run_firstyear(dir, x))
  } else {
    stop("x must be a tamrel_run, the results of read_results(), an output ",
         "directory or a calendar from run_calendar()", call. = FALSE)
  }
  start_month <- start_month %||% from_run$start_month
  firstyear <- firstyear %||% from_run$firstyear %||% 0L
  if (is.null(start_month) || is.na(start_month)) {
    stop("the first simulated month is unknown: give start_month or a run ",
         "whose log records it", call. = FALSE)
  }
  check_whole_number(start_month, "start_month")
  check_whole_number(firstyear, "firstyear")
  structure(list(start_month = as.integer(start_month),
                 firstyear = as.integer(firstyear)),
            class = "tamrel_calendar")
}

#' @export
print.tamrel_calendar <- function(x, ...) {
  cat(sprintf("<tamrel calendar: month %d is January %d>\n", x$start_month,
              x$firstyear))
  invisible(x)
}

#' Convert between simulation months and calendar time
#'
#' The engine counts time in months. A run's first simulated month is
#' January of its first calendar year (see [run_calendar()]), so month
#' `start_month + 12 * k + j` is month `j + 1` of year `firstyear + k`;
#' months before the start (birth months of the initial population) count
#' backwards in the same way.
#'
#' @param month Simulation months (whole numbers).
#' @param x A run, its results, an output directory or a calendar (see
#'   [run_calendar()]); `NULL` when `start_month` and `firstyear` are given.
#' @param start_month,firstyear The first simulated month and its calendar
#'   year, replacing what `x` says.
#' @param exact `FALSE` gives the calendar year of each month; `TRUE` a
#'   decimal year (`year + (month of the year - 1) / 12`), for time axes.
#' @return `month_to_year()`: calendar years (integers, or doubles with
#'   `exact = TRUE`); `month_to_date()`: the first day of each month as a
#'   [Date]; `year_to_month()` and `date_to_month()`: simulation months.
#' @seealso [run_calendar()], [population_trends()]
#' @export
#' @examples
#' month_to_year(c(1201, 1212, 1213, 1189), start_month = 1201,
#'               firstyear = 2000)
#' month_to_date(2400, start_month = 1201, firstyear = 2000)
#' year_to_month(2050, start_month = 1201, firstyear = 2000)
#' date_to_month(as.Date("2050-07-14"), start_month = 1201, firstyear = 2000)
month_to_year <- function(month, x = NULL, start_month = NULL,
                          firstyear = NULL, exact = FALSE) {
  cal <- run_calendar(x, start_month, firstyear)
  offset <- whole_months(month) - cal$start_month
  if (exact) {
    return(cal$firstyear + offset / 12)
  }
  as.integer(cal$firstyear + offset %/% 12L)
}

#' @rdname month_to_year
#' @export
month_to_date <- function(month, x = NULL, start_month = NULL,
                          firstyear = NULL) {
  cal <- run_calendar(x, start_month, firstyear)
  offset <- whole_months(month) - cal$start_month
  year <- cal$firstyear + offset %/% 12L
  # Date texts need years from 0 to 9999.
  as.Date(ifelse(is.na(year) | year < 0L | year > 9999L, NA_character_,
                 sprintf("%04d-%02d-01", year, offset %% 12L + 1L)))
}

#' @rdname month_to_year
#' @param year Calendar years.
#' @param month_of_year Month of the year, 1 (January, the default) to 12.
#' @export
year_to_month <- function(year, x = NULL, start_month = NULL,
                          firstyear = NULL, month_of_year = 1L) {
  cal <- run_calendar(x, start_month, firstyear)
  if (!is.numeric(year) || any(year != round(year), na.rm = TRUE)) {
    stop("year must hold whole numbers", call. = FALSE)
  }
  if (!is.numeric(month_of_year) ||
      any(!month_of_year %in% 1:12 & !is.na(month_of_year))) {
    stop("month_of_year must be a month from 1 to 12", call. = FALSE)
  }
  as.integer(cal$start_month + 12L * (year - cal$firstyear) +
               month_of_year - 1L)
}

#' @rdname month_to_year
#' @param date Dates (anything [as.Date()] takes); a date-time
#'   ([POSIXct]) counts in its own time zone, so that 1 January 00:30 in
#'   Paris is January, not December of the year before.
#' @export
date_to_month <- function(date, x = NULL, start_month = NULL,
                          firstyear = NULL) {
  parts <- if (inherits(date, "POSIXt")) {
    # in the time zone the date-time carries (the session's when it has none)
    as.POSIXlt(date)
  } else {
    as.POSIXlt(as.Date(date))
  }
  year_to_month(parts$year + 1900L, x, start_month, firstyear,
                month_of_year = parts$mon + 1L)
}

whole_months <- function(month) {
  if (!is.numeric(month) || any(month != round(month), na.rm = TRUE)) {
    stop("month must hold whole numbers (simulation months)", call. = FALSE)
  }
  as.integer(month)
}

# The run's first calendar year: the last `firstyear` of the first portion
# of its supervisory file (0 when it sets none).
run_firstyear <- function(dir, run = NULL) {
  year <- run_settings(dir, run)$firstyear
  if (is.na(year)) 0L else year
}

# The settings of a run's first portion that its readers need (`firstyear`,
# `output_file`), read from the copy of its supervisory file in the output
# directory and the files it includes, found in the run's working directory.
run_settings <- function(dir, run = NULL) {
  none <- list(firstyear = NA_integer_, output_file = NA_character_)
  sup <- run_supfile_name(dir, run)
  if (is.na(sup) || !file.exists(file.path(dir, sup))) {
    return(none)
  }
  workdir <- if (inherits(run, "tamrel_run")) run$workdir else dirname(dir)
  found <- first_portion(file.path(dir, sup), workdir, depth = 0L, found = none)
  found[names(none)]
}

# The base name of the supervisory file a run read: the run records it, and
# so does its folder's name, sim_results_<file>_<seed>_<suffix>. The file's
# name may hold underscores and digits itself: of the ways to split the
# folder's name, the one whose file is in the folder is taken. NA when none.
run_supfile_name <- function(dir, run = NULL) {
  if (inherits(run, "tamrel_run")) {
    return(basename(gsub("\\\\", "/", run$supfile)))
  }
  folder <- basename(dir)
  if (!startsWith(folder, "sim_results_")) {
    return(NA_character_)
  }
  rest <- substring(folder, nchar("sim_results_") + 1L)
  # Every place where "_<seed>_" could begin, overlapping ones included.
  at <- which(vapply(seq_len(nchar(rest)), function(i) {
    grepl("^_[0-9]+_", substring(rest, i))
  }, logical(1)))
  names <- substring(rest, 1L, at - 1L)
  names <- names[nzchar(names) & names != "logfile.log"]
  present <- names[file.exists(file.path(dir, names)) & !dir.exists(file.path(dir, names))]
  if (length(present) == 0) NA_character_ else present[length(present)]
}

# Reads one supervisory file as the engine does (its first line is never
# read) up to the first `run`, following `include` lines; returns the last
# value of each setting seen and whether a `run` line ended the portion.
first_portion <- function(path, workdir, depth, found) {
  lines <- readLines(path, warn = FALSE)[-1]
  for (line in lines) {
    w <- supfile_line_words(line)
    if (length(w) == 0) next
    if (w[1] == "run") {
      found$ended <- TRUE
      return(found)
    }
    if (length(w) < 2) next
    if (w[1] == "firstyear") {
      found$firstyear <- atoi(w[2])
    } else if (w[1] == "output_file") {
      found$output_file <- w[2]
    } else if (w[1] == "include" && depth < 20L) {
      inc <- if (is_absolute_path(w[2])) w[2] else file.path(workdir, w[2])
      if (file.exists(inc) && !dir.exists(inc)) {
        found <- first_portion(inc, workdir, depth + 1L, found)
        if (isTRUE(found$ended)) {
          return(found)
        }
      }
    }
  }
  found$ended <- FALSE
  found
}

is_absolute_path <- function(path) {
  grepl("^(/|~|[A-Za-z]:[/\\\\]|\\\\\\\\)", path)
}
