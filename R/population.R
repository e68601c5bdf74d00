#' Make an initial population of single persons
#'
#' Builds a starting population from an age and sex structure, optionally by
#' group: every person is single, without parents, children or unions. This
#' is the usual start of a simulation with a burn-in: the first decades of
#' simulated time build up families, after which kin counts become
#' meaningful. Write the result with [write_opop()]; no unions file is
#' needed, since nobody is married.
#'
#' Each person's birth month is drawn uniformly within the age group: within
#' the year of age for single years, over all five years of a five-year
#' group (R's random number generator is used: call [set.seed()] first for a
#' reproducible population). The youngest person is exactly its age in
#' whole years at `last_month`: with persons of age 0 one of them is born in
#' `last_month`, and the simulation starts in the month after it (otherwise
#' it starts in the month after the latest birth).
#'
#' @param structure A data frame with one row per age group, sex and
#'   optionally group: columns `age` (the lower bound of the age group, in
#'   completed years), `sex` (`"M"`/`"F"`, `"male"`/`"female"`, 0/1 or a
#'   factor with these labels), `n` (number of persons, rounded to whole
#'   persons) and optionally `group` (default 1). Numbers given as factors
#'   or text are read by their labels. Population counts as they come, by
#'   single years or five-year groups and with an open last age (such as
#'   100+), are taken as they are (see `age_width` and `open_width`).
#' @param last_month The month at which ages are reached; the simulation then
#'   starts in the month after it. Ages must be at most
#'   `(last_month - 12) / 12` years (rounded down), since birth months must be
#'   positive: 99 years for the default 1200.
#' @param first_id Id of the first person, from 1; the last id must stay
#'   below 2^31.
#' @param open_width Width, in years, of the last age of `structure`: its
#'   persons get ages spread evenly over `open_width` years from it (5 turns
#'   an open age 100+ into ages 100 to 104). `NULL` (the default) gives it
#'   the width of the age group before it: 1 for single years, 5 for
#'   five-year groups.
#' @param age_width Width, in years, of every age group but the last.
#'   `NULL` (the default) takes it from the ages themselves: each age group
#'   runs up to the next age given, so that the ages 0, 1, 5, 10, ... of an
#'   abridged table give groups 0, 1 to 4, 5 to 9, and so on.
#' @param size When given, the counts are scaled to this many persons in
#'   all (for example from a country's population to a sample); the counts
#'   are rounded so that their total is `size`.
#' @return A persons data frame with the columns and labels of [read_opop()],
#'   ordered by group, with ids from `first_id`.
#' @seealso [write_opop()], [write_supfile()], [sweden]
#' @export
#' @examples
#' set.seed(1)
#' structure <- expand.grid(age = 0:89, sex = c("M", "F"), group = 1:2)
#' structure$n <- round(40 * exp(-structure$age / 45))
#' pop <- make_initial_population(structure)
#' nrow(pop)
#' head(pop)
#' write_opop(pop, tempfile(fileext = ".opop"))
#'
#' # Swedish women in 2015 (ages 0 to 100+), 2,000 of them
#' s <- sweden[sweden$year == 2015, ]
#' women <- make_initial_population(
#'   data.frame(age = s$age, sex = "F", n = s$population),
#'   last_month = 1500, open_width = 5, size = 2000)
#' table(cut(women$birthdate, 5))
#'
#' # five-year groups: persons spread over each group's five years
#' five <- data.frame(age = seq(0, 60, 5), sex = "F", n = 10)
#' table((1200 - make_initial_population(five)$birthdate) %/% 12 %/% 5 * 5)
make_initial_population <- function(structure, last_month = 1200,
                                    first_id = 1, open_width = NULL,
                                    size = NULL, age_width = NULL) {
  require_columns(structure, c("age", "sex", "n"), "structure")
  check_whole_number(last_month, "last_month", min = 1)
  check_whole_number(first_id, "first_id", min = 1)
  group <- if (is.null(structure$group)) rep(1L, nrow(structure)) else
    as_whole_numbers(structure$group, "the groups of structure", min = 1,
                     max = 59)
  age <- as_whole_numbers(structure$age, "the ages of structure", min = 0)
  n <- as_numbers(structure$n, "the counts n of structure")
  if (anyNA(n) || any(!is.finite(n)) || any(n < 0)) {
    stop("the counts n of structure must be numbers from 0 up", call. = FALSE)
  }
  if (nrow(structure) == 0 || sum(n) == 0) {
    stop("the counts n of structure are all 0: there is nobody to make",
         call. = FALSE)
  }
  if (!is.null(size)) {
    check_whole_number(size, "size (persons)", min = 1)
    n <- round_to_total(n * size / sum(n), size)
  }
  n <- round(n)
  if (sum(n) > .Machine$integer.max - first_id + 1) {
    stop(sprintf(paste("structure asks for %s persons with ids from %s:",
                       "ids must stay below 2^31 (2147483648)"),
                 format(sum(n), big.mark = ",", scientific = FALSE),
                 format(first_id, scientific = FALSE)), call. = FALSE)
  }
  n <- as.integer(n)
  if (sum(n) == 0) {
    stop("the counts n of structure round to 0 persons: give whole persons or `size`",
         call. = FALSE)
  }
  span <- age_spans(age, age_width, open_width)
  oldest <- (last_month - 12) %/% 12
  if (any((age + span - 1)[n > 0] > oldest)) {
    stop(sprintf(paste("ages (with the width of their age group) must be at",
                       "most %d years for last_month %d, since birth months",
                       "must be positive; the oldest given reaches %d"),
                 oldest, last_month, max((age + span - 1)[n > 0])),
         call. = FALSE)
  }
  sex <- sex_factor(structure$sex)
  rows <- rep(seq_len(nrow(structure)), n)
  rows <- rows[order(group[rows], rows)]
  total <- length(rows)
  months <- age[rows] * 12L + sample.int(12L, total, replace = TRUE) - 1L
  # The years within wider age groups, one width after the other.
  for (w in sort(unique(span[rows][span[rows] > 1L]))) {
    wide <- which(span[rows] == w)
    months[wide] <- months[wide] +
      12L * (sample.int(w, length(wide), replace = TRUE) - 1L)
  }
  months[which.min(months)] <- age[rows][which.min(months)] * 12L
  data.frame(
    id = as.integer(first_id) + seq_len(total) - 1L,
    sex = sex[rows],
    group = group[rows],
    next_event = event_factor(rep(0L, total)),
    birthdate = as.integer(last_month) - months,
    mother = 0L, father = 0L, elder_sib_mother = 0L, elder_sib_father = 0L,
    last_child = 0L, last_marriage = 0L,
    mstatus = mstatus_factor(rep(1L, total)),
    deathdate = 0L,
    fmult = 0
  )
}

# The width in years of each row's age group: `age_width` for all but the
# last age, or the step to the next age given; the last age `open_width`, or
# the width of the group before it.
age_spans <- function(age, age_width, open_width) {
  if (!is.null(age_width)) check_whole_number(age_width, "age_width (years)", min = 1)
  if (!is.null(open_width)) check_whole_number(open_width, "open_width (years)", min = 1)
  ages <- sort(unique(age))
  steps <- if (!is.null(age_width)) rep(age_width, length(ages) - 1) else diff(ages)
  last <- open_width %||% if (length(steps) > 0) steps[length(steps)] else 1
  as.integer(c(steps, last)[match(age, ages)])
}

# Whole numbers near `x` that add up to `total`: rounded, then the rows
# whose rounding erred most in the direction of the shortfall move by one.
round_to_total <- function(x, total) {
  r <- round(x)
  short <- total - sum(r)
  if (short > 0) {
    up <- order(r - x)[seq_len(short)]
    r[up] <- r[up] + 1
  } else if (short < 0) {
    down <- order(x - r)[seq_len(-short)]
    r[down] <- r[down] - 1
  }
  r
}
