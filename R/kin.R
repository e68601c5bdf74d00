# Kin of given persons, from the persons and unions tables.

kin_types <- c("parents", "siblings", "children", "grandparents",
               "grandchildren", "spouses", "partners", "aunts_uncles",
               "cousins")

# Pairs (ego, kin) as a two-column data frame without duplicates or self.
pairs <- function(ego, kin) {
  ok <- !is.na(kin) & kin > 0 & kin != ego
  out <- data.frame(ego = ego[ok], kin = kin[ok])
  out[!duplicated(out), , drop = FALSE]
}

# Follows one step from each pair's kin to its relatives given by `step`,
# keeping the original ego.
chain <- function(pr, step) {
  if (nrow(pr) == 0) {
    return(pr)
  }
  nxt <- step(unique(pr$kin))
  m <- merge(pr, nxt, by.x = "kin", by.y = "ego", suffixes = c("", ".next"))
  pairs(m$ego, m$kin.next)
}

#' Kin of persons in a simulated population
#'
#' Finds, for the given egos, their kin of common types through the links of
#' the persons table (mother and father of each person) and the unions
#' table: parents, siblings (sharing at least one parent), children,
#' grandparents, grandchildren, spouses (partners in a union in force:
#' marriage or cohabitation), partners (of all unions, ended or not), aunts
#' and uncles (siblings of the parents) and cousins (children of the aunts
#' and uncles).
#'
#' Only links recorded in the tables are followed: persons of an initial
#' population usually have no recorded parents, so kin are complete only for
#' persons born some generations into a simulation.
#'
#' @param opop The persons table ([read_opop()]).
#' @param omar The unions table ([read_omar()]); needed for spouses and
#'   partners only. Without it, the default `types` leave spouses and
#'   partners out with a message; naming them in `types` is an error.
#' @param ego Ids of the persons whose kin are wanted.
#' @param types Kin types to find: any of `"parents"`, `"siblings"`,
#'   `"children"`, `"grandparents"`, `"grandchildren"`, `"spouses"`,
#'   `"partners"`, `"aunts_uncles"` and `"cousins"`.
#' @param alive `TRUE` keeps only kin alive at `month`; `FALSE` keeps all
#'   kin, dead or alive, born by `month`.
#' @param month The reference month: kin born after it are left out, and
#'   unions are in force when they started by it and had not ended. `NULL`
#'   (the default) is the end of the data: the latest birth or death month of
#'   the persons table.
#' @return A data frame with one row per ego and kin: `ego`, `type` (a
#'   factor with the levels of `types`), `kin` (the kin's id), and the kin's
#'   `sex` (a factor: `male`, `female`), `birthdate` and `deathdate`. Count kin with, for example,
#'   `table(k$ego, k$type)`.
#' @seealso [read_results()]
#' @export
#' @examples
#' # three generations: grandparents 1 and 2, their children 3 and 4,
#' # 4's spouse 5 and their children 6 and 7
#' opop <- data.frame(
#'   id = 1:7, sex = c(0, 1, 1, 0, 1, 0, 1),
#'   birthdate = c(100, 110, 400, 420, 430, 700, 720),
#'   mother = c(0, 0, 2, 2, 0, 5, 5), father = c(0, 0, 1, 1, 0, 4, 4),
#'   deathdate = c(900, 0, 0, 0, 0, 0, 0)
#' )
#' omar <- data.frame(id = 1:2, wife = c(2, 5), husband = c(1, 4),
#'                    start_date = c(380, 680), end_date = c(900, 0),
#'                    reason_end = c(3, 16))
#' kin(opop, omar, ego = 6)
#' kin(opop, omar, ego = 6, alive = FALSE, types = "grandparents")
kin <- function(opop, omar = NULL, ego, types = kin_types, alive = TRUE,
                month = NULL) {
  default_types <- missing(types)
  require_columns(opop, c("id", "sex", "birthdate", "deathdate", "mother",
                          "father"), "the persons table")
  if (!is.character(types) || length(types) == 0 ||
      !all(types %in% kin_types)) {
    stop(sprintf("types must name kin types among %s",
                 paste(kin_types, collapse = ", ")), call. = FALSE)
  }
  types <- unique(types)
  if (is.factor(ego) || is.character(ego)) {
    # ids given as labels are read by them; other text is refused below
    ego <- tryCatch(as_numbers(ego, "ego"), error = function(e) NA)
  }
  if (!is.numeric(ego) || anyNA(ego)) {
    stop("ego must hold person ids (numbers)", call. = FALSE)
  }
  if (!is.logical(alive) || length(alive) != 1 || is.na(alive)) {
    stop("alive must be TRUE or FALSE", call. = FALSE)
  }
  if (!is.null(month)) check_whole_number(month, "month")
  if (any(c("spouses", "partners") %in% types)) {
    if (is.null(omar) && default_types) {
      message("No unions table: spouses and partners are left out.")
      types <- setdiff(types, c("spouses", "partners"))
    } else if (is.null(omar)) {
      stop("spouses and partners need the unions table omar", call. = FALSE)
    }
  }
  if (any(c("spouses", "partners") %in% types)) {
    require_columns(omar, c("wife", "husband", "start_date", "end_date"),
                    "the unions table")
  }
  ego <- unique(as.integer(ego))
  if (is.null(month)) {
    month <- max(opop$birthdate, opop$deathdate)
  }
  id <- as.integer(opop$id)
  mother <- as.integer(opop$mother)
  father <- as.integer(opop$father)
  parents_of <- function(ids) {
    at <- match(ids, id)
    ok <- !is.na(at)
    pairs(rep(ids[ok], 2), c(mother[at[ok]], father[at[ok]]))
  }
  parent_child <- data.frame(ego = c(mother, father), kin = c(id, id))
  parent_child <- parent_child[parent_child$ego > 0, , drop = FALSE]
  children_of <- function(ids) {
    pc <- parent_child[parent_child$ego %in% ids, , drop = FALSE]
    pairs(pc$ego, pc$kin)
  }
  siblings_of <- function(ids) chain(parents_of(ids), children_of)
  found <- list()
  if ("parents" %in% types) found$parents <- parents_of(ego)
  if ("children" %in% types) found$children <- children_of(ego)
  if ("siblings" %in% types) found$siblings <- siblings_of(ego)
  if ("grandparents" %in% types) {
    found$grandparents <- chain(parents_of(ego), parents_of)
  }
  if ("grandchildren" %in% types) {
    found$grandchildren <- chain(children_of(ego), children_of)
  }
  if (any(c("aunts_uncles", "cousins") %in% types)) {
    au <- chain(parents_of(ego), siblings_of)
    if ("aunts_uncles" %in% types) found$aunts_uncles <- au
    if ("cousins" %in% types) found$cousins <- chain(au, children_of)
  }
  if (any(c("spouses", "partners") %in% types)) {
    u <- omar[omar$start_date <= month, , drop = FALSE]
    both <- data.frame(
      ego = c(u$wife, u$husband), kin = c(u$husband, u$wife),
      in_force = rep(u$end_date == 0 | u$end_date > month, 2)
    )
    both <- both[both$ego %in% ego, , drop = FALSE]
    if ("partners" %in% types) found$partners <- pairs(both$ego, both$kin)
    if ("spouses" %in% types) {
      s <- both[both$in_force, , drop = FALSE]
      found$spouses <- pairs(s$ego, s$kin)
    }
  }
  out <- do.call(rbind, lapply(types, function(t) {
    f <- found[[t]]
    if (is.null(f) || nrow(f) == 0) {
      return(NULL)
    }
    data.frame(ego = f$ego, type = t, kin = f$kin, stringsAsFactors = FALSE)
  }))
  if (is.null(out)) {
    out <- data.frame(ego = integer(), type = character(), kin = integer(),
                      stringsAsFactors = FALSE)
  }
  at <- match(out$kin, id)
  out <- out[!is.na(at), , drop = FALSE]
  at <- at[!is.na(at)]
  out$sex <- sex_factor(opop$sex[at])
  out$birthdate <- as.integer(opop$birthdate[at])
  out$deathdate <- as.integer(opop$deathdate[at])
  keep <- out$birthdate <= month
  if (alive) {
    keep <- keep & (out$deathdate == 0 | out$deathdate > month)
  }
  out <- out[keep, , drop = FALSE]
  out$type <- factor(out$type, levels = types)
  out <- out[order(match(out$ego, ego), out$type, out$kin), , drop = FALSE]
  rownames(out) <- NULL
  out
}
