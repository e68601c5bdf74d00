# Period indicators by calendar year (life expectancy, total fertility, crude
# rates) from a run's own events and exposures, with their sampling errors,
# and the same indicators of the rates a run was given.

indicator_levels <- c("e0", "tfr", "cbr", "cdr")

#' Period life expectancy, total fertility and crude rates by year
#'
#' Computes, for every calendar year of a run, the period indicators a
#' demographer reads off vital statistics, from the run's own events and
#' person-years (see [simulated_rates()]):
#' \describe{
#'   \item{`e0`}{life expectancy at birth by sex, from the death rates by
#'     single year of age (the last age open), with a constant hazard within
#'     each year of age and the open age's hazard kept to 200 years, as
#'     [life_expectancy()] computes it. Ages nobody lived in that year take
#'     the rate of the age below.}
#'   \item{`tfr`}{total fertility: the sum of the women's birth rates by
#'     single year of age.}
#'   \item{`cbr`, `cdr`}{births and deaths per 1,000 person-years.}
#' }
#' Standard errors take events as Poisson counts given the exposure: for
#' `e0` by the delta method over the death rates of every age, for `tfr`
#' from the births of every age, for the crude rates from the year's
#' births or deaths. `lower` and `upper` bound the interval of `level`
#' (normal approximation).
#'
#' For replicates ([tamrel_replicates()]) each run's indicators are
#' computed as above and summarised across the runs: `value` is their
#' mean, `se` its standard error across replicates and `lower`, `upper`
#' its interval (Student's t, as [summarise_replicates()]); `n` is the
#' number of runs with a value.
#'
#' With `given`, the rates a run was given (the rates table passed to
#' [write_supfile()], with a column `year`), the column `given` holds the
#' same indicators of those rates in force in each year: `e0` of the death
#' rows of each sex, `tfr` of the birth rows (the first group, marital
#' status and parity given). When `given` comes from [calibrate_fertility()],
#' the schedule it was asked to realise is used, not the scaled rows.
#'
#' @inheritParams simulated_rates
#' @param given Optional rates table for [write_supfile()], the rates the
#'   run was given.
#' @param max_age Lower bound of the open age of the life table and of the
#'   last age of fertility, years.
#' @param level Confidence level of `lower` and `upper`.
#' @return A data frame with one row per year, indicator and (for `e0`)
#'   sex: `year`, `sex` (a factor; `NA` for indicators of both sexes),
#'   `indicator` (a factor: `e0`, `tfr`, `cbr`, `cdr`), `value`, `se`,
#'   `lower`, `upper`; for one run also `events` (deaths or births) and
#'   `exposure` (person-years), for replicates `n`; and `given` when
#'   `given` is.
#' @seealso [plot_period_indicators()], [simulated_rates()],
#'   [life_expectancy()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "indicators-example")
#' sup <- bralvin_example(d)
#' run <- tamrel(sup, seed = 3, workdir = d)
#' p <- period_indicators(run)
#' head(p[p$indicator == "e0", ])
#' p[p$indicator == "tfr" & p$year %% 10 == 0, ]
period_indicators <- function(x, given = NULL, start_month = NULL,
                              end_month = NULL, firstyear = NULL,
                              max_age = 100, level = 0.95) {
  check_whole_number(max_age, "max_age (years)", min = 1)
  if (!is.numeric(level) || length(level) != 1 || is.na(level) ||
      level <= 0 || level >= 1) {
    stop("level must be a probability between 0 and 1", call. = FALSE)
  }
  out <- if (is_replicates(x)) {
    each <- over_replicates(x, indicators_of_run, keys = NULL,
                            start_month = start_month, end_month = end_month,
                            firstyear = firstyear, max_age = max_age,
                            level = level)
    indicators_across(each, level)
  } else {
    indicators_of_run(x, start_month, end_month, firstyear, max_age, level)
  }
  if (!is.null(given)) {
    out$given <- given_indicator_values(out, rate_indicators(given))
  }
  out
}

# The indicators of one run, with Poisson standard errors.
indicators_of_run <- function(x, start_month, end_month, firstyear, max_age,
                              level) {
  sim <- as_simulation(x, start_month, end_month, firstyear)
  r <- rates_of_simulation(sim, age_width = 1, max_age = max_age)
  trends <- trends_of_simulation(sim)
  years <- sort(unique(r$year))
  z <- stats::qnorm(0.5 + level / 2)
  row <- function(year, sex, indicator, value, se, events, exposure) {
    data.frame(year = as.integer(year), sex = sex,
               indicator = factor(indicator, levels = indicator_levels),
               value = value, se = se, lower = value - z * se,
               upper = value + z * se, events = events, exposure = exposure)
  }
  key <- paste(r$year, r$sex)
  e0 <- lapply(split(r, key), function(t) {
    t <- t[order(t$age), ]
    est <- e0_from_counts(t$deaths, t$exposure)
    row(t$year[1], t$sex[1], "e0", est[["e0"]], est[["se"]], sum(t$deaths),
        sum(t$exposure))
  })
  women <- r[r$sex == "female", ]
  tfr <- lapply(split(women, women$year), function(t) {
    lived <- t$exposure > 0
    b <- t$births[lived]
    e <- t$exposure[lived]
    row(t$year[1], sex_factor(NA_integer_), "tfr", sum(b / e),
        sqrt(sum(b / e^2)), sum(t$births), sum(t$exposure))
  })
  exposure <- tapply(r$exposure, r$year, sum)[as.character(trends$year)]
  crude <- lapply(c("cbr", "cdr"), function(ind) {
    n <- if (ind == "cbr") trends$births else trends$deaths
    rate <- ifelse(exposure > 0, 1000 * n / exposure, NA_real_)
    se <- ifelse(exposure > 0, 1000 * sqrt(n) / exposure, NA_real_)
    row(trends$year, sex_factor(NA_integer_), ind, rate, se, n, exposure)
  })
  out <- do.call(rbind, c(unname(e0), unname(tfr), crude))
  out <- out[order(out$year, out$indicator, out$sex), ]
  rownames(out) <- NULL
  out
}

# Replicates: each run's value summarised across runs.
indicators_across <- function(each, level) {
  by <- c("year", "sex", "indicator")
  id <- paste(each$year, each$sex, each$indicator)
  group <- match(id, unique(id))
  first <- each[match(seq_len(max(group, 0L)), group), by, drop = FALSE]
  m <- replicate_moments(each$value, group, nrow(first), level)
  out <- data.frame(first, value = m$mean, se = m$se, lower = m$lower,
                    upper = m$upper, n = m$n)
  out <- out[order(out$year, out$indicator, out$sex), ]
  rownames(out) <- NULL
  out
}

# Life expectancy at birth from deaths and exposure by single year of age
# (the last age open, its hazard kept to 200 years) and its delta-method
# standard error with Poisson deaths.
e0_from_counts <- function(deaths, exposure) {
  if (sum(exposure) <= 0) {
    return(c(e0 = NA_real_, se = NA_real_))
  }
  m <- ifelse(exposure > 0, deaths / exposure, NA_real_)
  # ages nobody lived: the rate of the age below (of the first age lived
  # for the youngest)
  filled <- which(!is.na(m))
  m <- m[filled[pmax(findInterval(seq_along(m), filled), 1L)]]
  k <- length(m)
  width <- c(rep(1, k - 1), max_age_years - (k - 1))
  mn <- m * width
  alive <- exp(-c(0, cumsum(mn)[-k]))
  small <- mn < 1e-8
  lived <- ifelse(small, width * (1 - mn / 2), -expm1(-mn) / m)
  # d lived / d m: the time lived in the interval, and the survivors after it
  d_lived <- ifelse(small, -width^2 / 2,
                    (width * m * exp(-mn) + expm1(-mn)) / m^2)
  contrib <- alive * lived
  later <- rev(cumsum(rev(contrib))) - contrib
  grad <- alive * d_lived - width * later
  var <- ifelse(exposure > 0, deaths / exposure^2, 0)
  c(e0 = sum(contrib), se = sqrt(sum(grad^2 * var)))
}

# The indicators of a rates table by year: e0 of the death rows of each
# sex and the TFR of the birth rows. A data frame with year, sex,
# indicator and value.
rate_indicators <- function(rates) {
  require_columns(rates, c("event", "age", "rate"), "given")
  years <- rate_years(rates)
  calibration <- attr(rates, "calibration")
  if (is.null(years)) {
    rates$year <- NA_integer_
    periods <- NA
  } else {
    periods <- sort(unique(years[!is.na(years)]))
  }
  do.call(rbind, lapply(periods, function(y) {
    rows <- if (is.na(y)) rates else rates_of_year(rates, y, years)
    event <- as.character(rows$event)
    deaths <- rows[event == "death", , drop = FALSE]
    sexes <- sex_word(deaths$sex)
    e0 <- lapply(intersect(c("M", "F"), sexes), function(sx) {
      p <- monthly_table(deaths[sexes == sx, , drop = FALSE])
      h <- -log1p(-pmin(p, 1 - 1e-15))
      alive <- exp(-c(0, cumsum(h)[-length(h)]))
      lived <- ifelse(h > 0, alive * -expm1(-h) / h, alive)
      data.frame(year = y, sex = sex_factor(sx), indicator = "e0",
                 value = sum(lived) / 12)
    })
    births <- rows[event == "birth", , drop = FALSE]
    tfr <- if (nrow(births) > 0) {
      cal <- calibration
      value <- if (!is.null(cal) && (is.na(y) || is.null(cal$year))) {
        sum(cal$given * (cal$upper - cal$age))
      } else if (!is.null(cal) && any(cal$year == y)) {
        cal <- cal[cal$year == y, ]
        sum(cal$given * (cal$upper - cal$age))
      } else {
        sum(monthly_table(births))
      }
      data.frame(year = y, sex = sex_factor(NA_integer_), indicator = "tfr",
                 value = value)
    }
    do.call(rbind, c(e0, list(tfr)))
  }))
}

# The value of each month of age 0 to 2399 of the first table of `rows`
# (the first group, marital status and parity): the row whose upper age
# exceeds the month.
monthly_table <- function(rows) {
  key <- paste(rows$group, mstatus_code(rows$mstatus), rows$parity)
  first <- sort(unique(key))[1]
  rows <- rows[key == first, , drop = FALSE]
  rows <- rows[order(as.numeric(rows$age)), , drop = FALSE]
  upper <- round(as.numeric(rows$age) * 12)
  at <- pmin(findInterval(0:2399, upper) + 1L, nrow(rows))
  as.numeric(rows$rate)[at]
}

# The given value in force in each row's year: that of the latest year of
# the rates not after it (the rates of the first year before it, as in a
# burn-in).
given_indicator_values <- function(out, given) {
  vapply(seq_len(nrow(out)), function(i) {
    g <- given[given$indicator == as.character(out$indicator[i]) &
                 (is.na(given$sex) & is.na(out$sex[i]) |
                    (!is.na(given$sex) & !is.na(out$sex[i]) &
                       as.character(given$sex) == as.character(out$sex[i]))), ]
    if (nrow(g) == 0) {
      return(NA_real_)
    }
    if (all(is.na(g$year))) {
      return(g$value[1])
    }
    g <- g[order(g$year), ]
    g$value[max(1L, findInterval(out$year[i], g$year))]
  }, numeric(1))
}

indicator_titles <- c(e0 = "Life expectancy at birth (years)",
                      tfr = "Total fertility (children per woman)",
                      cbr = "Births per 1,000 person-years",
                      cdr = "Deaths per 1,000 person-years")

#' Plot given against realised period indicators over time
#'
#' Plots, by calendar year, the period indicators of [period_indicators()]
#' realised by a run (or the mean of replicates) as points within their
#' interval, and the same indicators of the rates the run was given as a
#' line: one panel per indicator, life expectancy by sex.
#'
#' @param x A run, replicates, their results (see [period_indicators()]),
#'   or a table returned by [period_indicators()].
#' @param given Optional rates table the run was given (see
#'   [period_indicators()]); not needed when `x` is a table that has the
#'   column `given`.
#' @param indicators Which indicators to plot: any of `"e0"`, `"tfr"`,
#'   `"cbr"`, `"cdr"`.
#' @param years Optional calendar years to show (for example those after a
#'   burn-in); for a run or replicates, years it did not simulate are
#'   refused.
#' @inheritParams plot_population
#' @return With ggplot2, a ggplot object; with base graphics, the rows
#'   plotted, invisibly.
#' @seealso [period_indicators()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "indicators-plot")
#' sup <- bralvin_example(d)
#' run <- tamrel(sup, seed = 3, workdir = d)
#' plot_period_indicators(run, years = 2000:2049)
plot_period_indicators <- function(x, given = NULL,
                                   indicators = c("e0", "tfr"), years = NULL,
                                   engine = c("auto", "ggplot2", "base")) {
  if (length(indicators) == 0 || !all(indicators %in% indicator_levels)) {
    stop(sprintf("indicators must be some of %s",
                 paste(indicator_levels, collapse = ", ")), call. = FALSE)
  }
  d <- if (is.data.frame(x)) x else period_indicators(x, given = given)
  require_columns(d, c("year", "sex", "indicator", "value", "lower", "upper"),
                  "the indicators")
  if (!is.null(years) && !is.data.frame(x) && nrow(d) > 0) {
    check_year_span(years, range(d$year), "years")
  }
  if (!is.null(given) && is.data.frame(x)) {
    d$given <- given_indicator_values(d, rate_indicators(given))
  }
  d <- d[as.character(d$indicator) %in% indicators, , drop = FALSE]
  if (!is.null(years)) d <- d[d$year %in% years, , drop = FALSE]
  if (nrow(d) == 0) {
    stop("no indicators to plot in those years", call. = FALSE)
  }
  # total fertility is of women; the crude rates are of both sexes
  d$series <- ifelse(!is.na(d$sex), as.character(d$sex),
                     ifelse(as.character(d$indicator) == "tfr", "women",
                            "both sexes"))
  d$panel <- factor(indicator_titles[as.character(d$indicator)],
                    levels = indicator_titles[indicators])
  has_given <- !is.null(d$given) && any(!is.na(d$given))
  colours <- c(plot_colours[c("male", "female")], "both sexes" = "#000000",
               women = "#000000")
  if (use_ggplot(engine)) {
    p <- ggplot2::ggplot(d, ggplot2::aes(x = year, colour = series)) +
      ggplot2::geom_linerange(ggplot2::aes(ymin = lower, ymax = upper),
                              alpha = 0.5) +
      ggplot2::geom_point(ggplot2::aes(y = value), size = 0.8)
    if (has_given) {
      p <- p + ggplot2::geom_line(ggplot2::aes(y = given, linetype = "given"))
    }
    return(p +
      ggplot2::facet_wrap(~panel, ncol = 1, scales = "free_y",
                          strip.position = "left") +
      ggplot2::scale_colour_manual(values = colours) +
      ggplot2::scale_linetype_manual(values = c(given = "solid"),
                                     labels = "rates given") +
      ggplot2::labs(x = "Year", y = NULL, colour = "Realised",
                    linetype = NULL) +
      ggplot2::theme_minimal() +
      ggplot2::theme(strip.placement = "outside"))
  }
  old <- graphics::par(mfrow = c(length(indicators), 1),
                       mar = c(4, 4.5, 2, 1))
  on.exit(graphics::par(old))
  for (ind in indicators) {
    di <- d[as.character(d$indicator) == ind, , drop = FALSE]
    if (nrow(di) == 0) next
    range_y <- range(c(di$lower, di$upper, di$value, di$given),
                     na.rm = TRUE, finite = TRUE)
    graphics::plot(NA, xlim = range(di$year), ylim = range_y, xlab = "Year",
                   ylab = indicator_titles[[ind]], main = ind)
    for (s in unique(di$series)) {
      ds <- di[di$series == s, , drop = FALSE]
      graphics::segments(ds$year, ds$lower, ds$year, ds$upper,
                         col = colours[[s]])
      graphics::points(ds$year, ds$value, pch = 20, cex = 0.6,
                       col = colours[[s]])
      if (has_given) {
        graphics::lines(ds$year, ds$given, col = colours[[s]])
      }
    }
    graphics::legend("topleft", unique(di$series),
                     col = colours[unique(di$series)], pch = 20, bty = "n",
                     cex = 0.8)
  }
  invisible(d)
}

utils::globalVariables(c("lower", "upper", "given"))
