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
#'   `"male"`/`"female"` or 0/1), `n` (number of persons) and optionally
#'   `group` (default 1).
#' @param last_month The month at which ages are reached; the simulation then
#'   starts in the month after it. Ages must stay below `last_month` months,
#'   since birth months must be positive.
#' @param first_id Id of the first person.
#' @return A persons data frame with the columns and labels of [read_opop()],
#'   ordered by group, with ids from `first_id`.
#' @seealso [write_opop()], [write_supfile()]
#' @export
#' @examples
#' set.seed(1)
#' structure <- expand.grid(age = 0:89, sex = c("M", "F"), group = 1:2)
#' structure$n <- round(40 * exp(-structure$age / 45))
#' pop <- make_initial_population(structure)
#' nrow(pop)
#' head(pop)
#' write_opop(pop, tempfile(fileext = ".opop"))
make_initial_population <- function(structure, last_month = 1200,
                                    first_id = 1) {
  require_columns(structure, c("age", "sex", "n"), "structure")
  group <- if (is.null(structure$group)) rep(1L, nrow(structure)) else
    as.integer(structure$group)
  n <- as.integer(structure$n)
  age <- as.integer(structure$age)
  if (anyNA(n) || any(n < 0) || anyNA(age) || any(age < 0)) {
    stop("ages and counts must be non-negative whole numbers", call. = FALSE)
  }
  if (anyNA(group) || any(group < 1 | group > 59)) {
    stop("groups must be numbers from 1 to 59", call. = FALSE)
  }
  if (any(age[n > 0] * 12 + 11 >= last_month)) {
    stop(sprintf("ages must be below %d years for last_month %d",
                 floor(last_month / 12) - 1, last_month), call. = FALSE)
  }
  sex <- sex_factor(structure$sex)
  rows <- rep(seq_len(nrow(structure)), n)
  rows <- rows[order(group[rows], rows)]
  total <- length(rows)
  months <- age[rows] * 12L + sample.int(12L, total, replace = TRUE) - 1L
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
