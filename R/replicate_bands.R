# Uncertainty bands that the plots add to the means of replicates: the 95 %
# interval of summarise_replicates() around each mean. Every function here
# draws nothing when there are no replicates (`NULL` bands).

# The last simulated month of replicates (of the first run that logged it).
replicates_end_month <- function(x) {
  if (inherits(x, "tamrel_replicate_results")) {
    return(max(x$runs$end_month))
  }
  for (run in replicate_runs(x)) {
    span <- run_month_span(file.path(run$dir, "logfile.log"))
    if (!is.null(span)) {
      return(span[2] - 1L)
    }
  }
  NULL
}

# The calendar of replicates (of their first run); NULL when unknown.
replicates_calendar <- function(x) {
  first <- replicate_runs(x)[[1]]
  tryCatch(run_calendar(first), error = function(e) NULL)
}

# Interval bars on the pyramid's bars (ggplot2), from the `lower` and
# `upper` columns of its data; the men's side is negative.
pyramid_band_layer <- function(d) {
  if (is.null(d$lower)) {
    return(NULL)
  }
  sign <- ifelse(d$sex == "male", -1, 1)
  d$lower <- sign * d$lower
  d$upper <- sign * d$upper
  ggplot2::geom_errorbar(
    data = d[!is.na(d$lower), , drop = FALSE],
    ggplot2::aes(x = band, ymin = lower, ymax = upper), width = 0.4,
    inherit.aes = FALSE
  )
}

# The same bars in base graphics, at the bars' midpoints `mids`.
draw_pyramid_band <- function(d, mids) {
  if (is.null(d$lower)) {
    return(invisible())
  }
  for (s in c("male", "female")) {
    one <- d[d$sex == s, , drop = FALSE]
    sign <- if (s == "male") -1 else 1
    graphics::segments(sign * one$lower, mids, sign * one$upper, mids,
                       lwd = 1.5)
  }
  invisible()
}

# Ribbons behind the lines of plot_population() (ggplot2): one per series,
# in the panel of its line.
trend_band_layer <- function(spread, events) {
  if (is.null(spread)) {
    return(NULL)
  }
  b <- spread[spread$variable %in% c("population", events) &
                !is.na(spread$lower), , drop = FALSE]
  if (nrow(b) == 0) {
    return(NULL)
  }
  b$series <- as.character(b$variable)
  b$panel <- factor(ifelse(b$series == "population",
                           trend_panels[["population"]],
                           trend_panels[["events"]]),
                    levels = unname(trend_panels))
  ggplot2::geom_ribbon(
    data = b,
    ggplot2::aes(x = year, ymin = lower, ymax = upper, fill = series),
    alpha = 0.2, inherit.aes = FALSE, show.legend = FALSE
  )
}

# The vertical range of a base-graphics panel: the means and their bands.
trend_range <- function(tr, spread, series) {
  inside <- if (is.null(spread)) NULL else
    unlist(spread[spread$variable %in% series, c("lower", "upper")])
  range(c(unlist(tr[series]), inside), na.rm = TRUE)
}

# Shaded bands in a base-graphics panel, in the colours of the lines.
draw_trend_band <- function(spread, series, cols) {
  if (is.null(spread)) {
    return(invisible())
  }
  for (i in seq_along(series)) {
    b <- spread[spread$variable == series[i] & !is.na(spread$lower), ]
    if (nrow(b) == 0) next
    graphics::polygon(c(b$year, rev(b$year)), c(b$lower, rev(b$upper)),
                      col = grDevices::adjustcolor(cols[i], alpha.f = 0.2),
                      border = NA)
  }
  invisible()
}

# Column names used inside ggplot2::aes().
utils::globalVariables(c("lower", "upper"))
