# Segments of a supervisory file from rates by calendar year, and the burn-in
# segment run before the first of them.

# The rows of `rates` (a data frame) that hold in `year`: those of that year
# and those without a year, which hold in every year. The column `year` goes.
rates_of_year <- function(rates, year, years) {
  keep <- is.na(years) | years == year
  rates[keep, setdiff(names(rates), "year"), drop = FALSE]
}

# Calendar years of a rates table's column `year`: whole numbers or NA (for
# rows that hold in every year); NULL when no row has a year.
rate_years <- function(rates) {
  year <- rates$year
  if (is.factor(year)) year <- as.character(year)
  if (is.character(year)) year[year %in% c("", "NA")] <- NA
  given <- !is.na(year)
  year <- suppressWarnings(as.numeric(year))
  if (anyNA(year[given]) || any(year[given] != round(year[given]))) {
    stop("rates: `year` must hold whole calendar years (NA for rows that hold ",
         "in every year)", call. = FALSE)
  }
  if (!any(given)) NULL else year
}

# The segments of a run: a list with `rates` (one data frame per segment),
# `duration` (months), `options` (with `firstyear` set when the calendar
# follows the rates' years or a burn-in), `burn_in` (TRUE for the burn-in
# segment) and `label` (the comment of each segment, "" for none).
plan_segments <- function(rates, duration, burn_in, options) {
  if (!is.numeric(burn_in) || length(burn_in) != 1 || is.na(burn_in) ||
      burn_in < 0 || abs(burn_in * 12 - round(burn_in * 12)) > 1e-9) {
    stop("burn_in must be a number of years from 0 up, in whole months",
         call. = FALSE)
  }
  burn_months <- round(burn_in * 12)
  years <- if (is.data.frame(rates)) rate_years(rates)
  yearly <- !is.null(years)
  if (yearly) {
    periods <- sort(unique(years[!is.na(years)]))
    if (length(duration) != 1) {
      stop(sprintf(paste("with rates by year, give one duration: the length",
                         "of the last period (from %d); the others last",
                         "until the next year of the rates"),
                   as.integer(periods[length(periods)])), call. = FALSE)
    }
    plan <- list(
      rates = lapply(periods, rates_of_year, rates = rates, years = years),
      duration = c(diff(periods) * 12, duration),
      label = sprintf("from %d", as.integer(periods))
    )
    first <- periods[1]
    given <- options$firstyear
    if (!is.null(given) &&
        !isTRUE(all.equal(as.numeric(given), first - burn_months / 12))) {
      stop(sprintf(paste("options: firstyear (%s) disagrees with the rates,",
                         "whose first year is %d%s; leave it out"),
                   format(given), as.integer(first),
                   if (burn_months > 0) sprintf(" after a burn-in of %g years",
                                               burn_in) else ""),
           call. = FALSE)
    }
  } else {
    plan <- list(rates = per_segment(rates, length(duration), "rates"),
                 duration = duration, label = rep("", length(duration)))
    first <- if (is.null(options$firstyear)) 0 else options$firstyear
  }
  plan$burn_in <- rep(FALSE, length(plan$duration))
  if (burn_months > 0) {
    if (burn_months %% 12 != 0) {
      stop("burn_in must be whole years, so that calendar years start in January",
           call. = FALSE)
    }
    plan$rates <- c(plan$rates[1], plan$rates)
    plan$duration <- c(burn_months, plan$duration)
    plan$label <- c(sprintf("burn-in of %d years", burn_months %/% 12),
                    plan$label)
    plan$burn_in <- c(TRUE, plan$burn_in)
  }
  if (yearly || burn_months > 0) {
    options$firstyear <- as.integer(round(first - burn_months / 12))
  }
  plan$options <- options
  plan
}

# Per-segment settings (options, targets) given for the segments the user
# named: the burn-in segment runs without census, intermediate files and
# targets, which belong to the simulated years.
with_burn_in <- function(x, burn_in, what) {
  if (!burn_in[1]) {
    return(x)
  }
  first <- x[[1]]
  if (what == "segment_options") {
    first <- first[setdiff(names(first), c("take_census", "write_output"))]
    # the output names are given once, in the run's first segment
    x[[1]] <- x[[1]][setdiff(names(x[[1]]), "output_file")]
  } else {
    first <- NULL
  }
  c(list(first), x)
}

#' Start size for a population that should reach a size after a burn-in
#'
#' A burn-in under constant rates makes the population grow (or shrink) at
#' about the intrinsic rate of those rates (Lotka's r). To have about `size`
#' persons in the first year after `burn_in` years, start with
#' `size * exp(-r * burn_in)`. `r` comes from the women's first death table
#' and birth schedule of `rates` (in the first year when `rates` has a
#' column `year`), with the proportion of girls among births
#' `1 - prop_males`.
#'
#' The start population's age structure, the engine's minimum birth
#' interval and individual fertility multipliers (use the rows of
#' [calibrate_fertility()]) and sampling make the realised size differ by a
#' few percent; a start structure far from the stable one of the rates
#' (such as a young, growing population put under rates of decline) moves
#' it further in the first generations.
#'
#' @param rates A rates table for [write_supfile()] with death rows of
#'   women and birth rows.
#' @param size Persons wanted in the first year after the burn-in.
#' @param burn_in Years of the burn-in.
#' @param prop_males Probability that a child is a boy (the engine's
#'   `sex_ratio`, 0.5112 by default).
#' @return The number of persons to start with (rounded), with the
#'   attribute `"r"`, the yearly intrinsic growth rate.
#' @seealso [write_supfile()] (its argument `burn_in`),
#'   [make_initial_population()]
#' @export
#' @examples
#' s <- sweden[sweden$year == 1950, ]
#' rates <- rbind(rates_from_lifetable(s, "F"), rates_from_asfr(s))
#' burn_in_start_size(rates, size = 10000, burn_in = 100)
burn_in_start_size <- function(rates, size, burn_in, prop_males = 0.5112) {
  require_columns(rates, c("event", "age", "rate"), "rates")
  if (!is.numeric(size) || length(size) != 1 || is.na(size) || size <= 0) {
    stop("size must be a positive number of persons", call. = FALSE)
  }
  if (!is.numeric(burn_in) || length(burn_in) != 1 || is.na(burn_in) ||
      burn_in < 0) {
    stop("burn_in must be a number of years from 0 up", call. = FALSE)
  }
  years <- rate_years(rates)
  if (!is.null(years)) {
    rates <- rates_of_year(rates, min(years, na.rm = TRUE), years)
  }
  r <- intrinsic_growth(rates, prop_males)
  n <- round(size * exp(-r * burn_in))
  attr(n, "r") <- r
  n
}

# Lotka's intrinsic growth rate (per year) of the women's first death table
# and first birth table of a rates table, month by month to 200 years.
intrinsic_growth <- function(rates, prop_males) {
  first_table <- function(rows, what) {
    if (nrow(rows) == 0) {
      stop(sprintf("rates have no %s rows", what), call. = FALSE)
    }
    monthly_table(rows)
  }
  event <- as.character(rates$event)
  women <- !is.na(rates$sex) & sex_word(rates$sex) == "F"
  q <- first_table(rates[event == "death" & women, , drop = FALSE],
                   "women's death")
  b <- first_table(rates[event == "birth", , drop = FALSE], "birth")
  alive <- cumprod(c(1, 1 - q))[seq_along(q)]
  # daughters per woman at each month of age, at mid-month survival
  phi <- alive * (1 - q / 2) * b * (1 - prop_males)
  months <- seq_along(phi) - 0.5
  net <- function(r) sum(phi * exp(-r * months / 12)) - 1
  if (sum(phi) == 0) {
    stop("the birth rows give no births: no growth rate", call. = FALSE)
  }
  stats::uniroot(net, c(-0.2, 0.2), tol = 1e-10, extendInt = "yes")$root
}
