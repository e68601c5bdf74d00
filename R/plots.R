# Plots of a simulated population.

use_ggplot <- function(engine) {
  engine <- match.arg(engine, c("auto", "ggplot2", "base"))
  if (engine == "ggplot2" && !requireNamespace("ggplot2", quietly = TRUE)) {
    stop("engine = \"ggplot2\" needs the ggplot2 package", call. = FALSE)
  }
  engine == "ggplot2" ||
    (engine == "auto" && requireNamespace("ggplot2", quietly = TRUE))
}

#' Population pyramid at a given month
#'
#' Draws the age and sex structure of the persons alive at `month`: men to
#' the left, women to the right, by age group. Uses ggplot2 when it is
#' installed, base graphics otherwise.
#'
#' @param x A persons table ([read_opop()]), a `tamrel_run`, the results of
#'   [read_results()] or an output directory; or replicates
#'   ([tamrel_replicates()], or [read_results()] of them), whose mean
#'   pyramid is drawn with bars for the 95 % interval of each mean (see
#'   [summarise_replicates()]).
#' @param month The month of the pyramid. `NULL` takes the last simulated
#'   month of a run, or the latest birth or death month of a persons table.
#' @param group Groups to include; `NULL` for all.
#' @param age_width Width of the age groups, in years.
#' @param max_age Lower bound of the last, open age group.
#' @param percent Show shares of the population (in percent) instead of
#'   counts.
#' @param engine `"auto"` (ggplot2 when installed), `"ggplot2"` or `"base"`.
#' @return With ggplot2, a ggplot object (printed when not assigned); with
#'   base graphics, the counts invisibly. Both carry the data: a data frame
#'   with `age`, `sex` and `value` (for replicates, the means, with
#'   `lower` and `upper`).
#' @seealso [read_pyramid()] for the pyramids the engine writes.
#' @export
#' @examples
#' opop <- read_opop(system.file("extdata", "example.opop", package = "bralvin"))
#' plot_pyramid(opop)
#' plot_pyramid(opop, group = 2, engine = "base")
plot_pyramid <- function(x, month = NULL, group = NULL, age_width = 5,
                         max_age = 100, percent = FALSE,
                         engine = c("auto", "ggplot2", "base")) {
  if (is_replicates(x)) {
    month <- month %||% replicates_end_month(x)
    spread <- summarise_replicates(
      over_replicates(x, pyramid_counts, keys = c("age", "sex"),
                      month = month, group = group, age_width = age_width,
                      max_age = max_age, percent = percent),
      values = "value"
    )
    d <- replicate_means(spread, c("age", "sex"))
    d$lower <- spread$lower
    d$upper <- spread$upper
  } else {
    d <- pyramid_counts(x, month, group, age_width, max_age, percent)
    month <- attr(d, "month")
  }
  ages <- seq(0, max_age, by = age_width)
  title <- sprintf("Living population at month %d", month)
  xlab <- if (percent) "Percent" else "Persons"
  label <- if (age_width == 1) ages else
    paste0(ages, "-", ages + age_width - 1)
  label[length(label)] <- paste0(max_age, "+")
  if (use_ggplot(engine)) {
    d$signed <- ifelse(d$sex == "male", -d$value, d$value)
    d$band <- factor(d$age, levels = ages, labels = label)
    p <- ggplot2::ggplot(d, ggplot2::aes(x = band, y = signed,
                                         fill = sex)) +
      ggplot2::geom_col(width = 0.9) +
      pyramid_band_layer(d) +
      ggplot2::coord_flip() +
      ggplot2::scale_y_continuous(labels = abs) +
      ggplot2::labs(x = "Age", y = xlab, fill = NULL, title = title) +
      ggplot2::theme_minimal()
    return(p)
  }
  m <- d$value[d$sex == "male"]
  f <- d$value[d$sex == "female"]
  lim <- max(c(m, f, d$upper, 1), na.rm = TRUE)
  mids <- graphics::barplot(-m, horiz = TRUE, xlim = c(-lim, lim), names.arg = label,
                    col = "steelblue", border = NA, las = 1, main = title,
                    xlab = xlab, axes = FALSE, space = 0.1, cex.names = 0.6)
  graphics::barplot(f, horiz = TRUE, add = TRUE, col = "tomato", border = NA,
                    axes = FALSE, space = 0.1)
  draw_pyramid_band(d, mids)
  at <- pretty(c(-lim, lim))
  graphics::axis(1, at = at, labels = abs(at))
  graphics::legend("topright", c("male", "female"),
                   fill = c("steelblue", "tomato"), bty = "n")
  invisible(d)
}

#' Plot population size and events over time
#'
#' Plots, for each simulated year, the living population at the start of the
#' year, and the births, deaths, new unions and divorces during it (see
#' [population_trends()]). Uses ggplot2 when it is installed, base graphics
#' otherwise. For replicates, the lines are the means across them, in a
#' shaded band: the 95 % interval of each mean (see
#' [summarise_replicates()]).
#'
#' @inheritParams simulated_rates
#' @param engine `"auto"` (ggplot2 when installed), `"ggplot2"` or `"base"`.
#' @return With ggplot2, a ggplot object; with base graphics, the counts of
#'   [population_trends()] (for replicates, their means) invisibly.
#' @seealso [population_trends()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "plot-example")
#' sup <- bralvin_example(d)
#' writeLines(sub("^duration .*", "duration 48", readLines(sup)),
#'            file.path(d, "short.sup"))
#' run <- tamrel("short.sup", seed = 7, workdir = d)
#' plot_population(run)
plot_population <- function(x, start_month = NULL, end_month = NULL,
                            firstyear = NULL,
                            engine = c("auto", "ggplot2", "base")) {
  tr <- population_trends(x, start_month, end_month, firstyear)
  spread <- NULL
  if (is_replicates(x)) {
    spread <- summarise_replicates(tr)
    tr <- replicate_means(spread, "year")
  }
  events <- c("births", "deaths", "unions", "divorces")
  events <- events[vapply(events, function(e) !all(is.na(tr[[e]])),
                          logical(1))]
  if (use_ggplot(engine)) {
    long <- rbind(
      data.frame(year = tr$year, panel = "Living population",
                 series = "population", value = tr$population),
      do.call(rbind, lapply(events, function(e) {
        data.frame(year = tr$year, panel = "Events per year", series = e,
                   value = tr[[e]])
      }))
    )
    long$panel <- factor(long$panel,
                         levels = c("Living population", "Events per year"))
    return(
      ggplot2::ggplot(long, ggplot2::aes(x = year, y = value,
                                         colour = series)) +
        trend_band_layer(spread, events) +
        ggplot2::geom_line() +
        ggplot2::facet_wrap(~panel, ncol = 1, scales = "free_y") +
        ggplot2::labs(x = "Year", y = NULL, colour = NULL) +
        ggplot2::theme_minimal()
    )
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  graphics::plot(tr$year, tr$population, type = "l", xlab = "Year",
                 ylab = "Persons", main = "Living population",
                 ylim = trend_range(tr, spread, "population"))
  draw_trend_band(spread, "population", 1)
  values <- as.matrix(tr[events])
  graphics::matplot(tr$year, values, type = "l", lty = 1,
                    col = seq_along(events), xlab = "Year", ylab = "Events",
                    main = "Events per year",
                    ylim = trend_range(tr, spread, events))
  draw_trend_band(spread, events, seq_along(events))
  graphics::legend("topright", events, col = seq_along(events), lty = 1,
                   bty = "n", cex = 0.8)
  invisible(tr)
}

# Column names used inside ggplot2::aes().
utils::globalVariables(c("band", "signed", "sex", "year", "value", "series"))
