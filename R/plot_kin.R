# Plots of kin through time, from kin_summary() in DemoKin's columns.

# Colours of the series of plot_kin() (Okabe-Ito, then a sequential
# palette when there are more series than it has colours).
kin_series_colours <- function(n) {
  okabe_ito <- c("#000000", "#E69F00", "#56B4E9", "#009E73", "#0072B2",
                 "#D55E00", "#CC79A7", "#F0E442")
  if (n <= length(okabe_ito)) okabe_ito[seq_len(n)] else
    grDevices::hcl.colors(n, "viridis")
}

# The y-axis title of each value of plot_kin().
kin_plot_values <- c(
  count_living = "Living kin per person",
  count_dead = "Kin lost in the year per person",
  count_cum_dead = "Kin lost since birth per person",
  mean_age = "Mean age of living kin (years)"
)

#' Kin through time
#'
#' Draws kin numbers of [kin_summary()] for several calendar years: with
#' `by = "age"`, a value (by default the mean number of living kin) by the
#' focal person's age, one line per year; with `by = "year"`, the value by
#' calendar year, one line per focal age. Each kin type has a panel. For
#' replicates ([tamrel_replicates()]) the lines are the means over the
#' runs and a band shows their 95 % interval ([summarise_replicates()]).
#' Uses ggplot2 when it is installed, base graphics otherwise.
#'
#' The focal persons of both sexes are pooled unless `focal_sex` chooses;
#' `kin_sex = "female"` counts female kin only. Year `Y` is the start of
#' its January, as in [kin_summary()].
#'
#' @param x A run ([tamrel()]), its results ([read_results()]) or
#'   replicates ([tamrel_replicates()] or their results).
#' @param types Codes of the kin types to draw ([kin_types]), one panel
#'   each.
#' @param year Calendar years. By default, with `by = "age"`, the first year
#'   of the run, its middle and the year after its end; with `by = "year"`,
#'   every tenth year from the first (every year for runs of 20 years or
#'   less) and the end.
#' @param by `"age"` or `"year"`: the horizontal axis.
#' @param focal_age With `by = "year"`, the focal ages (completed years)
#'   drawn, one line each; with `by = "age"`, the ages shown (`NULL`: all).
#' @param value The value drawn: `"count_living"` (mean living kin),
#'   `"count_dead"` (kin lost in the year), `"count_cum_dead"` (kin lost
#'   since birth) or `"mean_age"` (mean age of the living kin).
#' @param focal_sex,kin_sex,alive Passed to [kin_summary()].
#' @param engine `"auto"` (ggplot2 when installed), `"ggplot2"` or `"base"`.
#' @return With ggplot2, the plot (a ggplot object); with base graphics,
#'   invisibly, the data drawn: `kin`, `year`, `age_focal`, `value` and,
#'   for replicates, `lower` and `upper`.
#' @seealso [kin_summary()], [kin_types]
#' @export
#' @examples
#' \donttest{
#' d <- file.path(tempdir(), "plot-kin")
#' sup <- bralvin_example(d)
#' run <- tamrel(basename(sup), seed = 1, workdir = d)
#' plot_kin(run, types = c("m", "gm", "s"), year = c(2030, 2060, 2090))
#' plot_kin(run, types = "gm", by = "year", focal_age = c(0, 20, 40))
#' plot_kin(run, types = c("m", "s"), value = "count_cum_dead",
#'          year = 2090, engine = "base")
#' }
plot_kin <- function(x, types = c("m", "gm", "s", "c"), year = NULL,
                     by = c("age", "year"), focal_age = NULL,
                     value = names(kin_plot_values), focal_sex = NULL,
                     kin_sex = "all", alive = TRUE,
                     engine = c("auto", "ggplot2", "base")) {
  by <- match.arg(by)
  value <- match.arg(value)
  if (!inherits(x, c("tamrel_run", "tamrel_results", "tamrel_replicates",
                     "tamrel_replicate_results"))) {
    stop("x must be a run, its results or replicates, which know their ",
         "calendar", call. = FALSE)
  }
  if (by == "year" && is.null(focal_age)) focal_age <- c(0, 20, 40, 60, 80)
  year <- year %||% default_kin_years(x, by)
  ks <- kin_summary(x, year = year, types = types, layout = "demokin",
                    focal_sex = focal_sex, focal_age = focal_age,
                    kin_sex = kin_sex, alive = alive)
  d <- if (is_replicates(x)) {
    s <- summarise_replicates(ks, by = c("year", "kin", "age_focal"),
                              values = value)
    data.frame(kin = s$kin, year = s$year, age_focal = s$age_focal,
               value = s$mean, lower = s$lower, upper = s$upper)
  } else {
    data.frame(kin = ks$kin, year = ks$year, age_focal = ks$age_focal,
               value = ks[[value]])
  }
  d$kin <- factor(d$kin, levels = types, labels = kin_types[types])
  d$x <- if (by == "age") d$age_focal else d$year
  d$series <- factor(if (by == "age") d$year else d$age_focal)
  d <- d[order(d$kin, d$series, d$x), , drop = FALSE]
  labels <- list(
    x = if (by == "age") "Age of the focal person (years)" else "Year",
    y = kin_plot_values[[value]],
    series = if (by == "age") "Year" else "Age of the focal person"
  )
  if (use_ggplot(engine)) {
    return(kin_ggplot(d, labels))
  }
  kin_base_plot(d, labels)
  invisible(d[c("kin", "year", "age_focal", "value",
                intersect(c("lower", "upper"), names(d)))])
}

# Years of a run to draw by default.
default_kin_years <- function(x, by) {
  res <- if (is_replicates(x)) replicate_runs(x)[[1]] else x
  cal <- run_calendar(res)
  end <- if (inherits(res, "tamrel_results")) res$end_month else {
    span <- run_month_span(file.path(results_dir(res), "logfile.log"))
    if (is.null(span)) NA else span[2] - 1L
  }
  if (is.na(end)) {
    stop("the run's log does not say where it ended: give year",
         call. = FALSE)
  }
  first <- cal$firstyear
  last <- month_to_year(end + 1L, cal)
  if (by == "age") {
    return(unique(c(first, (first + last) %/% 2L, last)))
  }
  step <- if (last - first <= 20) 1L else 10L
  unique(c(seq(first, last, by = step), last))
}

kin_ggplot <- function(d, labels) {
  colours <- kin_series_colours(nlevels(d$series))
  band <- if (!is.null(d$lower)) {
    ggplot2::geom_ribbon(
      ggplot2::aes(ymin = lower, ymax = upper, fill = series),
      alpha = 0.2, colour = NA, show.legend = FALSE
    )
  }
  ggplot2::ggplot(d, ggplot2::aes(x = x, y = value, colour = series,
                                  group = series)) +
    band +
    ggplot2::geom_line() +
    ggplot2::facet_wrap(~kin, scales = "free_y") +
    ggplot2::scale_colour_manual(values = colours) +
    ggplot2::scale_fill_manual(values = colours) +
    ggplot2::labs(x = labels$x, y = labels$y, colour = labels$series) +
    ggplot2::theme_minimal()
}

kin_base_plot <- function(d, labels) {
  panels <- levels(droplevels(d$kin))
  colours <- kin_series_colours(nlevels(d$series))
  cols <- ceiling(sqrt(length(panels)))
  old <- graphics::par(mfrow = c(ceiling(length(panels) / cols), cols),
                       mar = c(4, 4.5, 2, 1))
  on.exit(graphics::par(old))
  for (panel in panels) {
    p <- d[d$kin == panel, , drop = FALSE]
    range <- range(c(p$value, p$lower, p$upper, 0), na.rm = TRUE)
    graphics::plot(NA, xlim = range(p$x), ylim = range * c(1, 1.15),
                   xlab = labels$x, ylab = labels$y, main = panel)
    for (k in seq_along(levels(d$series))) {
      s <- p[p$series == levels(d$series)[k] & !is.na(p$value), ,
             drop = FALSE]
      if (nrow(s) == 0) next
      if (!is.null(s$lower) && any(!is.na(s$lower))) {
        ok <- !is.na(s$lower)
        graphics::polygon(c(s$x[ok], rev(s$x[ok])),
                          c(s$lower[ok], rev(s$upper[ok])), border = NA,
                          col = grDevices::adjustcolor(colours[k], 0.2))
      }
      graphics::lines(s$x, s$value, col = colours[k])
    }
    graphics::legend("top", levels(d$series), col = colours, lty = 1,
                     title = labels$series, bty = "n", cex = 0.7,
                     horiz = TRUE)
  }
}

utils::globalVariables(c("x", "value", "series", "lower", "upper"))
