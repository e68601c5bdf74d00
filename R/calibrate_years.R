# Calibration of birth rows given by calendar year: years with the same
# schedule share a pilot, and the correction of a year is taken over the
# years next to it, where it is the same up to sampling noise.
#
# Each schedule has a pilot run of its own, in group 1: the engine fills a
# missing parity of a group above 1 from the group below, not from the
# parity below as in group 1, so schedules in groups of one run would not
# be run as a scenario's group 1 runs them.

# calibrate_fertility() for rates whose birth rows have years.
calibrate_by_year <- function(rates, years, opts, size, iterations, seed,
                              year_window) {
  is_birth <- as.character(rates$event) == "birth"
  periods <- sort(unique(years[is_birth & !is.na(years)]))
  # birth rows that hold in every year become rows of each year, so that
  # each year's can be scaled on their own
  every <- is_birth & is.na(years)
  if (any(every)) {
    copies <- do.call(rbind, lapply(periods, function(y) {
      rows <- rates[every, , drop = FALSE]
      rows$year <- as.integer(y)
      rows
    }))
    rates <- rbind(rates[!every, , drop = FALSE], copies)
    years <- rate_years(rates)
    is_birth <- as.character(rates$event) == "birth"
  }
  schedules <- lapply(periods, function(y) {
    tryCatch(birth_schedule(rates[is_birth & years %in% y, , drop = FALSE]),
             error = function(e) {
               stop(sprintf("%s (year %d)", conditionMessage(e), as.integer(y)),
                    call. = FALSE)
             })
  })
  # years with the same schedule share its pilot women
  key <- vapply(schedules, function(s) paste(s$upper, s$rate, collapse = " "),
                "")
  distinct <- match(key, unique(key))
  unique_schedules <- schedules[!duplicated(distinct)]
  dir <- tempfile("calibrate-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  write_pilot_population(dir, size)
  n_unique <- length(unique_schedules)
  measure <- function(factors, k) {
    births <- lapply(seq_len(n_unique), function(u) {
      s <- unique_schedules[[u]]
      # a seed of its own for every pilot, so that pooled years average
      # independent noise
      pilot_births(dir, s, s$rate * factors[[u]], opts,
                   seed + k * n_unique + u - 1L, size)
    })
    births[distinct]
  }
  expected <- lapply(schedules, function(s) {
    s$rate * 12 * pilot_exposure(s, size)
  })
  factors <- lapply(unique_schedules, function(s) rep(1, nrow(s)))
  before <- NULL
  for (k in seq_len(iterations)) {
    births <- measure(factors, k - 1)
    if (is.null(before)) before <- births
    ratio <- year_window_ratio(periods, schedules, expected, births,
                               year_window)
    factors <- lapply(seq_along(unique_schedules), function(u) {
      factors[[u]] * ratio[[match(u, distinct)]]
    })
  }
  after <- measure(factors, iterations)
  factor_of <- factors[distinct]
  out <- rates
  for (p in seq_along(periods)) {
    rows <- which(is_birth & years %in% periods[p])
    at <- match(round(as.numeric(out$age[rows]) * 12), schedules[[p]]$upper)
    out$rate[rows] <- out$rate[rows] * factor_of[[p]][at]
  }
  attr(out, "calibration") <- do.call(rbind, lapply(seq_along(periods), function(p) {
    s <- schedules[[p]]
    exposure <- pilot_exposure(s, size)
    data.frame(year = as.integer(periods[p]), age = s$lower / 12,
               upper = s$upper / 12, given = s$rate * 12,
               before = before[[p]] / exposure, after = after[[p]] / exposure,
               factor = factor_of[[p]])
  }))
  out
}

# Ratio of expected to realised births of each year's intervals, over five
# intervals of age and the years within `year_window` of it that have the
# same ages.
year_window_ratio <- function(periods, schedules, expected, births,
                              year_window) {
  grid <- vapply(schedules, function(s) paste(s$upper, collapse = " "), "")
  lapply(seq_along(periods), function(p) {
    near <- which(abs(periods - periods[p]) <= year_window & grid == grid[p])
    window_ratio(Reduce(`+`, expected[near]), Reduce(`+`, births[near]))
  })
}

