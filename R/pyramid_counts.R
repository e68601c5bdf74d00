# Counts of the living population by age group and sex, behind
# plot_pyramid().

# The persons alive at `month` by age group and sex: a data frame with
# `age`, `sex` and `value` (counts, or percentages with `percent`). Its
# attributes: `month`, the month used, and `calendar`, the run's calendar
# (NULL for a persons table, which does not know it).
pyramid_counts <- function(x, month = NULL, group = NULL, age_width = 5,
                           max_age = 100, percent = FALSE) {
  check_whole_number(age_width, "age_width (years)", min = 1)
  check_whole_number(max_age, "max_age (years)", min = 0)
  if (max_age %% age_width != 0) {
    stop(sprintf("max_age (%s) must be a multiple of age_width (%s)",
                 format(max_age), format(age_width)), call. = FALSE)
  }
  cal <- NULL
  if (is.data.frame(x)) {
    require_columns(x, c("sex", "birthdate", "deathdate"), "the persons table")
    month <- month %||% max(x$birthdate, x$deathdate)
    check_table_month(x, month)
  } else {
    res <- if (inherits(x, "tamrel_results")) x else read_results(x)
    x <- res$opop
    if (!is.na(res$start_month %||% NA)) {
      cal <- run_calendar(res)
    }
    month <- month %||% res$end_month
    if (is.na(month)) {
      # a run whose log does not say where it ended
      month <- max(x$birthdate, x$deathdate)
    }
    check_run_month(month, res$start_month, res$end_month, cal)
  }
  check_groups(group, x$group)
  living <- x$birthdate <= month & (x$deathdate == 0 | x$deathdate > month)
  if (!is.null(group)) {
    living <- living & x$group %in% group
  }
  ages <- seq(0, max_age, by = age_width)
  age <- age_band((month - x$birthdate[living]) %/% 12, age_width, max_age)
  counts <- table(factor(age, levels = ages),
                  factor(sex_code(x$sex[living]), levels = 0:1))
  value <- as.vector(counts)
  if (percent) {
    value <- 100 * value / max(sum(value), 1)
  }
  d <- data.frame(age = rep(ages, 2),
                  sex = factor(rep(sex_levels, each = length(ages)),
                               levels = sex_levels),
                  value = value)
  attr(d, "month") <- as.integer(month)
  attr(d, "calendar") <- cal
  d
}

# A run knows the months it simulated: others are refused, naming them.
check_run_month <- function(month, first, last, cal, name = "month") {
  check_whole_number(month, name)
  known <- !is.na(c(first %||% NA, last %||% NA))
  if ((known[1] && month < first) || (known[2] && month > last)) {
    bounds <- c(first %||% NA, last %||% NA)
    text <- ifelse(known, vapply(bounds, month_text, "", cal), "?")
    stop(sprintf("%s must be from %s to %s, the months this run simulated, %s",
                 name, text[1], text[2], paste("not", format(month))),
         call. = FALSE)
  }
}

# The months a run's results say it simulated, from its first to its last
# month: the period asked for (`start_month`, `end_month`; NULL for the
# run's own) must lie within them. The plots, pyramids, trends and rates
# read runs through this check.
check_run_period <- function(res, start_month = NULL, end_month = NULL) {
  cal <- if (!is.na(res$start_month %||% NA)) run_calendar(res)
  months <- list(start_month = start_month, end_month = end_month)
  for (name in names(months)) {
    if (!is.null(months[[name]])) {
      check_run_month(months[[name]], res$start_month, res$end_month, cal,
                      name)
    }
  }
}

# Calendar years of a run: each must hold a month the run simulated, from
# the year of its first month to the year of its last.
check_run_year <- function(year, first, last, cal, name = "year") {
  year_of <- function(month) {
    if (is.null(cal) || is.na(month %||% NA)) NA else month_to_year(month, cal)
  }
  check_year_span(year, c(year_of(first), year_of(last)), name)
}

# Years must lie within `span`, the first and last year of a run (NA where
# unknown).
check_year_span <- function(year, span, name) {
  if (!is.numeric(year) || length(year) == 0 || anyNA(year) ||
      any(year != round(year))) {
    stop(sprintf("%s must hold whole calendar years", name), call. = FALSE)
  }
  outside <- (!is.na(span[1]) & year < span[1]) |
    (!is.na(span[2]) & year > span[2])
  if (any(outside)) {
    text <- ifelse(is.na(span), "?", as.character(span))
    stop(sprintf("%s must be from %s to %s, the years this run simulated, not %s",
                 name, text[1], text[2],
                 label_list(format(unique(year[outside]), scientific = FALSE,
                                   trim = TRUE))), call. = FALSE)
  }
  invisible(year)
}

# A persons table does not say when its observation ended: months before
# its first birth are refused; months more than a year after its last
# recorded event give a warning, since everyone alive then is shown as if
# nobody had died since.
check_table_month <- function(x, month) {
  check_whole_number(month, "month")
  first <- suppressWarnings(min(x$birthdate))
  if (nrow(x) == 0 || month < first) {
    stop(sprintf(paste("month must be from %s, the first birth in the",
                       "persons table, on; not %s"),
                 if (nrow(x) == 0) "?" else format(first), format(month)),
         call. = FALSE)
  }
  last <- suppressWarnings(max(x$birthdate, x$deathdate))
  if (month > last + 12) {
    warning(sprintf(paste("month %s is more than a year after the last",
                          "birth or death in the persons table (month %s):",
                          "ages are counted as if nobody had died since"),
                    format(month), format(last)), call. = FALSE)
  }
}

# Groups asked for must exist in the population.
check_groups <- function(group, present) {
  if (is.null(group)) {
    return(invisible())
  }
  if (is.null(present)) {
    stop("the persons table has no group column to choose groups from",
         call. = FALSE)
  }
  present <- sort(unique(present))
  unknown <- setdiff(group, present)
  if (length(unknown) > 0) {
    stop(sprintf("group %s does not exist in this population, whose groups are %s",
                 paste(unknown, collapse = ", "),
                 label_list(as.character(present))), call. = FALSE)
  }
}

# "December 2099 (month 2400)" with a calendar, "month 2400" without.
month_text <- function(month, cal = NULL) {
  if (is.null(cal)) {
    return(sprintf("month %d", as.integer(month)))
  }
  of_year <- (as.integer(month) - cal$start_month) %% 12L + 1L
  sprintf("%s %d (month %d)", month.name[of_year], month_to_year(month, cal),
          as.integer(month))
}
