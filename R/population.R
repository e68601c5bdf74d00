#' Make an initial population of single persons
#'
#' Builds a starting population from an age and sex structure, optionally by
#' group: every person is single, without parents, children or unions. This
#' is the usual start of a simulation with a burn-in: the first decades of
#' simulated time build up families, after which kin counts become
#' meaningful. Write the result with [write_opop()]; no unions file is
#' needed, since nobody is married.
#'
#' Each person's birth month is drawn uniformly within the year of age (R's
#' random number generator is used: call [set.seed()] first for a
#' reproducible population). The youngest person is exactly its age in
#' whole years at `last_month`: with persons of age 0 one of them is born in
#' `last_month`, and the simulation starts in the month after it (otherwise
#' it starts in the month after the latest birth).
#'
#' @param structure A data frame with one row per age (completed years), sex
#'   and optionally group: columns `age`, `sex` (`"M"`/`"F"`,
#'   `"male"`/`"female"`, 0/1 or a factor with these labels), `n` (number
#'   of persons, rounded to whole persons) and optionally `group`
#'   (default 1). Population counts as they come, with an open last age
#'   (such as 100+), are used with `open_width`.
#' @param last_month The month at which ages are reached; the simulation then
#'   starts in the month after it. Ages must be at most
#'   `(last_month - 12) / 12` years (rounded down), since birth months must be
#'   positive: 99 years for the default 1200.
#' @param first_id Id of the first person.
#' @param open_width Width, in years, of the last age of `structure`: its
#'   persons get ages spread evenly over `open_width` years from it (5 turns
#'   an open age 100+ into ages 100 to 104). 1 (the default) takes the last
#'   age as a single year.
#' @param size When given, the counts are scaled to about this many persons
#'   in all (for example from a country's population to a sample).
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
make_initial_population <- function(structure, last_month = 1200,
                                    first_id = 1, open_width = 1,
                                    size = NULL) {
  require_columns(structure, c("age", "sex", "n"), "structure")
  group <- if (is.null(structure$group)) rep(1L, nrow(structure)) else
    as.integer(structure$group)
  n <- as.numeric(structure$n)
  age <- suppressWarnings(as.integer(as.character(structure$age)))
  if (anyNA(n) || any(n < 0) || anyNA(age) || any(age < 0)) {
    stop("ages and counts must be non-negative whole numbers", call. = FALSE)
  }
  if (!is.null(size)) {
    if (length(size) != 1 || is.na(size) || size <= 0 || sum(n) == 0) {
      stop("size must be a positive number of persons, and counts not all 0",
           call. = FALSE)
    }
    n <- n * size / sum(n)
  }
  n <- as.integer(round(n))
  if (anyNA(group) || any(group < 1 | group > 59)) {
    stop("groups must be numbers from 1 to 59", call. = FALSE)
  }
  if (length(open_width) != 1 || is.na(open_width) || open_width < 1 ||
      open_width != round(open_width)) {
    stop("open_width must be a whole number of years, 1 or more", call. = FALSE)
  }
  span <- ifelse(age == max(age), as.integer(open_width), 1L)
  oldest <- (last_month - 12) %/% 12
  if (any((age + span - 1)[n > 0] > oldest)) {
    stop(sprintf(paste("ages (with the open age's width) must be at most %d",
                       "years for last_month %d, since birth months must be",
                       "positive; the oldest given reaches %d"),
                 oldest, last_month, max((age + span - 1)[n > 0])),
         call. = FALSE)
  }
  sex <- sex_factor(structure$sex)
  rows <- rep(seq_len(nrow(structure)), n)
  rows <- rows[order(group[rows], rows)]
  total <- length(rows)
  months <- age[rows] * 12L + sample.int(12L, total, replace = TRUE) - 1L
  open <- which(span[rows] > 1L)
  if (length(open) > 0) {
    months[open] <- months[open] +
      12L * (sample.int(open_width, length(open), replace = TRUE) - 1L)
  }
  if (total > 0) {
    months[which.min(months)] <- age[rows][which.min(months)] * 12L
  }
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
