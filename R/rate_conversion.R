# Rates tables for write_supfile() from the tables demographers have: life
# tables and annual rates by the LOWER age of each interval, turned into the
# engine's monthly rates by the UPPER age of each interval.

max_age_years <- 200

# The lower ages of a table, sorted, checked and with the row order.
lower_ages <- function(age, what) {
  age <- as_numbers(age, sprintf("%s: `age`", what))
  if (length(age) == 0 || anyNA(age)) {
    stop(sprintf("%s: `age` must hold the lower age of each interval, in years",
                 what), call. = FALSE)
  }
  o <- order(age)
  age <- age[o]
  if (age[1] < 0 || age[length(age)] >= max_age_years ||
      anyDuplicated(age) || any(abs(age * 12 - round(age * 12)) > 1e-6)) {
    stop(sprintf(paste("%s: ages must be distinct lower bounds from 0 to",
                       "below %d years, in whole months"), what, max_age_years),
         call. = FALSE)
  }
  list(age = age, order = o)
}

# The first of the columns `names` that x has, in the order `o`, or NULL.
table_column <- function(x, names, o) {
  name <- intersect(names, names(x))
  if (length(name) == 0) NULL else
    as_numbers(x[[name[1]]], sprintf("column `%s`", name[1]))[o]
}

# The lower ages of a life table, which must start at 0: a table whose first
# age is 1 or 5 most often gives the upper bounds of its intervals.
lifetable_ages <- function(age, what) {
  ages <- lower_ages(age, what)
  if (ages$age[1] != 0) {
    stop(sprintf(paste("%s: `age` must give the lower bound of each interval,",
                       "starting at 0, not at %g (are these the upper bounds",
                       "of the intervals?)"), what, ages$age[1]),
         call. = FALSE)
  }
  ages
}

one_sex <- function(sex) {
  if (length(sex) != 1 || is.na(sex)) {
    stop("sex must be one of \"M\", \"F\", \"male\", \"female\"",
         call. = FALSE)
  }
  sex_word(sex)
}

one_group <- function(group, name = "group", max = 59) {
  value <- if (length(group) == 1) {
    tryCatch(as_numbers(group, name), error = function(e) NA)
  } else {
    NA
  }
  if (is.na(value) || value != round(value) || value < 1 || value > max) {
    got <- if (length(group) == 1) format_values(group) else
      sprintf("%d values", length(group))
    stop(sprintf("%s must be one whole number from 1 to %d, not %s", name,
                 max, got), call. = FALSE)
  }
  as.integer(value)
}

# "all" stands for every marital status the event applies to.
event_mstatus <- function(mstatus, event) {
  if (identical(mstatus, "all")) {
    return(switch(event,
      marriage = c("single", "divorced", "widowed"),
      divorce = c("married", "cohabiting"),
      mstatus_levels
    ))
  }
  if (length(mstatus) == 0 || anyNA(mstatus)) {
    stop("mstatus must be \"all\" or marital statuses", call. = FALSE)
  }
  unique(mstatus_word(mstatus))
}

# Rows of a rates table: one table (upper ages in years, monthly rates)
# repeated for each marital status.
rate_rows <- function(event, group, sex, mstatus, upper, rate, parity = NA,
                      to = NA) {
  do.call(rbind, lapply(mstatus, function(m) {
    data.frame(event = event, group = group, sex = sex, mstatus = m,
               parity = parity, to = to, age = upper, rate = rate,
               stringsAsFactors = FALSE)
  }))
}

check_values <- function(v, what, max = Inf) {
  if (anyNA(v) || any(v < 0) || any(v > max)) {
    per_1000 <- is.finite(max) && !anyNA(v) && any(v > max)
    stop(sprintf("%s must be numbers from 0%s%s", what,
                 if (is.finite(max)) sprintf(" to %g", max) else " up",
                 if (per_1000) sprintf(", not %g: are they per 1000?",
                                       max(v)) else ""),
         call. = FALSE)
  }
}

# Applies `convert` to the rows of each calendar year of x when x has a
# column `year` (the year a row holds for, or the first year of its period),
# and adds that year to every row it returns: NA without a column `year`,
# for rows that hold in every year, so that all rates tables bind together.
by_year <- function(x, what, convert, ...) {
  if (is.null(x$year)) {
    rows <- convert(x, ...)
    rows$year <- NA_integer_
    return(rows)
  }
  year <- x$year
  if (is.factor(year)) year <- as.character(year)
  year <- suppressWarnings(as.numeric(year))
  if (anyNA(year) || any(year != round(year))) {
    stop(sprintf("%s: `year` must hold whole calendar years", what),
         call. = FALSE)
  }
  do.call(rbind, lapply(sort(unique(year)), function(y) {
    rows <- tryCatch(
      convert(x[year == y, setdiff(names(x), "year"), drop = FALSE], ...),
      error = function(e) {
        stop(sprintf("%s (year %d)", conditionMessage(e), as.integer(y)),
             call. = FALSE)
      }
    )
    rows$year <- as.integer(y)
    rows
  }))
}

#' Death rates from a life table
#'
#' Turns a life table, given as demographers give it (by the lower age of
#' each interval, with probabilities of dying over the interval or central
#' death rates per year), into the death rows of a rates table for
#' [write_supfile()]: monthly probabilities by the upper age of each
#' interval, in months.
#'
#' Within each interval the hazard is taken as constant, so the monthly
#' probability follows exactly from the interval's:
#' \itemize{
#'   \item from `qx` over an interval of `n` years:
#'     \eqn{1 - (1 - q_x)^{1/(12 n)}}{1 - (1 - qx)^(1 / (12 n))};
#'   \item from `mx` (deaths per person-year):
#'     \eqn{1 - \exp(-m_x / 12)}{1 - exp(-mx / 12)}.
#' }
#' The last row is the open interval; it runs to the engine's oldest age
#' (200 years). Its `qx` is 1 by definition and says nothing about the
#' hazard, so the open interval uses its `mx` when the table has that column
#' and otherwise the hazard of the interval before it. When the table has
#' both columns, `qx` serves the closed intervals (so the survivors at each
#' age are exactly the table's) and `mx` the open one.
#'
#' @param x A data frame with a column `age` (lower bounds, single years or
#'   abridged, starting at 0) and a column `qx` or `mx`; optionally a
#'   column `year` (see Rates by year).
#' @param sex `"M"` or `"F"` (also `"male"`, `"female"`, or a factor with
#'   these labels).
#' @param group The group (1 to 59) the rows are for.
#' @param mstatus `"all"` (every marital status) or the marital statuses
#'   the rows are for (`"single"`, `"divorced"`, `"widowed"`, `"married"`,
#'   `"cohabiting"`).
#' @return A rates table (columns `event`, `group`, `sex`, `mstatus`,
#'   `parity`, `to`, `age`, `rate`, `year`) for [write_supfile()]; `age` is
#'   the upper age of each interval in years, `rate` the monthly
#'   probability, `year` the year of the row (`NA` when `x` has no column
#'   `year`: the row holds in every year).
#' @section Rates by year:
#' With a column `year` in `x` (the calendar year a row holds for; the first
#' year of its period when periods are longer, as in five-year projections),
#' the rows of each year are a table of their own, converted separately,
#' and every row returned carries its `year`. Without that column `year` is
#' `NA`: the rows hold in every year, and bind with rows by year. [write_supfile()] turns such
#' rates into one segment per year or period. The same holds for
#' [rates_from_asfr()] and [rates_from_annual()].
#' @seealso [rates_from_asfr()], [rates_from_annual()], [life_expectancy()],
#'   [sweden]
#' @export
#' @examples
#' lt <- data.frame(age = c(0, 1, seq(5, 85, 5)),
#'                  qx = c(0.004, 0.001, 0.0006, 0.0008, 0.002, 0.003,
#'                         0.003, 0.004, 0.005, 0.008, 0.012, 0.02, 0.03,
#'                         0.05, 0.08, 0.13, 0.21, 0.33, 1))
#' r <- rates_from_lifetable(lt, "F", mstatus = "single")
#' head(r)
#' life_expectancy(lt)
rates_from_lifetable <- function(x, sex, group = 1, mstatus = "all") {
  by_year(x, "the life table", lifetable_rows, sex, group, mstatus)
}

lifetable_rows <- function(x, sex, group, mstatus) {
  what <- "the life table"
  require_columns(x, "age", what)
  group <- one_group(group)
  ages <- lifetable_ages(x$age, what)
  qx <- table_column(x, c("qx", "q"), ages$order)
  mx <- table_column(x, c("mx", "m"), ages$order)
  monthly <- lifetable_monthly(ages$age, qx, mx, what)
  check_life_expectancy(ages$age, monthly, what)
  upper <- c(ages$age[-1], max_age_years)
  rate_rows("death", group, one_sex(sex),
            event_mstatus(mstatus, "death"), upper, monthly)
}

# Monthly probabilities of a life table's intervals (constant hazard).
lifetable_monthly <- function(age, qx, mx, what) {
  if (is.null(qx) && is.null(mx)) {
    stop(sprintf("%s needs a column `qx` or `mx`", what), call. = FALSE)
  }
  k <- length(age)
  if (is.null(qx)) {
    check_values(mx, "mx")
    return(1 - exp(-mx / 12))
  }
  closed <- seq_len(k - 1)
  check_values(qx[closed], "qx", max = 1)
  if (k > 1 && !is.na(qx[k]) && qx[k] < 1) {
    warning(sprintf(paste("%s: the last qx (%g, at age %g) is below 1, so the",
                          "table does not end with the open interval; its",
                          "last row is taken as the open interval, %g and",
                          "over%s"), what, qx[k], age[k], age[k],
                    if (is.null(mx)) ", with the hazard of the interval before it" else ""),
            call. = FALSE)
  }
  if (any(qx[closed] >= 1)) {
    stop(sprintf("%s: qx of 1 before the open interval (age %g)", what,
                 age[closed][qx[closed] >= 1][1]), call. = FALSE)
  }
  width <- diff(age)
  p <- 1 - (1 - qx[closed])^(1 / (12 * width))
  open <- if (!is.null(mx) && !is.na(mx[k])) {
    check_values(mx[k], "mx")
    1 - exp(-mx[k] / 12)
  } else if (k > 1) {
    p[k - 1]
  } else {
    stop(sprintf("%s: a table of one open interval needs `mx`", what),
         call. = FALSE)
  }
  c(p, open)
}

#' Life expectancy of a life table under constant hazards
#'
#' The life expectancy at birth that [rates_from_lifetable()]'s rows imply:
#' the hazard is constant within each interval, and the open interval
#' keeps its hazard (as [rates_from_lifetable()] sets it) up to 200 years.
#' This is the value a simulation with those rows should reproduce.
#'
#' @inheritParams rates_from_lifetable
#' @return Life expectancy at birth, in years.
#' @export
#' @examples
#' life_expectancy(data.frame(age = c(0, 50), mx = c(0.01, 0.1)))
life_expectancy <- function(x) {
  require_columns(x, "age", "the life table")
  ages <- lifetable_ages(x$age, "the life table")
  p <- lifetable_monthly(ages$age, table_column(x, c("qx", "q"), ages$order),
                         table_column(x, c("mx", "m"), ages$order),
                         "the life table")
  e0 <- monthly_life_expectancy(ages$age, p)
  if (e0 < 1) {
    warning(life_expectancy_units(e0, "the life table"), call. = FALSE)
  }
  e0
}

# Life expectancy at birth of monthly probabilities by interval (lower ages
# in years), each interval at a constant hazard up to 200 years.
monthly_life_expectancy <- function(age, p) {
  months <- diff(round(c(age, max_age_years) * 12))
  h <- -log1p(-p)
  # person-years lived in each interval by the survivors at its start
  start <- exp(-cumsum(c(0, h * months))[seq_along(h)])
  lived <- ifelse(h > 0, start * (1 - exp(-h * months)) / h, start * months)
  sum(lived) / 12
}

# A life table whose life expectancy at birth is below a year has its rates
# in other units: deaths per 1000 person-years, most often.
check_life_expectancy <- function(age, monthly, what) {
  e0 <- monthly_life_expectancy(age, monthly)
  if (e0 < 1) {
    stop(life_expectancy_units(e0, what), call. = FALSE)
  }
}

life_expectancy_units <- function(e0, what) {
  sprintf(paste("%s implies a life expectancy at birth of %.2f years: are",
                "its rates per 1000? `mx` must be deaths per person-year and",
                "`qx` probabilities from 0 to 1"), what, e0)
}

#' Birth rates from age-specific fertility rates
#'
#' Turns an age-specific fertility schedule (births per woman-year by the
#' lower age of single or five-year age groups) into the birth rows of a
#' rates table for [write_supfile()]: monthly hazards (`asfr / 12`, births
#' per woman-month) by the upper age of each interval. Rates are zero
#' before the first age given and after the last interval, whose width is
#' the spacing of the ages (1 for single years, 5 for five-year groups).
#'
#' Without a column `parity` the schedule is written for women of parity 0
#' and, in group 1, serves every parity (in the groups above 1 the engine
#' takes the missing parities from the group below: see [write_supfile()]).
#' With it, each parity gets its own rows, and the last parity given serves
#' the higher ones in group 1; such rates must be
#' occurrence-exposure rates of the women AT that parity (births of order
#' parity + 1 per woman-year lived at parity), not parity-specific rates
#' over all women.
#'
#' Rows are written for every marital status unless `mstatus` says
#' otherwise: the engine reads a separate table for each status, and
#' statuses without one would fall back to other tables.
#'
#' The engine's minimum birth interval (`bint`, 9 months by default) and the
#' individual fertility multipliers (`hetfert`, on by default) bring the
#' realised fertility below the given schedule; [calibrate_fertility()]
#' corrects the rows for that.
#'
#' @param x A data frame with columns `age` (lower bounds of the age
#'   groups, years) and `asfr` (births per woman-year), and optionally
#'   `parity` (children already born, 0 to 9) and `year` (see Rates by
#'   year in [rates_from_lifetable()]).
#' @inheritParams rates_from_lifetable
#' @return A rates table for [write_supfile()] (see [rates_from_lifetable()]).
#' @seealso [calibrate_fertility()], [rates_from_lifetable()], [sweden]
#' @export
#' @examples
#' asfr <- data.frame(age = seq(15, 45, 5),
#'                    asfr = c(0.01, 0.06, 0.11, 0.1, 0.04, 0.01, 0.001))
#' r <- rates_from_asfr(asfr, mstatus = "married")
#' r
#' 5 * sum(asfr$asfr)  # total fertility
rates_from_asfr <- function(x, group = 1, mstatus = "all") {
  by_year(x, "the fertility schedule", asfr_rows, group, mstatus)
}

asfr_rows <- function(x, group, mstatus) {
  what <- "the fertility schedule"
  require_columns(x, c("age", "asfr"), what)
  group <- one_group(group)
  mstatus <- event_mstatus(mstatus, "birth")
  parity <- if (is.null(x$parity)) rep(0L, nrow(x)) else
    as_numbers(x$parity, sprintf("%s: `parity`", what))
  if (anyNA(parity) || any(!parity %in% 0:9)) {
    stop(sprintf("%s: parity must be a whole number from 0 to 9", what),
         call. = FALSE)
  }
  if (!0 %in% parity) {
    stop(sprintf(paste("%s: `parity` counts the children a woman has already",
                       "borne, from 0, but the schedule has no parity 0 (its",
                       "lowest is %d): are these birth orders, 1 for first",
                       "births? Subtract 1."), what, as.integer(min(parity))),
         call. = FALSE)
  }
  do.call(rbind, lapply(sort(unique(parity)), function(p) {
    rows <- x[parity == p, , drop = FALSE]
    ages <- lower_ages(rows$age, what)
    asfr <- table_column(rows, "asfr", ages$order)
    check_values(asfr, "asfr")
    if (length(ages$age) < 2) {
      stop(sprintf("%s: at least two ages are needed", what), call. = FALSE)
    }
    # The last interval is as wide as the step to it.
    steps <- diff(ages$age)
    upper <- c(ages$age[-1], ages$age[length(ages$age)] + steps[length(steps)])
    check_fertility_units(asfr, diff(c(ages$age, upper[length(upper)])),
                          what, p)
    rate <- asfr / 12
    if (ages$age[1] > 0) {
      upper <- c(ages$age[1], upper)
      rate <- c(0, rate)
    }
    if (upper[length(upper)] < max_age_years) {
      upper <- c(upper, max_age_years)
      rate <- c(rate, 0)
    }
    rate_rows("birth", group, "F", mstatus, upper, rate, parity = p)
  }))
}

# Births per woman-year above 1 are not possible with a minimum birth
# interval of a year or so; a total fertility above 15 is far above any
# population's. Both most often mean rates per 1000 women.
check_fertility_units <- function(asfr, width, what, parity) {
  of <- if (is.null(parity)) "" else sprintf(" (parity %d)", as.integer(parity))
  if (any(asfr > 1)) {
    stop(sprintf(paste("%s%s: asfr must be births per woman-year, but it",
                       "reaches %g: are the rates per 1000 women?"),
                 what, of, max(asfr)), call. = FALSE)
  }
  tfr <- sum(asfr * width)
  if (tfr > 15) {
    warning(sprintf(paste("%s%s: a total fertility of %.3g is implausible:",
                          "are the rates per 100 women, or counts?"),
                    what, of, tfr), call. = FALSE)
  }
}

#' Marriage, divorce, transit and cohabitation rates from annual rates
#'
#' Turns annual rates by the lower age of each interval (for divorces, by
#' the lower duration of the union in years) into rows of a rates table for
#' [write_supfile()]: monthly probabilities by the upper age or duration.
#' Each row's value holds from its age up to the next row's age; the last
#' row's value holds up to the oldest age (200 years); before the first age
#' the rate is zero.
#'
#' Conversions, under a constant hazard within the year:
#' \itemize{
#'   \item `q`, an annual probability: \eqn{1 - (1 - q)^{1/12}}{1 - (1 - q)^(1/12)};
#'   \item `m`, an annual rate (events per person-year):
#'     \eqn{1 - \exp(-m / 12)}{1 - exp(-m / 12)}.
#' }
#' For `"cohab_prob"` the value is not a rate over time but the probability
#' that a union formed at that age is a cohabitation rather than a
#' marriage: give it as `prob`; it is written unchanged.
#'
#' @param x A data frame with a column `age` (or `duration` for divorces;
#'   lower bounds in years) and one of `q` (annual probability), `m` (annual
#'   rate) or, for `"cohab_prob"`, `prob`; optionally `year` (see Rates by
#'   year in [rates_from_lifetable()]).
#' @param event `"marriage"`, `"divorce"`, `"transit"` or `"cohab_prob"`.
#' @param to For transits, the destination group.
#' @param mstatus `"all"` or marital statuses. `"all"` means the statuses
#'   the event applies to: single, divorced and widowed persons for
#'   marriages; married and cohabiting persons for divorces (the end of a
#'   cohabitation); every status for transits.
#' @inheritParams rates_from_lifetable
#' @return A rates table for [write_supfile()] (see [rates_from_lifetable()]).
#' @seealso [rates_from_lifetable()], [rates_from_asfr()]
#' @export
#' @examples
#' marriage <- data.frame(age = c(18, 25, 35, 50), q = c(0.05, 0.12, 0.05, 0.01))
#' rates_from_annual(marriage, "marriage", sex = "F")
#' divorce <- data.frame(duration = c(0, 5, 15), m = c(0.01, 0.015, 0.005))
#' rates_from_annual(divorce, "divorce", sex = "F", mstatus = "married")
#' rates_from_annual(data.frame(age = 0, q = 0.01), "transit", sex = "M",
#'                   to = 2)
rates_from_annual <- function(x, event, sex, group = 1, mstatus = "all",
                              to = NULL) {
  by_year(x, sprintf("the %s table", event[1]), annual_rows, event, sex,
          group, mstatus, to)
}

annual_rows <- function(x, event, sex, group, mstatus, to) {
  events <- c("marriage", "divorce", "transit", "cohab_prob")
  if (length(event) != 1 || !event %in% events) {
    stop(sprintf("event must be one of %s", paste(events, collapse = ", ")),
         call. = FALSE)
  }
  what <- sprintf("the %s table", event)
  clock <- if (event == "divorce" && !is.null(x$duration)) "duration" else "age"
  require_columns(x, clock, what)
  ages <- lower_ages(x[[clock]], what)
  q <- table_column(x, "q", ages$order)
  m <- table_column(x, "m", ages$order)
  prob <- table_column(x, "prob", ages$order)
  rate <- if (event == "cohab_prob") {
    if (is.null(prob)) stop(sprintf("%s needs a column `prob`", what), call. = FALSE)
    check_values(prob, "prob", max = 1)
    prob
  } else if (!is.null(q)) {
    check_values(q, "q", max = 1)
    if (any(q >= 1)) stop(sprintf("%s: q must be below 1", what), call. = FALSE)
    1 - (1 - q)^(1 / 12)
  } else if (!is.null(m)) {
    check_values(m, "m")
    1 - exp(-m / 12)
  } else {
    stop(sprintf("%s needs a column `q` or `m`", what), call. = FALSE)
  }
  upper <- c(ages$age[-1], max_age_years)
  if (ages$age[1] > 0) {
    upper <- c(ages$age[1], upper)
    rate <- c(0, rate)
  }
  if (event == "transit") {
    if (is.null(to)) {
      stop("transit rates need one destination group `to` from 1 to 59",
           call. = FALSE)
    }
    to <- one_group(to, "the destination group `to` of transit rates")
  } else {
    to <- NA
  }
  mstatus <- if (event == "cohab_prob") NA else event_mstatus(mstatus, event)
  rate_rows(event, one_group(group), one_sex(sex), mstatus, upper, rate,
            to = to)
}
