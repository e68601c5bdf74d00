# Rates and counts computed from the simulated persons.

# Persons, unions and the simulated period from a run, a results list, an
# output directory or a persons data frame.
as_simulation <- function(x, start_month = NULL, end_month = NULL,
                          firstyear = NULL) {
  if (inherits(x, "tamrel_run") || (is.character(x) && length(x) == 1)) {
    x <- read_results(x)
  }
  if (inherits(x, "tamrel_results")) {
    check_run_period(x, start_month, end_month)
    sim <- list(opop = x$opop, omar = x$omar, otx = x$otx,
                start = start_month %||% x$start_month,
                end = end_month %||% x$end_month,
                firstyear = firstyear %||% x$firstyear)
  } else if (is.data.frame(x)) {
    require_columns(x, c("id", "sex", "birthdate", "deathdate"),
                    "the persons table")
    if (is.null(start_month)) {
      stop("start_month is needed when x is a persons table", call. = FALSE)
    }
    sim <- list(opop = x, omar = NULL, otx = NULL, start = start_month,
                end = end_month %||% max(x$birthdate, x$deathdate),
                firstyear = firstyear %||% 0L)
  } else {
    stop("x must be a tamrel_run, the results of read_results(), an output ",
         "directory or a persons table", call. = FALSE)
  }
  if (is.null(sim$start) || is.null(sim$end) || is.na(sim$start) ||
      is.na(sim$end)) {
    stop("the simulated period is unknown: give start_month and end_month",
         call. = FALSE)
  }
  check_whole_number(sim$start, "start_month")
  check_whole_number(sim$end, "end_month")
  check_whole_number(sim$firstyear, "firstyear")
  if (sim$end < sim$start) {
    stop(sprintf("end_month (%d) must not come before start_month (%d)",
                 as.integer(sim$end), as.integer(sim$start)), call. = FALSE)
  }
  sim$opop$sex <- sex_code(sim$opop$sex)
  sim$start <- as.integer(sim$start)
  sim$end <- as.integer(sim$end)
  sim
}

age_band <- function(age_years, width, max_age) {
  pmin((age_years %/% width) * width, max_age)
}

#' Age-specific death and birth rates of a simulation
#'
#' Computes, from the simulated persons, the death rates by calendar year,
#' sex and age, and the birth rates of women by calendar year and age: the
#' events of each cell divided by the person-years lived in it. Persons are
#' counted month by month from the first simulated month (or their birth)
#' to their death or the end of the simulation; ages are completed years at
#' the month of the event or of exposure.
#'
#' Calendar years count from the first simulated month, which is January of
#' `firstyear` (the supervisory file's `firstyear`, 0 when it sets none).
#' The computation handles a million persons in seconds.
#'
#' @param x A `tamrel_run`, the results of [read_results()], an output
#'   directory, or a persons data frame as returned by [read_opop()]; or
#'   replicates ([tamrel_replicates()], or [read_results()] of them).
#' @param start_month,end_month First and last month of the period covered.
#'   Taken from the run when `x` is one, and then refused when the run did
#'   not simulate them; `start_month` is required for a persons table (the
#'   month after the last event of the initial files).
#' @param firstyear Calendar year of `start_month`.
#' @param age_width Width of the age groups, in years.
#' @param max_age Lower bound of the last, open age group.
#' @return A data frame with one row per year, sex and age group: `year`,
#'   `sex` (a factor: `male`, `female`), `age` (lower bound, years), `exposure`
#'   (person-years), `deaths`, `death_rate` (deaths per person-year),
#'   `births` and `birth_rate` (births per woman-year; `NA` for men).
#'   For replicates, the rows of every run, stacked, with a first column
#'   `seed`; [summarise_replicates()] gives their means and intervals.
#' @seealso [population_trends()], [read_results()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "rates-example")
#' sup <- bralvin_example(d)
#' writeLines(sub("^duration .*", "duration 36", readLines(sup)),
#'            file.path(d, "short.sup"))
#' run <- tamrel("short.sup", seed = 5, workdir = d)
#' r <- simulated_rates(run, age_width = 5)
#' head(r)
#' # total fertility of each year
#' with(subset(r, sex == "female"), tapply(birth_rate * 5, year, sum))
simulated_rates <- function(x, start_month = NULL, end_month = NULL,
                            firstyear = NULL, age_width = 1, max_age = 100) {
  if (is_replicates(x)) {
    return(over_replicates(x, simulated_rates, keys = c("year", "sex", "age"),
                           start_month = start_month, end_month = end_month,
                           firstyear = firstyear, age_width = age_width,
                           max_age = max_age))
  }
  check_age_bands(age_width, max_age)
  rates_of_simulation(as_simulation(x, start_month, end_month, firstyear),
                      age_width, max_age)
}

check_age_bands <- function(age_width, max_age) {
  check_whole_number(age_width, "age_width (years)", min = 1)
  check_whole_number(max_age, "max_age (years)", min = 0)
  if (max_age %% age_width != 0) {
    stop(sprintf("max_age (%s) must be a multiple of age_width (%s)",
                 format(max_age), format(age_width)), call. = FALSE)
  }
}

# The rates of one simulation (see as_simulation()).
rates_of_simulation <- function(sim, age_width, max_age) {
  p <- sim$opop[intersect(c("id", "sex", "birthdate", "deathdate", "mother"),
                          names(sim$opop))]
  start <- sim$start
  end <- sim$end
  n_months <- end - start + 1
  n_years <- (n_months - 1) %/% 12 + 1
  ages <- seq(0, max_age, by = age_width)
  empty_counts <- function() matrix(0, n_years, length(ages))
  tab <- function(year_index, age_years, w = NULL) {
    band <- pmin(age_years %/% age_width, length(ages) - 1L)
    key <- band * n_years + year_index + 1L
    out <- empty_counts()
    if (length(key) > 0) {
      if (is.null(w)) {
        out[] <- tabulate(key, nbins = length(out))
      } else {
        s <- rowsum(w, key)
        out[as.integer(rownames(s))] <- s[, 1]
      }
    }
    out
  }
  exposure <- list()
  deaths <- list()
  for (sx in 0:1) {
    q <- p[p$sex == sx, ]
    entry <- pmax(q$birthdate, start)
    exit <- ifelse(q$deathdate > 0, pmin(q$deathdate, end + 1), end + 1)
    keep <- exit > entry
    expo <- empty_counts()
    if (any(keep)) {
      birth <- q$birthdate[keep]
      cmin <- min(birth)
      n_coh <- max(birth) - cmin + 1
      rows <- n_months + 1
      ci <- birth - cmin
      d <- tabulate((entry[keep] - start) + ci * rows + 1, rows * n_coh) -
        tabulate((exit[keep] - start) + ci * rows + 1, rows * n_coh)
      dim(d) <- c(rows, n_coh)
      # Every person enters and leaves within its cohort's column, so each
      # column sums to zero and one running sum restarts at every column.
      alive <- matrix(cumsum(as.vector(d)), rows)[seq_len(n_months), ,
                                                  drop = FALSE]
      cells <- which(alive > 0)
      m <- (cells - 1) %% n_months
      coh <- (cells - 1) %/% n_months + cmin
      age_years <- (start + m - coh) %/% 12
      expo <- tab(m %/% 12, age_years, as.double(alive[cells])) / 12
    }
    exposure[[sx + 1]] <- expo
    died <- q$deathdate >= start & q$deathdate <= end & q$deathdate > 0
    deaths[[sx + 1]] <- tab((q$deathdate[died] - start) %/% 12,
                            (q$deathdate[died] - q$birthdate[died]) %/% 12)
  }
  born <- p$birthdate >= start & p$birthdate <= end & p$mother > 0
  mother_birth <- p$birthdate[match(p$mother[born], p$id)]
  known <- !is.na(mother_birth)
  births <- tab((p$birthdate[born][known] - start) %/% 12,
                (p$birthdate[born][known] - mother_birth[known]) %/% 12)
  grid <- expand.grid(year = seq_len(n_years) - 1L, age = ages)
  make <- function(sx, name) {
    e <- as.vector(exposure[[sx + 1]])
    dth <- as.vector(deaths[[sx + 1]])
    b <- if (sx == 1) as.vector(births) else NA_real_
    data.frame(
      year = sim$firstyear + grid$year, sex = sex_factor(name),
      age = grid$age,
      exposure = e, deaths = dth,
      death_rate = ifelse(e > 0, dth / e, NA_real_),
      births = b, birth_rate = ifelse(e > 0, b / e, NA_real_),
      stringsAsFactors = FALSE
    )
  }
  out <- rbind(make(0, "male"), make(1, "female"))
  out <- out[order(out$year, out$sex, out$age), ]
  rownames(out) <- NULL
  out
}

#' Population size and events by year of a simulation
#'
#' Counts, for each simulated calendar year, the living population at its
#' start and the births, deaths, new unions (marriages and cohabitations),
#' divorces and dissolutions, and moves between groups during it.
#'
#' @inheritParams simulated_rates
#' @return A data frame with one row per year: `year`, `population` (living
#'   persons at the start of the year), `births`, `deaths`, `unions`,
#'   `divorces` (marriages ended by divorce and cohabitations dissolved) and
#'   `moves`. Union and move counts are `NA` when `x` is a persons table.
#'   For replicates, the rows of every run, stacked, with a first column
#'   `seed`; [summarise_replicates()] gives their means and intervals.
#' @seealso [plot_population()], [simulated_rates()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "trends-example")
#' sup <- bralvin_example(d)
#' writeLines(sub("^duration .*", "duration 36", readLines(sup)),
#'            file.path(d, "short.sup"))
#' run <- tamrel("short.sup", seed = 5, workdir = d)
#' population_trends(run)
population_trends <- function(x, start_month = NULL, end_month = NULL,
                              firstyear = NULL) {
  if (is_replicates(x)) {
    return(over_replicates(x, population_trends, keys = "year",
                           start_month = start_month, end_month = end_month,
                           firstyear = firstyear))
  }
  trends_of_simulation(as_simulation(x, start_month, end_month, firstyear))
}

# The yearly counts of one simulation (see as_simulation()).
trends_of_simulation <- function(sim) {
  p <- sim$opop
  start <- sim$start
  end <- sim$end
  n_years <- (end - start) %/% 12 + 1
  year_start <- start + 12 * (seq_len(n_years) - 1)
  per_year <- function(months) {
    months <- months[months >= start & months <= end]
    tabulate((months - start) %/% 12 + 1, nbins = n_years)
  }
  born_before <- findInterval(year_start - 1, sort(p$birthdate))
  dead <- sort(p$deathdate[p$deathdate > 0])
  died_before <- findInterval(year_start - 1, dead)
  out <- data.frame(
    year = sim$firstyear + seq_len(n_years) - 1L,
    population = born_before - died_before,
    births = per_year(p$birthdate),
    deaths = per_year(p$deathdate[p$deathdate > 0]),
    unions = NA_integer_, divorces = NA_integer_, moves = NA_integer_
  )
  if (!is.null(sim$omar)) {
    out$unions <- per_year(sim$omar$start_date)
    ended <- sim$omar$reason_end %in% c(2L, 4L)
    out$divorces <- per_year(sim$omar$end_date[ended])
    out$moves <- if (is.null(sim$otx)) 0L else per_year(sim$otx$month)
  }
  out
}
