# Plots: arguments they refuse, the shared palette, age and percent axes,
# panels and legends.

# What a base-graphics expression draws, from the device's display list:
# its value, every string passed to the graphics routines (labels, titles,
# colours) and the display list itself.
drawn_strings <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  value <- force(expr)
  plot <- grDevices::recordPlot()[[1]]
  strings <- unlist(lapply(plot, function(call) {
    Filter(is.character, as.list(call[[2]]))
  }))
  list(value = value, strings = unname(strings), plot = plot)
}

# The colours passed to one graphics routine ("C_rect" for bars,
# "C_plotXY" for lines) in a display list.
drawn_colours <- function(plot, routine) {
  values <- unlist(lapply(plot, function(call) {
    args <- as.list(call[[2]])
    if (is.list(args[[1]]) && identical(args[[1]]$name, routine)) {
      Filter(is.character, args[-1])
    }
  }))
  # digits are symbols (pch), not palette indices, in these plots
  values <- setdiff(unique(unname(values)), as.character(0:25))
  is_colour <- vapply(values, function(v) {
    !inherits(try(grDevices::col2rgb(v), silent = TRUE), "try-error")
  }, logical(1))
  values[is_colour]
}

# Persons observed up to month 1000: two groups, births from month 100.
persons <- function() {
  data.frame(
    id = 1:6, sex = sex_factor(c(0, 1, 0, 1, 0, 1)), group = c(1, 1, 1, 2, 2, 2),
    birthdate = c(100, 110, 400, 420, 980, 990),
    deathdate = c(900, 0, 0, 0, 0, 0)
  )
}

# The same persons as the results of a run from month 100 (January 1950)
# to 1000, with a union from 500 ended by divorce at 700.
results <- function() {
  structure(
    list(opop = persons(), otx = NULL,
         omar = data.frame(id = 1, wife = 2, husband = 1, start_date = 500,
                           end_date = 700, reason_end = 2),
         start_month = 100L, end_month = 1000L, firstyear = 1950L),
    class = "tamrel_results"
  )
}

test_that("a pyramid of a persons table refuses months and groups it lacks", {
  p <- persons()
  cases <- list(
    list(args = list(month = 0), error = "from 100, the first birth .* not 0"),
    list(args = list(month = 99), error = "from 100, the first birth"),
    list(args = list(group = c(2, 3)),
         error = "group 3 does not exist .* groups are 1, 2$"),
    list(args = list(max_age = 102), error = "multiple of age_width \\(5\\)"),
    list(args = list(month = 1000.5), error = "month must be a single whole")
  )
  for (case in cases) {
    expect_error(do.call(plot_pyramid, c(list(p, engine = "base"), case$args)),
                 case$error, info = deparse(case$args))
  }
  pdf(NULL)
  on.exit(dev.off())
  # a year after the last event is still the table's time; later is doubtful
  expect_no_warning(plot_pyramid(p, month = 1002, engine = "base"))
  expect_warning(d <- plot_pyramid(p, month = 99999, engine = "base"),
                 "more than a year after the last birth or death .*month 990")
  expect_equal(sum(d$value), 5)
  expect_equal(sum(plot_pyramid(p, group = 2, engine = "base")$value), 3)
})

test_that("results without the engine's files are checked the same way", {
  res <- results()
  expect_error(plot_pyramid(res, month = 1001, engine = "base"),
               "from January 1950 \\(month 100\\) to January 2025 \\(month 1000\\)")
  drawn <- drawn_strings(plot_pyramid(res, engine = "base"))
  expect_true("Living population in January 2025 (month 1000)" %in%
                drawn$strings)
  range <- paste("from January 1950 \\(month 100\\) to January 2025",
                 "\\(month 1000\\), the months this run simulated")
  cases <- list(list(start_month = 99), list(end_month = 1001),
                list(start_month = 100, end_month = 99999))
  for (case in cases) {
    expect_error(do.call(plot_population, c(list(res, engine = "base"), case)),
                 paste(names(case)[length(case)], "must be", range),
                 info = deparse(case))
  }
  # a log that does not say where the run ended: its last event, unchecked
  res$end_month <- NA_integer_
  expect_equal(attr(pyramid_counts(res), "month"), 990L)
  expect_no_error(pyramid_counts(res, month = 5000))
})

test_that("a pyramid of a run takes only months it simulated, in calendar time", {
  skip_without_engine()
  d <- short_example(6)
  run <- tamrel("short.sup", seed = 3, workdir = d)
  res <- read_results(run)
  range <- "from January 2000 \\(month 1201\\) to December 2000 \\(month 1212\\), the months this run simulated"
  for (x in list(run, res)) {
    for (month in c(0, 1200, 1213, 99999)) {
      expect_error(plot_pyramid(x, month = month, engine = "base"),
                   paste0(range, ", not ", month))
    }
    expect_error(plot_pyramid(x, group = 9), "group 9 does not exist")
  }
  drawn <- drawn_strings(plot_pyramid(res, month = 1207, engine = "base"))
  expect_true("Living population in July 2000 (month 1207)" %in%
                drawn$strings)
  skip_if_not_installed("ggplot2")
  expect_equal(plot_pyramid(run)$labels$title,
               "Living population in December 2000 (month 1212)")
})

test_that("both engines draw in the same colours", {
  skip_if_not_installed("ggplot2")
  p <- persons()
  fills <- unique(ggplot2::layer_data(plot_pyramid(p, engine = "ggplot2"),
                                      1)$fill)
  base <- drawn_strings(plot_pyramid(p, engine = "base"))
  expect_length(fills, 2)
  expect_setequal(drawn_colours(base$plot, "C_rect"), fills)
  expect_true(all(fills %in% base$strings)) # the legend's

  gg <- plot_population(results(), engine = "ggplot2")
  events <- unique(ggplot2::layer_data(gg, 2)$colour)
  lines <- unique(c(ggplot2::layer_data(gg, 1)$colour, events))
  base <- drawn_strings(plot_population(results(), engine = "base"))
  expect_length(events, 4)
  expect_setequal(drawn_colours(base$plot, "C_plotXY"), lines)
})

test_that("age axes label at most 25 groups, always the open one", {
  skip_if_not_installed("ggplot2")
  p <- persons()
  cases <- data.frame(
    age_width = c(1, 1, 2, 3, 5, 10),
    max_age = c(100, 20, 100, 99, 100, 80),
    first = c("0", "0", "0-1", "0-2", "0-4", "0-9"),
    second = c("5", "1", "10-11", "15-17", "5-9", "10-19"),
    open = c("100+", "20+", "100+", "99+", "100+", "80+")
  )
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    gg <- plot_pyramid(p, month = 1000, age_width = cs$age_width,
                       max_age = cs$max_age)
    labels <- ggplot2::ggplot_build(gg)$layout$panel_params[[1]]$y$get_labels()
    expect_lte(length(labels), 25)
    expect_equal(labels[c(1, 2, length(labels))],
                 c(cs$first, cs$second, cs$open), info = i)
    base <- drawn_strings(plot_pyramid(p, month = 1000, engine = "base",
                                       age_width = cs$age_width,
                                       max_age = cs$max_age))$strings
    expect_true(all(labels %in% base), info = i)
    # no label the ggplot2 axis leaves out is drawn in base graphics
    hidden <- setdiff(sprintf("%d", seq(0, cs$max_age)), labels)
    expect_false(any(hidden %in% base), info = i)
  }
})

test_that("percent pyramids say so on their axis", {
  skip_if_not_installed("ggplot2")
  p <- persons()
  gg <- plot_pyramid(p, month = 1000, percent = TRUE)
  ticks <- ggplot2::ggplot_build(gg)$layout$panel_params[[1]]$x$get_labels()
  ticks <- ticks[!is.na(ticks)]
  expect_true(length(ticks) > 1 && all(grepl("^[0-9.]+%$", ticks)))
  expect_equal(gg$labels$y, "Share of the living population")
  base <- drawn_strings(plot_pyramid(p, month = 1000, percent = TRUE,
                                     engine = "base"))
  expect_equal(sum(base$value$value), 100)
  expect_gte(sum(grepl("^[0-9.]+%$", base$strings)), 3)
  counts <- drawn_strings(plot_pyramid(p, month = 1000, engine = "base"))
  expect_false(any(grepl("%", counts$strings)))
})

test_that("population and events have panels, axis titles and legends of their own", {
  # no unions file: unions and divorces are unknown, and not drawn
  no_unions <- results()
  no_unions$omar <- NULL
  base <- drawn_strings(plot_population(no_unions, engine = "base"))$strings
  expect_true(all(c("Persons alive on 1 January", "Events per year", "Event",
                    "births", "deaths") %in% base))
  expect_false(any(c("unions", "population") %in% base))
  skip_if_not_installed("ggplot2")
  gg <- plot_population(no_unions, engine = "ggplot2")
  built <- ggplot2::ggplot_build(gg)
  colour <- built$plot$scales$get_scales("colour")
  expect_equal(colour$get_labels(), c("births", "deaths"))
  expect_equal(gg$labels$colour, "Event")
  expect_equal(levels(built$layout$layout$panel),
               c("Persons alive on 1 January", "Events per year"))
  expect_equal(gg$facet$params$strip.position, "left")
})

test_that("plot_kin() draws kin_summary() by age or year, bands from replicates", {
  skip_without_engine()
  d <- short_example(240)
  run <- tamrel("short.sup", seed = 4, workdir = d)
  # by age: one line per year, the values of kin_summary()
  drawn <- drawn_strings(plot_kin(run, types = c("m", "gm"),
                                  year = c(2020, 2040), engine = "base"))
  ks <- kin_summary(run, year = c(2020, 2040), types = c("m", "gm"),
                    layout = "demokin")
  expect_equal(drawn$value$value, ks$count_living[order(
    match(ks$kin, c("m", "gm")), ks$year, ks$age_focal)])
  expect_true(all(c("mother", "grandparents", "Year", "2020", "2040",
                    "Living kin per person") %in% drawn$strings))
  # by year: one line per focal age, women only, kin lost since birth
  drawn <- drawn_strings(plot_kin(run, types = "m", by = "year",
                                  focal_age = c(10, 20), value =
                                    "count_cum_dead", focal_sex = "female",
                                  year = c(2020, 2030), engine = "base"))
  expect_equal(sort(unique(drawn$value$age_focal)), c(10, 20))
  expect_true(all(c("Age of the focal person", "10", "20",
                    "Kin lost since birth per person") %in% drawn$strings))
  if (requireNamespace("ggplot2", quietly = TRUE)) {
    expect_s3_class(plot_kin(run, types = "s", year = 2030), "ggplot")
  }
  # replicates: the mean of the runs, within its interval
  reps <- tamrel_replicates("short.sup", seeds = 4:5, workdir = d)
  drawn <- drawn_strings(plot_kin(reps, types = "m", year = 2040,
                                  engine = "base"))
  one <- kin_summary(run, year = 2040, types = "m", layout = "demokin")
  two <- kin_summary(reps$runs[[2]], year = 2040, types = "m",
                     layout = "demokin")
  both <- merge(one, two, by = "age_focal")
  v <- drawn$value[match(both$age_focal, drawn$value$age_focal), ]
  expect_equal(v$value, (both$count_living.x + both$count_living.y) / 2)
  expect_true(all(v$lower <= v$value & v$value <= v$upper, na.rm = TRUE))
  cases <- list(
    list(quote(plot_kin(run$dir)), "x must be a run, its results"),
    list(quote(plot_kin(read_opop(file.path(run$dir, "result.opop")))),
         "x must be a run"),
    list(quote(plot_kin(run, value = "living")), "should be one of"),
    list(quote(plot_kin(run, year = 2100)), "year must be from 2000 to 2040"),
    list(quote(plot_kin(run, types = "x")), "types must be kin codes")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})
