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
#'   [read_results()] or an output directory.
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
#'   with `age`, `sex` and `value`.
#' @seealso [read_pyramid()] for the pyramids the engine writes.
#' @export
#' @examples
#' opop <- read_opop(system.file("extdata", "example.opop", package = "bralvin"))
#' plot_pyramid(opop)
#' plot_pyramid(opop, group = 2, engine = "base")
plot_pyramid <- function(x, month = NULL, group = NULL, age_width = 5,
                         max_age = 100, percent = FALSE,
                         engine = c("auto", "ggplot2", "base")) {
  if (!is.data.frame(x)) {
    res <- if (inherits(x, "tamrel_results")) x else read_results(x)
    x <- res$opop
    if (is.null(month)) month <- res$end_month
  }
  require_columns(x, c("sex", "birthdate", "deathdate"), "the persons table")
  if (is.null(month) || is.na(month)) {
    month <- max(x$birthdate, x$deathdate)
  }
  living <- x$birthdate <= month & (x$deathdate == 0 | x$deathdate > month)
  if (!is.null(group)) {
    living <- living & x$group %in% group
  }
  ages <- seq(0, max_age, by = age_width)
  band <- age_band((month - x$birthdate[living]) %/% 12, age_width, max_age)
  counts <- table(factor(band, levels = ages),
                  factor(sex_code(x$sex[living]), levels = 0:1))
  value <- as.vector(counts)
  if (percent) {
    value <- 100 * value / max(sum(value), 1)
  }
  d <- data.frame(age = rep(ages, 2),
                  sex = factor(rep(c("male", "female"), each = length(ages)),
                               levels = c("male", "female")),
                  value = value)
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
      ggplot2::coord_flip() +
      ggplot2::scale_y_continuous(labels = abs) +
      ggplot2::labs(x = "Age", y = xlab, fill = NULL, title = title) +
      ggplot2::theme_minimal()
    return(p)
  }
  m <- d$value[d$sex == "male"]
  f <- d$value[d$sex == "female"]
  lim <- max(c(m, f, 1))
  graphics::barplot(-m, horiz = TRUE, xlim = c(-lim, lim), names.arg = label,
                    col = "steelblue", border = NA, las = 1, main = title,
                    xlab = xlab, axes = FALSE, space = 0.1, cex.names = 0.6)
  graphics::barplot(f, horiz = TRUE, add = TRUE, col = "tomato", border = NA,
                    axes = FALSE, space = 0.1)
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
#' otherwise.
#'
#' @inheritParams simulated_rates
#' @param engine `"auto"` (ggplot2 when installed), `"ggplot2"` or `"base"`.
#' @return With ggplot2, a ggplot object; with base graphics, the counts of
#'   [population_trends()] invisibly.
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
        ggplot2::geom_line() +
        ggplot2::facet_wrap(~panel, ncol = 1, scales = "free_y") +
        ggplot2::labs(x = "Year", y = NULL, colour = NULL) +
        ggplot2::theme_minimal()
    )
  }
  old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2, 1))
  on.exit(graphics::par(old))
  graphics::plot(tr$year, tr$population, type = "l", xlab = "Year",
                 ylab = "Persons", main = "Living population")
  values <- as.matrix(tr[events])
  graphics::matplot(tr$year, values, type = "l", lty = 1,
                    col = seq_along(events), xlab = "Year", ylab = "Events",
                    main = "Events per year")
  graphics::legend("topright", events, col = seq_along(events), lty = 1,
                   bty = "n", cex = 0.8)
  invisible(tr)
}

# Column names used inside ggplot2::aes().
utils::globalVariables(c("band", "signed", "sex", "year", "value", "series"))
