# Calibration of birth rows so that the engine realises the given schedule
# under its minimum birth interval and individual fertility multipliers.

# Options of the scenario that change the realised fertility of a schedule.
fertility_options <- c("bint", "hetfert", "alpha", "betaT")

#' Calibrate birth rates so that the given schedule comes out as given
#'
#' The engine blocks a woman's next birth for `bint` months after a birth
#' and raises the birth rates to make up for the blocked women. That
#' adjustment assumes every woman has the same hazard; with individual
#' fertility multipliers (`hetfert`, on by default) the blocking falls more
#' often on the women with high multipliers, so fewer births happen than
#' given: with the defaults the Swedish schedule of 2015 (total fertility
#' 1.85) comes out near 1.80, short by 3 percent in all and by 4 to 5
#' percent at the ages of peak fertility.
#'
#' `calibrate_fertility()` measures and corrects this with the engine
#' itself. A pilot run follows `size` newborn women, who never die, under
#' the birth rows of `rates` and the fertility options of `options` (`bint`,
#' `hetfert`, `alpha`, `betaT`) until the end of the schedule. For each age
#' interval of the rows it compares the realised rate (births per
#' woman-year) with the given one and scales the rows of that interval by
#' given / realised. The ratio is taken over a window of five intervals
#' (births summed over the window), which keeps the sampling noise of the
#' pilot out of the tails of the schedule, where births are few. The
#' scaled rows are measured again, `iterations` times in all. A final pilot
#' with another seed measures the result: the attribute `"calibration"`
#' holds, by age interval, the given rate, the realised rate before
#' calibration and after it, and the factor applied.
#'
#' The birth rows must give one schedule by age (the same ages and rates in
#' every group, marital status and parity), as [rates_from_asfr()] writes it
#' without parities. Rows of other events are returned unchanged.
#'
#' @section Rates by year:
#' When the birth rows have years (a column `year`, see
#' [rates_from_asfr()]), each year's schedule is calibrated, in one call:
#' each distinct schedule has its pilots of `size` women (years with the
#' same schedule share them), each with a seed of its own.
#' The correction of a year is taken over the years within `year_window` of
#' it (with the same ages), where it is the same up to the pilot's sampling
#' noise; so yearly schedules need fewer women per year: `size = 10000`
#' with the default window of 2 years pools 50,000 women-lifetimes. Set
#' `year_window = 0` for schedules that jump from year to year. Birth rows
#' without a year become rows of every year, each scaled on its own. The
#' attribute `"calibration"` then has a first column `year`.
#'
#' @param rates A rates table for [write_supfile()] with birth rows.
#' @param options The options the scenario will run with (as for
#'   [write_supfile()]); the defaults of the engine apply to those not
#'   given.
#' @param size Women in each pilot run. The realised total fertility of a
#'   pilot has a relative sampling error near `1 / sqrt(size * TFR)`.
#' @param iterations Number of correction steps.
#' @param seed Seed of the first pilot run (the following use `seed + 1`,
#'   and so on).
#' @param year_window For rates by year, the years on each side whose
#'   pilots share a year's correction (see the section Rates by year).
#' @return `rates` with the birth rows scaled, with the attribute
#'   `"calibration"` (a data frame with `age` (lower bound, years), `upper`,
#'   `given`, `before`, `after` (births per woman-year) and `factor`).
#' @seealso [rates_from_asfr()]
#' @export
#' @examples
#' s <- sweden[sweden$year == 2015, ]
#' births <- calibrate_fertility(rates_from_asfr(s), size = 5000,
#'                               iterations = 1)
#' cal <- attr(births, "calibration")
#' colSums(cal[, c("given", "before", "after")])  # total fertility
calibrate_fertility <- function(rates, options = list(), size = 50000,
                                iterations = 2, seed = 1, year_window = 2) {
  require_columns(rates, c("event", "age", "rate"), "rates")
  if (!is_count(size, 100)) {
    stop("size must be a number of women, 100 or more", call. = FALSE)
  }
  opts <- options[intersect(names(options), fertility_options)]
  years <- rate_years(rates)
  if (!is.null(years) &&
      any(!is.na(years[as.character(rates$event) == "birth"]))) {
    check_whole_number(year_window, "year_window (years)", min = 0)
    return(calibrate_by_year(rates, years, opts, as.integer(size),
                             iterations, seed, year_window))
  }
  schedule <- birth_schedule(rates)
  dir <- tempfile("calibrate-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  write_pilot_population(dir, as.integer(size))
  pilot <- function(factor, k) {
    pilot_births(dir, schedule, schedule$rate * factor, opts, seed + k,
                 as.integer(size))
  }
  given <- schedule$rate * 12
  expected <- given * pilot_exposure(schedule, size)
  factor <- rep(1, nrow(schedule))
  before <- NULL
  for (k in seq_len(iterations)) {
    births <- pilot(factor, k - 1)
    if (is.null(before)) before <- births
    factor <- factor * window_ratio(expected, births)
  }
  after <- pilot(factor, iterations)
  exposure <- pilot_exposure(schedule, size)
  out <- rates
  is_birth <- out$event == "birth"
  at <- match(round(as_numbers(out$age[is_birth], "the rates' column age") * 12),
              schedule$upper)
  out$rate[is_birth] <- out$rate[is_birth] * factor[at]
  attr(out, "calibration") <- data.frame(
    age = schedule$lower / 12, upper = schedule$upper / 12, given = given,
    before = before / exposure, after = after / exposure, factor = factor
  )
  out
}

# The one schedule of the birth rows: upper and lower ages in months and the
# monthly hazard of each interval.
birth_schedule <- function(rates) {
  require_columns(rates, c("event", "age", "rate"), "rates")
  b <- rates[rates$event == "birth", , drop = FALSE]
  if (nrow(b) == 0) {
    stop("rates have no birth rows to calibrate", call. = FALSE)
  }
  key <- paste(b$group, b$mstatus, b$parity)
  tables <- split(data.frame(
    upper = round(as_numbers(b$age, "the rates' column age") * 12),
    rate = as_numbers(b$rate, "the rates' column rate")
  ), key)
  tables <- lapply(tables, function(t) t[order(t$upper), ])
  same <- vapply(tables, function(t) {
    identical(t$upper, tables[[1]]$upper) &&
      isTRUE(all.equal(t$rate, tables[[1]]$rate))
  }, logical(1))
  if (!all(same)) {
    stop(paste("calibrate_fertility() needs one birth schedule by age that",
               "serves every group, marital status and parity"),
         call. = FALSE)
  }
  t <- tables[[1]]
  data.frame(lower = c(0, t$upper[-nrow(t)]), upper = t$upper, rate = t$rate)
}

# Pilot women: all born in the year before the pilot starts (month 1201).
write_pilot_population <- function(dir, size) {
  pop <- data.frame(
    id = seq_len(size), sex = 1L, group = 1L, next_event = 0L,
    birthdate = 1200L - (seq_len(size) - 1L) %% 12L,
    mother = 0L, father = 0L, elder_sib_mother = 0L, elder_sib_father = 0L,
    last_child = 0L, last_marriage = 0L, mstatus = 1L, deathdate = 0L,
    fmult = 0
  )
  write_opop(pop, file.path(dir, "pilot.opop"))
}

# Woman-years each interval of the schedule is lived by the pilot women:
# nobody dies and the pilot runs past the schedule's last birth rate.
pilot_exposure <- function(schedule, size) {
  size * (schedule$upper - schedule$lower) / 12
}

# Births to the pilot women in each interval of the schedule, under the
# monthly hazards `rate`. A birth at age l months comes from the interval
# whose hazard governs month l: the first one whose upper age exceeds l.
pilot_births <- function(dir, schedule, rate, options, seed, size) {
  last <- max(schedule$upper[schedule$rate > 0])
  rows <- data.frame(event = "birth", group = 1, sex = "F",
                     mstatus = "single", parity = 0, to = NA,
                     age = schedule$upper / 12, rate = rate)
  never <- data.frame(event = "death", group = 1, sex = c("F", "M"),
                      mstatus = "single", parity = NA, to = NA, age = 200,
                      rate = 0)
  sup <- file.path(dir, "pilot.sup")
  write_supfile(sup, rbind(rows, never), duration = last + 12,
                input_file = "pilot", options = options)
  run <- tamrel(sup, seed = seed, workdir = dir, progress = FALSE)
  on.exit(unlink(run$dir, recursive = TRUE), add = TRUE)
  p <- read_opop(paste0(run$output, ".opop"))
  kids <- p$mother >= 1 & p$mother <= size
  age <- p$birthdate[kids] - p$birthdate[match(p$mother[kids], p$id)]
  interval <- findInterval(age, schedule$upper) + 1
  tabulate(interval, nrow(schedule))
}

# Ratio of expected to realised births over a window of five intervals.
window_ratio <- function(expected, births, half = 2L) {
  n <- length(expected)
  vapply(seq_len(n), function(k) {
    w <- max(1, k - half):min(n, k + half)
    if (sum(births[w]) == 0 || sum(expected[w]) == 0) 1 else
      sum(expected[w]) / sum(births[w])
  }, numeric(1))
}
