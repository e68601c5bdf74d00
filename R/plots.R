# Plots of a simulated population.

# The colours of every plot, for both engines: sexes and the series of
# plot_population() (Okabe-Ito, readable with the common colour-vision
# deficiencies and in greyscale print).
plot_colours <- c(
  male = "#0072B2", female = "#D55E00",
  population = "#000000", births = "#009E73", deaths = "#000000",
  unions = "#E69F00", divorces = "#CC79A7"
)

# The two panels of plot_population(); their names are the y-axis titles.
trend_panels <- c(population = "Persons alive on 1 January",
                  events = "Events per year")

use_ggplot <- function(engine) {
  engine <- match.arg(engine, c("auto", "ggplot2", "base"))
  if (engine == "ggplot2" && !requireNamespace("ggplot2", quietly = TRUE)) {
    stop("engine = \"ggplot2\" needs the ggplot2 package", call. = FALSE)
  }
  engine == "ggplot2" ||
    (engine == "auto" && requireNamespace("ggplot2", quietly = TRUE))
}

# Labels of the age groups from 0 to the open group at `max_age`, and which
# of them the axis shows: every group while there are at most 25, otherwise
# the groups starting at multiples of a round step, so that labels of
# single years do not overprint.
age_axis <- function(age_width, max_age) {
  ages <- seq(0, max_age, by = age_width)
  label <- if (age_width == 1) as.character(ages) else
    paste0(ages, "-", ages + age_width - 1)
  label[length(label)] <- paste0(ages[length(ages)], "+")
  steps <- age_width * c(1, 2, 5, 10, 20, 50, 100)
  steps <- c(steps[steps %% 5 == 0 | steps == age_width], max(ages) + 1)
  step <- steps[which(max(ages) %/% steps + 1 <= 25)[1]]
  # The open group is always labelled, the label just below it only when
  # there is room.
  last <- length(ages)
  shown <- ages %% step == 0 & ages <= ages[last] - step / 2
  shown[last] <- TRUE
  list(ages = ages, label = label, shown = shown)
}

# Tick labels of an axis whose values are signed (men to the left).
pyramid_tick_labels <- function(percent) {
  if (percent) {
    function(v) ifelse(is.na(v), NA_character_, paste0(abs(v), "%"))
  } else {
    function(v) abs(v)
  }
}

#' Population pyramid at a given month
#'
#' Draws the age and sex structure of the persons alive at `month`: men to
#' the left, women to the right, by age group. Uses ggplot2 when it is
#' installed, base graphics otherwise, in the same colours. The title gives
#' the calendar month and year of a run (see [run_calendar()]); a persons
#' table, which does not know its calendar, is titled by simulation month.
#'
#' For a run (or its results, or replicates), `month` must be one of the
#' months it simulated; for a persons table, a month from its first birth
#' on (months more than a year after its last recorded birth or death give
#' a warning, since the table cannot say who died after it). `group` must
#' name groups that exist in the population.
#'
#' @param x A persons table ([read_opop()]), a `tamrel_run`, the results of
#'   [read_results()] or an output directory; or replicates
#'   ([tamrel_replicates()], or [read_results()] of them), whose mean
#'   pyramid is drawn with bars for the 95 % interval of each mean (see
#'   [summarise_replicates()]).
#' @param month The simulation month of the pyramid (see [year_to_month()]
#'   to find it from a calendar date). `NULL` takes the last simulated month
#'   of a run, or the latest birth or death month of a persons table.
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
#' plot_pyramid(opop, group = 2, age_width = 1, percent = TRUE, engine = "base")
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
    cal <- replicates_calendar(x)
  } else {
    d <- pyramid_counts(x, month, group, age_width, max_age, percent)
    month <- attr(d, "month")
    cal <- attr(d, "calendar")
  }
  axis_ages <- age_axis(age_width, max_age)
  title <- paste("Living population in", month_text(month, cal))
  xlab <- if (percent) "Share of the living population" else "Persons"
  tick <- pyramid_tick_labels(percent)
  if (use_ggplot(engine)) {
    d$signed <- ifelse(d$sex == "male", -d$value, d$value)
    d$band <- factor(d$age, levels = axis_ages$ages, labels = axis_ages$label)
    p <- ggplot2::ggplot(d, ggplot2::aes(x = band, y = signed,
                                         fill = sex)) +
      ggplot2::geom_col(width = 0.9) +
      pyramid_band_layer(d) +
      ggplot2::coord_flip() +
      ggplot2::scale_x_discrete(
        breaks = axis_ages$label[axis_ages$shown], drop = FALSE
      ) +
      ggplot2::scale_y_continuous(labels = tick) +
      ggplot2::scale_fill_manual(values = plot_colours[sex_levels],
                                 drop = FALSE) +
      ggplot2::labs(x = "Age", y = xlab, fill = "Sex", title = title) +
      ggplot2::theme_minimal()
    return(p)
  }
  m <- d$value[d$sex == "male"]
  f <- d$value[d$sex == "female"]
  lim <- max(c(m, f, d$upper, 1), na.rm = TRUE)
  names <- ifelse(axis_ages$shown, axis_ages$label, "")
  mids <- graphics::barplot(-m, horiz = TRUE, xlim = c(-lim, lim),
                            names.arg = names, col = plot_colours[["male"]],
                            border = NA, las = 1, main = title, xlab = xlab,
                            ylab = "Age", axes = FALSE, space = 0.1,
                            cex.names = 0.7)
  graphics::barplot(f, horiz = TRUE, add = TRUE,
                    col = plot_colours[["female"]], border = NA,
                    axes = FALSE, space = 0.1, names.arg = rep("", length(f)))
  draw_pyramid_band(d, mids)
  at <- pretty(c(-lim, lim))
  graphics::axis(1, at = at, labels = tick(at))
  graphics::legend("topright", sex_levels, fill = plot_colours[sex_levels],
                   border = NA, title = "Sex", bty = "n")
  invisible(d)
}

#' Plot population size and events over time
#'
#' Plots, for each calendar year of a run, the living population on 1
#' January (upper panel), and the births, deaths, new unions and divorces
#' during the year (lower panel, with its own legend); see
#' [population_trends()]. Uses ggplot2 when it is installed, base graphics
#' otherwise, in the same colours. For replicates, the lines are the means
#' across them, in a shaded band: the 95 % interval of each mean (see
#' [summarise_replicates()]).
#'
#' For a run or its results, `start_month` and `end_month` must be months
#' it simulated.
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
    return(trend_ggplot(tr, spread, events))
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4.5, 2, 1))
  on.exit(graphics::par(old))
  graphics::plot(tr$year, tr$population, type = "l", xlab = "Year",
                 ylab = trend_panels[["population"]],
                 main = "Living population", col = plot_colours[["population"]],
                 ylim = trend_range(tr, spread, "population"))
  draw_trend_band(spread, "population", plot_colours[["population"]])
  values <- as.matrix(tr[events])
  graphics::matplot(tr$year, values, type = "l", lty = 1,
                    col = plot_colours[events], xlab = "Year",
                    ylab = trend_panels[["events"]], main = "Events",
                    # room above the lines for the legend
                    ylim = trend_range(tr, spread, events) * c(1, 1.3))
  draw_trend_band(spread, events, plot_colours[events])
  graphics::legend("top", events, col = plot_colours[events], lty = 1,
                   title = "Event", bty = "n", cex = 0.8, horiz = TRUE)
  invisible(tr)
}

# plot_population() in ggplot2: one panel per kind of count, whose strip is
# its y-axis title; only the events' panel has (and needs) a legend.
trend_ggplot <- function(tr, spread, events) {
  panel <- function(kind) {
    factor(trend_panels[[kind]], levels = unname(trend_panels))
  }
  population <- data.frame(year = tr$year, panel = panel("population"),
                           value = tr$population)
  counts <- do.call(rbind, lapply(events, function(e) {
    data.frame(year = tr$year, panel = panel("events"), series = e,
               value = tr[[e]])
  }))
  ggplot2::ggplot(mapping = ggplot2::aes(x = year, y = value)) +
    trend_band_layer(spread, events) +
    ggplot2::geom_line(data = population,
                       colour = plot_colours[["population"]]) +
    ggplot2::geom_line(data = counts, ggplot2::aes(colour = series)) +
    ggplot2::facet_wrap(~panel, ncol = 1, scales = "free_y",
                        strip.position = "left", drop = FALSE) +
    ggplot2::scale_colour_manual(values = plot_colours[events],
                                 breaks = events) +
    ggplot2::scale_fill_manual(values = plot_colours, guide = "none") +
    ggplot2::labs(x = "Year", y = NULL, colour = "Event") +
    ggplot2::theme_minimal() +
    ggplot2::theme(strip.placement = "outside")
}

# Column names used inside ggplot2::aes().
utils::globalVariables(c("band", "signed", "sex", "year", "value", "series"))
