#' Numbers of kin, their ages and the kin lost, by age and sex of the
#' focal person
#'
#' Counts, for every living focal person at one or several months or
#' years, the kin of each type, and summarises the counts by the focal
#' person's age in completed years and sex: the mean number of kin, its
#' variance and the distribution (the shares with no kin of the type, with
#' one, two, and three or more), the mean and standard deviation of the
#' ages of the living kin, and the kin lost. These are the kin numbers of
#' matrix kinship models (DemoKin's `kin()`), here with their whole
#' distribution; the codes of the types and the names of the columns on
#' ages and losses are DemoKin's, and `layout = "demokin"` gives DemoKin's
#' columns, so that results bind with DemoKin's output.
#'
#' Kin are found through the mother and father of each person in the
#' persons table and, for `"sp"` and `"pa"`, the unions table
#' ([kin_types] lists the codes with their labels):
#' \describe{
#'   \item{`m`, `f`}{mother, father.}
#'   \item{`gm`, `ggm`}{grandparents (parents of the parents) and
#'     great-grandparents.}
#'   \item{`d`, `gd`, `ggd`}{children, grandchildren, great-grandchildren.}
#'   \item{`os`, `ys`, `s`}{older and younger siblings (born in an earlier
#'     month than the focal person; in the same month or later) and all
#'     siblings: persons with at least one parent in common.}
#'   \item{`fs`, `hs`}{full siblings (the same mother and the same father
#'     record, a parent absent from both counting as the same) and
#'     half-siblings (the others).}
#'   \item{`oa`, `ya`, `a`}{aunts and uncles (siblings of a parent) born
#'     before that parent, in the same month or after, and all of them.}
#'   \item{`coa`, `cya`, `c`}{cousins (children of aunts and uncles) through
#'     older aunts and uncles, through younger ones, and all of them.}
#'   \item{`nos`, `nys`, `n`}{nieces and nephews (children of siblings)
#'     through older siblings, through younger ones, and all of them.}
#'   \item{`sp`}{the spouse or cohabiting partner: the other partner of a
#'     union that started by `month` and had not ended by it. With
#'     `alive = FALSE` also partners whose death ended a union with the
#'     focal person.}
#'   \item{`pa`}{the partners of all unions started by `month`, in force or
#'     ended.}
#' }
#' As in DemoKin's two-sex model, a code counts kin of both sexes
#' (`"gm"` all grandparents, `"d"` sons and daughters), except that `"m"` and
#' `"f"` are the mother and the father; `kin_sex = "female"` keeps female kin
#' only. Each kin person counts once per type, however many ways lead to
#' them. In a population whose births have no recorded father,
#' `kin_sex = "female"` gives the numbers of DemoKin's one-sex model (kin
#' through the female line).
#'
#' A person is living at month `m` when born by `m` (birth date at most `m`)
#' and not dead by it (death date 0 or after `m`): the state at the end of
#' month `m`, as [kin()] and the persons table see it. The age of a focal
#' person is `m` minus the birth date, in completed years, and so are the
#' ages of kin behind `mean_age` and `sd_age`. The kin census of year `Y`
#' is taken at the start of its January, which is the end of the month
#' before: `year = Y` gives that month. Only recorded links are followed:
#' persons of an initial population usually have no recorded parents, so
#' kin numbers are complete only for focal persons born some generations
#' into a run.
#'
#' **Losses.** The focal persons of a month are those living at its end.
#' `count_dead` is the mean number of their kin of the type who die in the
#' 12 months that follow (the year in which the focal persons have that age,
#' for `year = Y` the calendar year `Y`), whether or not the focal person
#' survives them. `count_cum_dead` is the mean number of kin of the type
#' they have lost from their birth month to the end of those 12 months: the
#' real experience of the persons counted, each cohort under the rates it
#' lived through. DemoKin's `count_cum_dead` is instead the sum of one
#' year's `count_dead` over the focal ages from 0: a synthetic cohort living
#' that year's rates at every age. The two agree only when the rates and
#' the population do not change. `mean_age_lost` is the mean age of the
#' focal persons (in completed years) at the losses behind
#' `count_cum_dead`. Kin who died before the focal person's birth month are
#' not lost by them. These three columns are `NA` when the data do not
#' reach the end of the 12 months (at the end of a run, for instance).
#'
#' **Fertility multipliers.** With `hetfert 1` (the engine's default) each
#' woman's birth rates are multiplied by her own fertility multiplier
#' (`fmult`: mean 1, from 0 to 2.41, with a mean square of 1.42). Her
#' children share her multiplier through her, so a person's mother is, on
#' average, a more fertile woman than the average woman: the number of
#' siblings is raised by about the mean square over the mean, 1.42, less
#' where the minimum birth interval (`bint`) blocks the most fertile women.
#' The lateral kin reached through siblings (nieces and nephews), through
#' the parents' siblings (aunts and uncles) and their children (cousins) are
#' raised by about as much; ancestors and the focal person's own descendants
#' are not. Homogeneous models such as DemoKin's give every woman the same
#' rates, so they count fewer lateral kin for the same rates (DemoKin's
#' older sisters at age 30 under the Swedish 2015 rates are about 0.43
#' where a run with `hetfert 1` has about 0.6). For a comparison with such a
#' model, run without multipliers: `hetfert 0` in the supervisory file
#' (`write_supfile(..., options = list(hetfert = 0))`).
#'
#' Speed: on 1,003,636 living persons with 1,000,038 dead forebears, seven
#' generations linked by mother and father (`bench/kin_summary.R`), all 22
#' types of blood kin and spouses at one month took 20 CPU seconds and
#' mother, children, grandparents and siblings 1.7 CPU seconds, on a machine
#' with 2 cores shared with other work (load average 0.8 to 1.0). Several
#' months in one call cost far less than as many calls: the kin are found
#' once, and each kin is placed at once in all the months it counts for. On
#' the bundled example, all types at ten years in a row took 1.4 to 1.8
#' times the CPU time of one year, and at ten years spread over the century
#' (twice the focal persons of one year) 1.8 to 2.4 times in fresh R
#' processes, a range set more by the R process (its speed, and when its
#' garbage collector ran) than by the call (medians of 30 calls of each, `bench/kin_summary.R`); reading
#' the run's files is about half of one year's time.
#'
#' @param x A run ([tamrel()]), its results ([read_results()]), replicates
#'   ([tamrel_replicates()] or their results), or the persons table
#'   ([read_opop()]).
#' @param month The reference months (simulation months). `NULL` is the end
#'   of the run, or for tables the latest birth or death month. A run
#'   refuses months it did not simulate.
#' @param types Codes of the kin types to count (see Details); by default
#'   all of them, less `"sp"` and `"pa"` when there is no unions table.
#' @param alive `TRUE` counts living kin; `FALSE` counts all kin born by
#'   `month`, living or dead (DemoKin's living plus dead kin).
#' @param omar The unions table ([read_omar()]) when `x` is the persons
#'   table; needed for `"sp"` and `"pa"` only.
#' @param year Calendar years instead of `month`: the start of their January
#'   (runs and their results only, which know their calendar).
#' @param focal_sex,focal_age,group Keep only the focal persons of these
#'   sexes (codes or labels), ages (in completed years) and groups (of the
#'   persons table: the group at the end of the data). `NULL` keeps all.
#' @param kin_sex `"all"`, `"female"` or `"male"`: the kin counted.
#' @param layout `"bralvin"` (the default) or `"demokin"`: see Value.
#' @param ... Passed on between the methods.
#' @return With `layout = "bralvin"`, a data frame with one row per month,
#'   kin type, focal age and focal sex with focal persons: `month` (the
#'   reference month), `year` (for runs: the calendar year whose start it
#'   is, or in which it falls), `kin` (the code), `focal_age` (completed
#'   years), `focal_sex` (a factor: `male`, `female`), `n_focal` (the number
#'   of focal persons), `mean` and `var` (the mean and the variance, divided
#'   by `n_focal`, of their numbers of kin), `share_0`, `share_1`, `share_2`
#'   and `share_3plus` (the shares of focal persons with 0, 1, 2 and 3 or
#'   more kin of the type), `mean_age` and `sd_age` (of the living kin,
#'   `NA` without any), `count_dead`, `count_cum_dead` and `mean_age_lost`
#'   (see Losses). With `layout = "demokin"`, DemoKin's columns, the focal
#'   persons of both sexes pooled (choose them with `focal_sex`):
#'   `age_focal`, `kin`, `year`, `cohort` (the calendar year of birth of the
#'   focal persons: `year - age_focal - 1` for the start of January of
#'   `year`, where DemoKin writes `year - age_focal`), `count_living` (the
#'   mean), `mean_age`, `sd_age`, `count_dead`, `count_cum_dead`,
#'   `mean_age_lost`. For replicates, the rows of each run with a first
#'   column `seed`; [summarise_replicates()] averages them.
#' @seealso [kin()] for the kin of chosen persons, [plot_kin()] to draw
#'   them, [kin_types] for the codes.
#' @export
#' @examples
#' # three generations: grandparents 1 and 2, their children 3 and 4,
#' # 4's wife 5 and their children 6 and 7
#' opop <- data.frame(
#'   id = 1:7, sex = c(0, 1, 1, 0, 1, 0, 1), group = 1,
#'   birthdate = c(100, 110, 400, 420, 430, 700, 720),
#'   mother = c(0, 0, 2, 2, 0, 5, 5), father = c(0, 0, 1, 1, 0, 4, 4),
#'   deathdate = c(900, 0, 0, 0, 0, 0, 0)
#' )
#' omar <- data.frame(wife = 5, husband = 4, start_date = 680, end_date = 0,
#'                    reason_end = 16)
#' kin_summary(opop, month = 1000, omar = omar, types = c("m", "gm", "a"))
#' # grandparents at two months: 1 dies in month 900, a loss for 6 and 7
#' kin_summary(opop, month = c(850, 880), types = "gm", focal_age = 12:15)
#' # the same persons with their dead kin
#' kin_summary(opop, month = 1000, types = "gm", alive = FALSE)
kin_summary <- function(x, month = NULL, types = names(kin_types),
                        alive = TRUE, ...) {
  UseMethod("kin_summary")
}

#' @rdname kin_summary
#' @export
kin_summary.default <- function(x, month = NULL, types = names(kin_types),
                                alive = TRUE, omar = NULL, year = NULL,
                                focal_sex = NULL, focal_age = NULL,
                                group = NULL, kin_sex = "all",
                                layout = c("bralvin", "demokin"), ...) {
  if (!is.data.frame(x)) {
    stop("x must be a run, its results, replicates or the persons table",
         call. = FALSE)
  }
  if (!is.null(year)) {
    stop("year needs a run or its results, which know their calendar; ",
         "give month for tables", call. = FALSE)
  }
  if (is.null(month)) month <- max(x$birthdate, x$deathdate)
  summarise_kin(x, omar, check_months(month), types, missing(types), alive,
                NULL, NULL, focal_sex, focal_age, group, kin_sex, layout)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_results <- function(x, month = NULL,
                                       types = names(kin_types),
                                       alive = TRUE, year = NULL, ...) {
  cal <- if (!is.na(x$start_month %||% NA)) run_calendar(x)
  months <- reference_months(x, month, year, cal)
  summarise_kin(x$opop, x$omar, months, types, missing(types), alive, cal,
                x$end_month, ...)
}

# kin_summary() of the persons and unions tables at `months`; `cal` and
# `last_month` (the last month whose deaths are known) come from a run.
summarise_kin <- function(opop, omar, months, types, default_types, alive,
                          cal, last_month, focal_sex = NULL, focal_age = NULL,
                          group = NULL, kin_sex = "all",
                          layout = c("bralvin", "demokin")) {
  layout <- match.arg(layout)
  out <- count_kin_by_age(opop, omar, months, types, default_types, alive,
                          focal_sex, focal_age, group, kin_sex,
                          last_month = last_month,
                          by_sex = layout == "bralvin")
  kin_layout(out, layout, cal, months)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_run <- function(x, month = NULL,
                                   types = names(kin_types),
                                   alive = TRUE, year = NULL, ...) {
  dir <- results_dir(x)
  span <- run_month_span(file.path(dir, "logfile.log"))
  tables <- structure(list(
    opop = read_opop(paste0(run_output_prefix(x), ".opop")),
    omar = read_if_nonempty(paste0(run_output_prefix(x), ".omar"), read_omar),
    start_month = span[1] %||% NA_integer_,
    end_month = if (is.null(span)) NA_integer_ else span[2] - 1L,
    firstyear = run_firstyear(dir, x)
  ), class = "tamrel_results")
  args <- list(tables, month = month, alive = alive, year = year, ...)
  if (!missing(types)) args$types <- types
  do.call(kin_summary.tamrel_results, args)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_replicates <- function(x, month = NULL,
                                          types = names(kin_types),
                                          alive = TRUE, ...) {
  args <- list(alive = alive, ...)
  if (!missing(types)) args$types <- types
  keys <- if (identical(args$layout, "demokin")) {
    c("year", "kin", "age_focal")
  } else {
    c("month", "kin", "focal_age", "focal_sex")
  }
  do.call(over_replicates, c(list(x, kin_summary, keys = keys,
                                  month = month), args))
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_replicate_results <- kin_summary.tamrel_replicates

# Whole numbers, each once, in the order given.
check_months <- function(x, name = "month") {
  if (!is.numeric(x) || length(x) == 0 || anyNA(x) || any(x != round(x))) {
    got <- if (is.numeric(x)) {
      paste(format(x, trim = TRUE), collapse = ", ")
    } else {
      class(x)[1]
    }
    stop(sprintf("%s must hold whole numbers, not %s", name, got),
         call. = FALSE)
  }
  unique(as.integer(x))
}

# The months of `month` or `year` for a run's results, each one that the
# run simulated (the state at the start counts: the end of the month before
# the first); the end of the run when both are NULL.
reference_months <- function(res, month, year, cal) {
  if (!is.null(month) && !is.null(year)) {
    stop("give month or year, not both", call. = FALSE)
  }
  first <- res$start_month - 1L
  last <- res$end_month
  if (!is.null(year)) {
    year <- check_months(year, "year")
    if (is.null(cal)) {
      stop("year needs the run's calendar, which its log does not give; ",
           "give month", call. = FALSE)
    }
    # the start of the year after the run's last month is its end
    check_run_year(year, first + 1L, last + 1L, cal)
    months <- year_to_month(year, cal) - 1L
    return(months)
  }
  months <- check_months(month %||% last)
  for (m in months) check_run_month(m, first, last, cal)
  months
}

# The columns of a layout; `year` from the calendar of a run (the year whose
# January follows the reference month), found once for each of `months`.
kin_layout <- function(out, layout, cal, months) {
  year <- if (is.null(cal)) {
    rep(NA_integer_, nrow(out))
  } else {
    sorted <- sort(months)
    month_to_year(sorted + 1L, cal)[findInterval(out$month, sorted)]
  }
  if (layout == "demokin") {
    return(data.frame(
      age_focal = out$focal_age, kin = out$kin, year = year,
      cohort = year - out$focal_age - 1L, count_living = out$mean,
      out[c("mean_age", "sd_age", "count_dead", "count_cum_dead",
            "mean_age_lost")], stringsAsFactors = FALSE
    ))
  }
  if (is.null(cal)) {
    return(out)
  }
  # year second; cbind() would build the data frame again through data.frame()
  cols <- unclass(out)
  structure(c(cols[1], list(year = year), cols[-1]), class = "data.frame",
            row.names = attr(out, "row.names"))
}
