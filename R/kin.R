#' Kin of persons in a simulated population
#'
#' Lists, for the given egos, their kin of each type through the links of
#' the persons table (mother and father of each person) and the unions
#' table. The types are those of [kin_summary()], by the same codes
#' ([kin_types] gives their labels), and each type finds the kin that
#' [kin_summary()] counts.
#'
#' Only links recorded in the tables are followed: persons of an initial
#' population usually have no recorded parents, so kin are complete only for
#' persons born some generations into a simulation.
#'
#' @param opop The persons table ([read_opop()]).
#' @param omar The unions table ([read_omar()]); needed for spouses and
#'   partners (`"sp"`, `"pa"`) only. Without it, the default `types` leave
#'   them out with a message; naming them in `types` is an error.
#' @param ego Ids of the persons whose kin are wanted.
#' @param types Codes of the kin types to find (see [kin_summary()]); by
#'   default all of them.
#' @param alive `TRUE` keeps only kin alive at `month`; `FALSE` keeps all
#'   kin, dead or alive, born by `month`.
#' @param month The reference month: kin born after it are left out, and
#'   unions are in force when they started by it and had not ended. `NULL`
#'   (the default) is the end of the data: the latest birth or death month of
#'   the persons table.
#' @return A data frame with one row per ego, type and kin: `ego`, `type`
#'   (the code, a factor with the levels of `types`; `kin_types[type]` gives
#'   the labels), `kin` (the kin's id), and the kin's `sex` (a factor:
#'   `male`, `female`), `birthdate` and `deathdate`. Count kin with, for
#'   example, `table(k$ego, k$type)`.
#' @seealso [kin_summary()], [read_results()]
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
#' kin(opop, omar, ego = 6, types = c("m", "f", "gm", "s", "a", "sp"))
#' kin(opop, omar, ego = 6, alive = FALSE, types = "gm")
kin <- function(opop, omar = NULL, ego, types = names(kin_types),
                alive = TRUE, month = NULL) {
  require_columns(opop, c("id", "sex", "birthdate", "deathdate", "mother",
                          "father"), "the persons table")
  refuse_old_kin_words(types)
  types <- check_kin_codes(types, omar, missing(types))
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
  month <- month %||% max(opop$birthdate, opop$deathdate)
  check_whole_number(month, "month")
  ego <- unique(as.integer(ego))
  fam <- family_links(opop)
  birth <- as.integer(opop$birthdate)
  death <- as.integer(opop$deathdate)
  focal <- match(ego, fam$id)
  ego <- ego[!is.na(focal)]
  focal <- focal[!is.na(focal)]
  edges_of <- kin_edges(setdiff(types, union_kin), fam, focal, birth)
  unions <- if (any(union_kin %in% types)) {
    union_edges(omar, focal, fam, death)
  }
  found <- lapply(types, function(t) {
    e <- if (t %in% union_kin) partners_at(unions, t, month, alive) else
      edges_of(t)
    k <- e$kin
    keep <- birth[k] <= month
    if (alive) keep <- keep & (death[k] == 0L | death[k] > month)
    list(focal = e$focal[keep], kin = k[keep],
         type = rep(t, sum(keep)))
  })
  pos <- unlist(lapply(found, `[[`, "focal"))
  at <- unlist(lapply(found, `[[`, "kin"))
  out <- data.frame(
    ego = ego[pos],
    type = factor(unlist(lapply(found, `[[`, "type")), levels = types),
    kin = fam$id[at],
    sex = sex_factor(opop$sex[at]),
    birthdate = birth[at],
    deathdate = death[at]
  )
  out <- out[order(pos, out$type, out$kin), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# The words of earlier versions, with the codes that replace them.
old_kin_words <- c(parents = "\"m\" and \"f\"", siblings = "\"s\"",
                   children = "\"d\"", grandparents = "\"gm\"",
                   grandchildren = "\"gd\"", spouses = "\"sp\"",
                   partners = "\"pa\"", aunts_uncles = "\"a\"",
                   cousins = "\"c\"")

refuse_old_kin_words <- function(types) {
  old <- intersect(types, names(old_kin_words))
  if (length(old) > 0) {
    stop(sprintf("types must be kin codes (see kin_types); for %s use %s",
                 paste0("\"", old, "\"", collapse = ", "),
                 paste(old_kin_words[old], collapse = ", ")), call. = FALSE)
  }
}
