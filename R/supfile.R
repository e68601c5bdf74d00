# Building supervisory files from rate tables held in data frames.

rate_events <- c("birth", "death", "marriage", "divorce", "transit",
                 "cohab_prob")

# The supervisory file's words for sex ("M", "F") and marital status.
sex_word <- function(x) {
  c("M", "F")[sex_code(x) + 1L]
}

mstatus_word <- function(x) {
  index <- mstatus_code(x) - mstatus_first_code + 1L
  bad <- !is.na(index) & !index %in% seq_along(mstatus_levels)
  if (any(bad)) {
    stop(sprintf("unknown marital status %s: use one of %s or codes 1 to 5",
                 paste(unique(x[bad]), collapse = ", "),
                 label_list(mstatus_levels)), call. = FALSE)
  }
  mstatus_levels[index]
}

# The lines of one rate section: header, then one "years months value" line
# per interval, the last one reaching 200 years.
rate_section_lines <- function(header, age, value, event) {
  o <- order(age)
  age <- age[o]
  value <- value[o]
  months <- round(age * 12)
  if (anyNA(months) || any(months <= 0) || anyDuplicated(months)) {
    stop(sprintf("section '%s': upper ages must be positive and distinct",
                 header), call. = FALSE)
  }
  if (any(months > 2400)) {
    stop(sprintf("section '%s': upper ages above 200 years", header),
         call. = FALSE)
  }
  if (anyNA(value) || any(value < 0)) {
    stop(sprintf("section '%s': rates must be non-negative numbers", header),
         call. = FALSE)
  }
  if (event != "birth" && any(value >= 1)) {
    stop(sprintf("section '%s': monthly probabilities must be below 1",
                 header), call. = FALSE)
  }
  # More than one birth per woman-year cannot happen with any minimum birth
  # interval of a year or so: such rows are annual or per 1000.
  if (event == "birth" && any(value > 1 / 12)) {
    stop(sprintf(paste("section '%s': birth rates must be monthly hazards",
                       "(births per woman-month, annual rates / 12), at most",
                       "1/12; %g is %g births per woman-year: are the rates",
                       "annual, or per 1000 women?"), header, max(value),
                 12 * max(value)), call. = FALSE)
  }
  if (months[length(months)] < 2400) {
    months <- c(months, 2400)
    value <- c(value, value[length(value)])
  }
  c(header, sprintf("%d %d %s", months %/% 12, months %% 12,
                    sprintf("%.8g", value)))
}

rate_sections <- function(rates) {
  if (is.null(rates) || nrow(rates) == 0) {
    return(character())
  }
  require_columns(rates, c("event", "group", "age", "rate"), "rates")
  event <- as.character(rates$event)
  bad <- setdiff(unique(event), rate_events)
  if (length(bad) > 0) {
    stop(sprintf("unknown event(s) %s; use one of %s",
                 paste(shQuote(bad), collapse = ", "),
                 paste(rate_events, collapse = ", ")), call. = FALSE)
  }
  col <- function(name) {
    if (is.null(rates[[name]])) rep(NA, nrow(rates)) else rates[[name]]
  }
  sex <- col("sex")
  if (is.factor(sex)) sex <- as.character(sex)
  sex[event == "birth" & is.na(sex)] <- "F"
  sex <- sex_word(sex)
  mstatus <- mstatus_word(col("mstatus"))
  parity <- as_numbers(col("parity"), "the rates' column parity")
  to <- as_numbers(col("to"), "the rates' column to")
  group <- as_numbers(rates$group, "the rates' column group")
  age <- as_numbers(rates$age, "the rates' column age")
  rate <- as_numbers(rates$rate, "the rates' column rate")
  need <- function(ok, what, which) {
    if (any(!ok[which])) {
      stop(sprintf("%s rates need %s", unique(event[which & !ok])[1], what),
           call. = FALSE)
    }
  }
  is_birth <- event == "birth"
  whole <- function(v) !is.na(v) & v == round(v)
  need(whole(parity) & parity >= 0 & parity <= 9, "a parity from 0 to 9",
       is_birth)
  need(!is.na(mstatus), "a marital status", event != "cohab_prob")
  need(!is.na(sex), "a sex", !is_birth)
  need(whole(to) & to >= 1 & to <= 59, "a destination group 'to' from 1 to 59",
       event == "transit")
  need(whole(group) & group >= 1 & group <= 59, "a group from 1 to 59",
       rep(TRUE, length(event)))
  group <- as.integer(group)
  header <- ifelse(
    is_birth, sprintf("birth %d F %s %d", group, mstatus, as.integer(parity)),
    ifelse(
      event == "transit",
      sprintf("transit %d %s %s %d", group, sex, mstatus, as.integer(to)),
      ifelse(event == "cohab_prob", sprintf("cohab_prob %d %s", group, sex),
             sprintf("%s %d %s %s", event, group, sex, mstatus))
    )
  )
  keys <- unique(header)
  unlist(lapply(keys, function(h) {
    rows <- which(header == h)
    rate_section_lines(h, age[rows], rate[rows], event[rows[1]])
  }), use.names = FALSE)
}

# A data frame (or NULL) given once is used for every segment; a list of
# them must have one element per segment.
per_segment <- function(x, n, what) {
  if (is.null(x) || is.data.frame(x)) {
    return(rep(list(x), n))
  }
  if (is.list(x) && length(x) == n) {
    return(x)
  }
  stop(sprintf("%s must be given once or once per segment (%d)", what, n),
       call. = FALSE)
}

#' Build a supervisory file from rate tables
#'
#' Writes a supervisory file that runs one or more segments, each with its
#' duration, options and rate tables, from rates held in data frames. Every
#' segment's portion of the file gives again all its rates and per-segment
#' options, since the engine forgets them at the end of each segment.
#'
#' @section Rate tables:
#' `rates` is a data frame with one row per age interval of a table and the
#' columns:
#' \describe{
#'   \item{`event`}{`"birth"`, `"death"`, `"marriage"`, `"divorce"`,
#'     `"transit"` or `"cohab_prob"`.}
#'   \item{`group`}{the group (1 to 59); for transits the group left.}
#'   \item{`sex`}{`"M"` or `"F"` (also `"male"`, `"female"`, 0, 1); births
#'     are always to women and may leave it `NA`.}
#'   \item{`mstatus`}{`"single"`, `"divorced"`, `"widowed"`, `"married"` or
#'     `"cohabiting"` (or codes 1 to 5); not used by `"cohab_prob"`.}
#'   \item{`parity`}{for births, the number of children already born (0 to 9;
#'     the table of parity 9 serves higher parities too).}
#'   \item{`to`}{for transits, the destination group.}
#'   \item{`age`}{the UPPER age, in years, of the interval the row covers; the
#'     interval starts at the upper age of the row before (or at 0).
#'     Fractions of years are written as whole months (`age = 0.5` is
#'     "0 6"). A table that stops before 200 years is extended to 200 years
#'     with its last value.}
#'   \item{`year`}{optional: the calendar year the row holds for, or the
#'     first year of its period; `NA` for every year (see the section Rates
#'     by year).}
#'   \item{`rate`}{birth rows: a monthly hazard (births per woman-month);
#'     all other rows: a monthly probability, below 1. For `"cohab_prob"`
#'     the probability that a union formed at that age is a cohabitation
#'     rather than a marriage.}
#' }
#' For divorces the clock is the duration of the union, not the age: `age`
#' then gives the upper duration of the interval. Monthly probabilities can be
#' obtained from annual ones with `1 - (1 - q)^(1 / 12)`.
#'
#' Birth rows without any of parity 0 give a warning: women without children
#' would then never have a first birth.
#'
#' Missing tables are filled by the engine. In group 1, a marital status
#' without a death, marriage or divorce table takes the one of the status
#' coded just below it (single 1, divorced 2, widowed 3, married 4,
#' cohabiting 5), and a parity without a birth table takes the one of the
#' parity below. In the groups above 1, every missing table, of any status
#' or parity, takes the same table (same event, sex, status and parity) of
#' the group below: a group 2 given a birth schedule for parity 0 only
#' gives its women of parity 1 and more the rates of group 1. Give such
#' groups every parity they need (a column `parity` in [rates_from_asfr()]).
#' Transit tables are never filled: persons of a group, sex and marital
#' status without transit rates never move.
#'
#' @section Rates by year:
#' When `rates` is a data frame with years in a column `year` (as
#' [rates_from_lifetable()], [rates_from_asfr()] and [rates_from_annual()]
#' return them when their input has them), each distinct year starts a segment
#' that runs its rows (and the rows whose `year` is `NA`, which hold in every
#' year) until the next year of the rates begins: yearly rates give yearly
#' segments, five-year periods five-year segments. The last one lasts
#' `duration` (or `duration_years`), which then takes a single value.
#' `firstyear` is set to the first year of the rates (less the burn-in), so
#' that calendar years in every reader ([run_calendar()],
#' [simulated_rates()], the census) are the years of the rates: the run's
#' first month (the month after the start population's latest event) is
#' January of `firstyear`, and each segment starts in January of its year.
#' A `firstyear` in `options` must agree or be left out.
#'
#' The engine forgets every rate at the end of a segment, so every segment
#' repeats all of its rate sections, not only those that changed. Options
#' and targets given once hold for every segment; given as a list, they
#' need one element per year or period of the rates.
#'
#' @section Burn-in:
#' A start population from [make_initial_population()] has no mothers,
#' grandparents or siblings. `burn_in = B` first runs the first segment's
#' rates for `B` years, starting the calendar at the first year less `B`,
#' so that the persons of the first year were born in the simulation and
#' have their kin in it. The burn-in segment takes the first segment's
#' options but neither `take_census` nor `write_output`, and no targets.
#'
#' How long: a person aged `a` in the first year was born in the run when
#' `a < B`, and then has a mother in it. An ancestor `n` generations up is
#' in the run when the ancestor below (`n - 1` generations up) was born in
#' it: for certain when `a + 50 (n - 1) < B` (50 years: the oldest age of
#' childbearing), for about half when `a + 30 (n - 1)` is near `B` (30
#' years: about a generation). An ancestor from the start population has no kin of his or
#' her own, so kin reached through that ancestor (the siblings of a
#' grandparent, the cousins of a parent) need one generation more, and
#' kin through the generation above (aunts, uncles, cousins) need the
#' grandparents to have had all their children in the run. With `B = 100`
#' and Swedish rates of 1900, the persons of 1900 have their maternal
#' grandmother in the run at ages 0 to 59 (over 99 percent), at ages 60 to
#' 79 about half of them, and above 80 almost none: 100 years serve the kin
#' of children and adults up to grandparents, aunts and cousins; 150 or more
#' serve every age.
#'
#' The population grows or shrinks during the burn-in at the rates' growth
#' rate: [burn_in_start_size()] gives the start size that reaches a wanted
#' size in the first year.
#'
#' @section Targets:
#' `birth_targets` (columns `group`, `n`) asks that a group produce `n`
#' births during each segment: its birth rates are scaled by the ratio of the
#' target to the number expected from the population at the segment's start.
#' `transit_targets` (columns `from`, `to`, `n`) are read, and the engine
#' computes and logs the corresponding factor, but that factor does NOT scale
#' the transit rates: the moves follow the transit rates as given. Scale the
#' transit rates themselves to obtain a given number of moves.
#'
#' @param file Path of the supervisory file to write.
#' @param rates A data frame of rates (see the section Rate tables), or a
#'   list of such data frames, one per segment.
#' @param duration Months each segment runs; one value per segment. Its
#'   length sets the number of segments.
#' @param duration_years The same in years (whole numbers of months), as an
#'   alternative to `duration`: `duration_years = 50` is `duration = 600`.
#' @param input_file Base name of the initial population files (without
#'   `.opop`), relative to the directory the run happens in.
#' @param options A named list of directives written once, at the start of
#'   the file, which keep their value for all segments, for example
#'   `list(marriage_queues = 2, bint = 9, firstyear = 2000,
#'   child_inherits_group = "from_mother")`. Names and values are checked
#'   against [directives()]; an unknown name or a value out of range stops
#'   with an error naming it.
#' @param segment_options A named list of directives repeated in every
#'   segment (such as `take_census = 1` and `write_output = 1`), or a list of
#'   such lists, one per segment. Directives reset before every segment
#'   (see [directives()]) belong here when there are several segments.
#' @param birth_targets,transit_targets Optional data frames of targets (see
#'   the section Targets), given once or as a list with one per segment.
#' @param title Text of the first line, which the engine never reads: one
#'   line, without a line break.
#' @param burn_in Years (whole) run under the first segment's rates before
#'   the first segment, so that the population of the first year has the
#'   kin those rates make (see the section Burn-in). 0 for none.
#' @param population Optionally, the initial persons the file is for (a
#'   persons table as [read_opop()] or [make_initial_population()] return
#'   it, or the path of a persons file). Given, `write_supfile()` warns,
#'   naming them, about the groups, sexes and marital statuses of its living
#'   persons that no death table of a segment reaches, even after the
#'   engine's filling of missing tables (see the section Rate tables): the
#'   engine leaves them a hazard of 1e-14 a month, so they never die.
#' @return `file`, invisibly.
#' @seealso [directives()] for every option; [rates_from_lifetable()],
#'   [rates_from_asfr()] and [rates_from_annual()] to build `rates` from life
#'   tables and annual rates by lower age; [tamrel()], [bralvin_example()]
#' @export
#' @examples
#' ages <- c(1, 5, seq(10, 100, 10), 200)
#' q <- function(a, level) pmin(1 - exp(-level * exp(0.085 * a) / 12), 0.5)
#' rates <- rbind(
#'   data.frame(event = "death", group = 1, sex = "M", mstatus = "single",
#'              parity = NA, age = ages, rate = q(ages, 2e-4)),
#'   data.frame(event = "death", group = 1, sex = "F", mstatus = "single",
#'              parity = NA, age = ages, rate = q(ages, 1e-4)),
#'   data.frame(event = "birth", group = 1, sex = "F", mstatus = "married",
#'              parity = 0, age = c(18, 35, 45, 200),
#'              rate = c(0, 0.012, 0.004, 0))
#' )
#' f <- tempfile(fileext = ".sup")
#' write_supfile(f, rates, duration = c(120, 120), input_file = "start",
#'               options = list(firstyear = 2000),
#'               segment_options = list(take_census = 1))
#' cat(readLines(f), sep = "\n")
write_supfile <- function(file, rates, duration = NULL, input_file = NULL,
                          options = list(), segment_options = list(),
                          birth_targets = NULL, transit_targets = NULL,
                          title = "supervisory file written by bralvin",
                          duration_years = NULL, burn_in = 0,
                          population = NULL) {
  if (is.null(duration) == is.null(duration_years)) {
    stop("give the segments' length as either duration (months) or ",
         "duration_years", call. = FALSE)
  }
  if (is.null(duration)) {
    duration <- duration_years * 12
    what <- "duration_years must hold a number of years per segment that is a whole number of months"
  } else {
    what <- "duration must hold one whole number of months per segment"
  }
  n <- length(duration)
  if (n < 1 || !is.numeric(duration) || anyNA(duration) ||
      any(duration < 0) || any(abs(duration - round(duration)) > 1e-9)) {
    stop(what, call. = FALSE)
  }
  plan <- plan_segments(rates, round(duration), burn_in, options)
  rates <- plan$rates
  duration <- plan$duration
  options <- plan$options
  n <- length(duration)
  n_named <- n - plan$burn_in[1]
  seg_options <- if (length(segment_options) > 0 &&
                     is.null(names(segment_options))) {
    if (length(segment_options) != n_named) {
      stop(sprintf("segment_options must be given once or once per segment (%d)",
                   n_named), call. = FALSE)
    }
    segment_options
  } else {
    rep(list(segment_options), n_named)
  }
  seg_options <- with_burn_in(seg_options, plan$burn_in, "segment_options")
  # The engine opens its output files before the first segment.
  late_output <- vapply(seg_options[-1], function(o) "output_file" %in% names(o), logical(1))
  if (any(late_output)) {
    stop("output_file names the outputs of the whole run: give it in `options`, ",
         "not in `segment_options` of a later segment", call. = FALSE)
  }
  btargets <- with_burn_in(per_segment(birth_targets, n_named, "birth_targets"),
                          plan$burn_in, "targets")
  ttargets <- with_burn_in(per_segment(transit_targets, n_named,
                                       "transit_targets"),
                          plan$burn_in, "targets")
  if (!is.character(title) || length(title) != 1 || is.na(title) ||
      grepl("[\r\n]", title)) {
    stop("title must be one line of text (no line break)", call. = FALSE)
  }
  header <- c(
    paste("*", title),
    sprintf("segments %d", n),
    if (!is.null(input_file)) {
      paste("input_file", supfile_value(input_file, "input_file"))
    },
    directive_lines(options, per_segment = FALSE, segments = n)
  )
  portions <- lapply(seq_len(n), function(k) {
    targets <- c(
      target_lines(btargets[[k]], "birthtarget", "birth_targets",
                   c(group = 59, n = Inf)),
      target_lines(ttargets[[k]], "transittarget", "transit_targets",
                   c(from = 59, to = 59, n = Inf))
    )
    c(
      if (nzchar(plan$label[k])) sprintf("* segment %d: %s", k, plan$label[k])
      else sprintf("* segment %d", k),
      sprintf("duration %d", as.integer(duration[k])),
      directive_lines(seg_options[[k]], where = "segment_options"),
      targets,
      rate_sections(rates[[k]])
    )
  })
  warn_no_first_births(rates)
  if (!is.null(population)) {
    warn_unreached_deaths(lapply(rates, rates_death_slots),
                          living_cells(population))
  }
  body <- unlist(lapply(seq_len(n), function(k) {
    if (k < n) c(portions[[k]], "run") else portions[[k]]
  }))
  lines <- check_line_lengths(c(header, body))
  write_lines_exact(paste0(lines, "\n"), file)
}

# Birth rows without parity 0 leave every woman without a first birth (the
# engine fills a parity only from the parity below it): most often the
# parities were counted as birth orders, from 1.
warn_no_first_births <- function(rates) {
  no_first <- vapply(rates, function(r) {
    if (is.null(r) || nrow(r) == 0 || is.null(r$parity)) {
      return(FALSE)
    }
    birth <- as.character(r$event) == "birth"
    any(birth) && !any(as_numbers(r$parity[birth], "the rates' column parity") %in% 0)
  }, logical(1))
  if (any(no_first)) {
    k <- which(no_first)
    where <- if (length(rates) == 1) "" else
      sprintf("segment%s %s: ", if (length(k) > 1) "s" else "",
              paste(k, collapse = ", "))
    warning(sprintf(paste0(
      "%sthe birth rates have no parity 0, so women without children never ",
      "have a first birth and nobody is born: parity counts the children ",
      "already born, from 0 (were birth orders given, 1 for first births?)"),
      where), call. = FALSE)
  }
}

# The lines of one segment's targets: `columns` names the columns in the
# order of the line and the largest value of each (groups from 1, counts
# from 0).
target_lines <- function(targets, directive, what, columns) {
  if (is.null(targets)) {
    return(character())
  }
  require_columns(targets, names(columns), what)
  if (nrow(targets) == 0) {
    return(character())
  }
  values <- lapply(names(columns), function(name) {
    low <- if (name == "n") 0 else 1
    as_whole_numbers(targets[[name]], sprintf("%s column %s", what, name),
                     min = low, max = min(columns[[name]], .Machine$integer.max))
  })
  do.call(paste, c(list(directive), values))
}

write_lines_exact <- function(text, file) {
  con <- file(file, open = "wb")
  on.exit(close(con))
  writeChar(paste(text, collapse = ""), con, eos = NULL, useBytes = TRUE)
  invisible(file)
}
