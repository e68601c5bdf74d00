# Numbers of kin of every focal person, summarised by focal age and sex.
# Kin are found by index arithmetic on the rows of the persons table (match()
# on the id columns, children grouped by parent), so a million focal persons
# need no loop over persons.

# The kin types of kin_summary(), by code, with a readable label. Codes are
# DemoKin's where DemoKin has the type.
kin_summary_types <- c(
  m = "mother", f = "father", gm = "grandparents",
  ggm = "great-grandparents", d = "children", gd = "grandchildren",
  ggd = "great-grandchildren", os = "older siblings",
  ys = "younger siblings", s = "siblings", fs = "full siblings",
  hs = "half-siblings", oa = "aunts and uncles older than the parent",
  ya = "aunts and uncles younger than the parent", a = "aunts and uncles",
  coa = "cousins through older aunts and uncles",
  cya = "cousins through younger aunts and uncles", c = "cousins",
  nos = "nieces and nephews through older siblings",
  nys = "nieces and nephews through younger siblings",
  n = "nieces and nephews", sp = "spouse or partner"
)

#' Numbers of living kin by age and sex of the focal person
#'
#' Counts, for every living focal person at a given month, the kin of each
#' type, and summarises the counts by the focal person's age in completed
#' years and sex: the mean number of kin, its variance and the distribution
#' (the shares with no kin of the type, with one, two, and three or more).
#' These are the kin numbers of matrix kinship models (DemoKin's
#' `kin()`), here with their whole distribution; the codes of the types are
#' DemoKin's where both have the type, so results can be set side by side.
#'
#' Kin are found through the mother and father of each person in the
#' persons table and, for `"sp"`, the unions table:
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
#' person is `m` minus the birth date, in completed years. The kin census
#' of year `Y` is taken at the start of its January, which is the end of
#' the month before: `year = Y` gives that month. Only recorded links are
#' followed: persons of an initial population usually have no recorded
#' parents, so kin numbers are complete only for focal persons born some
#' generations into a run.
#'
#' Speed: on 1,003,636 living persons with 1,000,038 dead forebears, seven
#' generations linked by mother and father (`bench/kin_summary.R`), all 22
#' types took 13.6 CPU seconds and mother, children, grandparents and
#' siblings 1.7 CPU seconds, on a machine with a load average of 5 on its 2
#' cores.
#'
#' @param x A run ([tamrel()]), its results ([read_results()]), replicates
#'   ([tamrel_replicates()] or their results), or the persons table
#'   ([read_opop()]).
#' @param month The reference month (a simulation month). `NULL` is the end
#'   of the run, or for tables the latest birth or death month.
#' @param types Codes of the kin types to count (see Details); by default
#'   all of them, less `"sp"` when there is no unions table.
#' @param alive `TRUE` counts living kin; `FALSE` counts all kin born by
#'   `month`, living or dead (DemoKin's living plus dead kin).
#' @param omar The unions table ([read_omar()]) when `x` is the persons
#'   table; needed for `"sp"` only.
#' @param year A calendar year instead of `month`: the start of its January
#'   (runs and their results only, which know their calendar).
#' @param focal_sex,focal_age,group Keep only the focal persons of these
#'   sexes (codes or labels), ages (in completed years) and groups (of the
#'   persons table: the group at the end of the data). `NULL` keeps all.
#' @param kin_sex `"all"`, `"female"` or `"male"`: the kin counted.
#' @param ... Passed on between the methods.
#' @return A data frame with one row per kin type, focal age and focal sex
#'   with focal persons: `kin` (the code), `focal_age` (completed years),
#'   `focal_sex` (a factor: `male`, `female`), `n_focal` (the number of
#'   focal persons), `mean` and `var` (the mean and the variance, divided by
#'   `n_focal`, of their numbers of kin), and `share_0`, `share_1`,
#'   `share_2` and `share_3plus` (the shares of focal persons with 0, 1, 2
#'   and 3 or more kin of the type). For replicates, the rows of each run
#'   with a first column `seed`; [summarise_replicates()] averages them.
#' @seealso [kin()] for the kin of chosen persons.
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
#' # the same persons with their dead kin
#' kin_summary(opop, month = 1000, types = "gm", alive = FALSE)
kin_summary <- function(x, month = NULL, types = names(kin_summary_types),
                        alive = TRUE, ...) {
  UseMethod("kin_summary")
}

#' @rdname kin_summary
#' @export
kin_summary.default <- function(x, month = NULL,
                                types = names(kin_summary_types),
                                alive = TRUE, omar = NULL, year = NULL,
                                focal_sex = NULL, focal_age = NULL,
                                group = NULL, kin_sex = "all", ...) {
  if (!is.data.frame(x)) {
    stop("x must be a run, its results, replicates or the persons table",
         call. = FALSE)
  }
  if (!is.null(year)) {
    stop("year needs a run or its results, which know their calendar; ",
         "give month for tables", call. = FALSE)
  }
  count_kin_by_age(x, omar, month, types, missing(types), alive, focal_sex,
                   focal_age, group, kin_sex)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_results <- function(x, month = NULL,
                                       types = names(kin_summary_types),
                                       alive = TRUE, year = NULL, ...) {
  month <- reference_month(x, month, year)
  args <- list(x$opop, month = month, alive = alive, omar = x$omar, ...)
  if (!missing(types)) args$types <- types
  do.call(kin_summary.default, args)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_run <- function(x, month = NULL,
                                   types = names(kin_summary_types),
                                   alive = TRUE, year = NULL, ...) {
  dir <- results_dir(x)
  tables <- structure(list(
    opop = read_opop(file.path(dir, "result.opop")),
    omar = read_if_nonempty(file.path(dir, "result.omar"), read_omar),
    end_month = run_month_span(file.path(dir, "logfile.log"))[2] - 1L,
    run = x
  ), class = "tamrel_results")
  args <- list(tables, month = month, alive = alive, year = year, ...)
  if (!missing(types)) args$types <- types
  do.call(kin_summary.tamrel_results, args)
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_replicates <- function(x, month = NULL,
                                          types = names(kin_summary_types),
                                          alive = TRUE, ...) {
  args <- list(alive = alive, ...)
  if (!missing(types)) args$types <- types
  do.call(over_replicates, c(list(x, kin_summary,
                                  keys = c("kin", "focal_age", "focal_sex"),
                                  month = month), args))
}

#' @rdname kin_summary
#' @export
kin_summary.tamrel_replicate_results <- kin_summary.tamrel_replicates

# The month of `month` or `year` for a run's results; the end of the run
# when both are NULL.
reference_month <- function(res, month, year) {
  if (!is.null(month) && !is.null(year)) {
    stop("give month or year, not both", call. = FALSE)
  }
  if (!is.null(year)) {
    check_whole_number(year, "year")
    cal <- run_calendar(res$run %||% res)
    return(year_to_month(year, cal) - 1L)
  }
  month %||% res$end_month
}

count_kin_by_age <- function(opop, omar, month, types, default_types, alive,
                             focal_sex, focal_age, group, kin_sex) {
  require_columns(opop, c("id", "sex", "birthdate", "deathdate", "mother",
                          "father"), "the persons table")
  types <- check_kin_codes(types, omar, default_types)
  if (!is.logical(alive) || length(alive) != 1 || is.na(alive)) {
    stop("alive must be TRUE or FALSE", call. = FALSE)
  }
  kin_sex <- match.arg(kin_sex, c("all", "female", "male"))
  if (is.null(month)) month <- max(opop$birthdate, opop$deathdate)
  month <- check_whole_number(month, "month")
  if (!is.null(focal_age) &&
      (!is.numeric(focal_age) || anyNA(focal_age))) {
    stop("focal_age must hold ages in completed years", call. = FALSE)
  }
  fam <- family_links(opop)
  birth <- as.integer(opop$birthdate)
  death <- as.integer(opop$deathdate)
  sex <- sex_code(opop$sex)
  living <- birth <= month & (death == 0L | death > month)
  keep <- living
  if (!is.null(focal_sex)) keep <- keep & sex %in% sex_code(focal_sex)
  age <- (month - birth) %/% 12L
  if (!is.null(focal_age)) keep <- keep & age %in% focal_age
  if (!is.null(group)) {
    require_columns(opop, "group", "the persons table")
    keep <- keep & opop$group %in% group
  }
  focal <- which(keep)
  counted <- if (alive) living else birth <= month
  if (kin_sex != "all") counted <- counted & sex == sex_code(kin_sex)
  cell <- age[focal] * 2L + sex[focal] + 1L
  n_cells <- max(cell, 0L)
  edges_of <- kin_edges(types, fam, focal, birth, omar, month, alive)
  rows <- lapply(types, function(type) {
    e <- edges_of(type)
    e <- take(e, counted[e$kin] & e$kin != focal[e$focal])
    if (!type %in% c("m", "f")) {
      e <- take(e, !duplicated(e$focal * (nrow(opop) + 1) + e$kin))
    }
    summarise_kin_counts(type, tabulate(e$focal, length(focal)), cell,
                         n_cells)
  })
  out <- do.call(rbind, rows)
  if (is.null(out)) out <- summarise_kin_counts(character(), integer(),
                                               integer(), 0L)
  rownames(out) <- NULL
  out
}

# Valid, unique codes; "sp" left out with a message when there is no unions
# table and the types are the default, an error when asked for.
check_kin_codes <- function(types, omar, default_types) {
  codes <- names(kin_summary_types)
  if (!is.character(types) || length(types) == 0 || anyNA(types) ||
      !all(types %in% codes)) {
    stop(sprintf("types must be kin codes among %s",
                 paste(codes, collapse = ", ")), call. = FALSE)
  }
  types <- unique(types)
  if ("sp" %in% types) {
    if (is.null(omar) && default_types) {
      message("No unions table: spouses and partners (\"sp\") are left out.")
      return(setdiff(types, "sp"))
    }
    if (is.null(omar)) {
      stop("spouses and partners (\"sp\") need the unions table omar",
           call. = FALSE)
    }
    require_columns(omar, c("wife", "husband", "start_date", "end_date",
                            "reason_end"), "the unions table")
  }
  types
}

# Rows of each person's mother and father (NA when absent or not in the
# table), and the children of each row in one vector grouped by parent.
family_links <- function(opop) {
  id <- as.integer(opop$id)
  n <- length(id)
  mo <- match(as.integer(opop$mother), id)
  fa <- match(as.integer(opop$father), id)
  parent <- c(mo, fa)
  child <- c(seq_len(n), seq_len(n))
  ok <- !is.na(parent)
  parent <- parent[ok]
  child <- child[ok]
  order_by_parent <- order(parent, child, method = "radix")
  list(id = id, mo = mo, fa = fa, n = n, children = child[order_by_parent],
       first = c(0L, cumsum(tabulate(parent, n))))
}

# Pairs (focal, kin) as a list of equal-length vectors (data frames would
# spend most of the time on row names); `via` is the intermediate relative's
# row where a type is split by the age of one.
edges <- function(focal, kin, via = NULL) {
  list(focal = focal, kin = kin, via = via)
}

take <- function(e, rows) lapply(e, function(v) v[rows])

# The parents of every pair's kin (mother, father or both).
up <- function(e, fam, which = c("mo", "fa")) {
  parents <- unlist(lapply(which, function(w) fam[[w]][e$kin]))
  from <- rep.int(seq_along(e$kin), length(which))
  ok <- !is.na(parents)
  out <- take(e, from[ok])
  out$kin <- parents[ok]
  out
}

# The children of every pair's kin.
down <- function(e, fam) {
  k <- e$kin
  n_children <- fam$first[k + 1L] - fam$first[k]
  out <- take(e, rep.int(seq_along(k), n_children))
  out$kin <- fam$children[rep.int(fam$first[k], n_children) +
                            sequence(n_children)]
  out
}

# Persons sharing a parent with each pair's kin, once each; `via` becomes
# the person whose siblings they are. A child of the father is taken only
# when it was not already found as a child of the same mother.
siblings_of <- function(e, fam) {
  e$via <- e$kin
  by_mother <- down(up(e, fam, "mo"), fam)
  by_father <- down(up(e, fam, "fa"), fam)
  by_father <- take(by_father,
                    !same_parent(fam$mo, by_father$kin, by_father$via) |
                      is.na(fam$mo[by_father$via]))
  s <- Map(c, by_mother, by_father)
  take(s, s$kin != s$via)
}

# A function giving the pairs of one type of `types`; the steps several
# types share (siblings, aunts and uncles) are taken once.
kin_edges <- function(types, fam, focal, birth, omar, month, alive) {
  self <- edges(seq_along(focal), focal)
  older <- function(e) birth[e$kin] < birth[e$via]
  parents <- NULL
  sibs <- NULL
  aunts <- NULL
  need <- function(codes) any(codes %in% types)
  if (need(c("gm", "ggm", "oa", "ya", "a", "coa", "cya", "c"))) {
    parents <- up(self, fam)
  }
  if (need(c("os", "ys", "s", "fs", "hs", "nos", "nys", "n"))) {
    sibs <- siblings_of(self, fam)
    sibs$older <- older(sibs)
  }
  if (need(c("oa", "ya", "a", "coa", "cya", "c"))) {
    aunts <- siblings_of(parents, fam)
    aunts$older <- older(aunts)
  }
  one <- function(type) {
    e <- switch(type,
      m = up(self, fam, "mo"),
      f = up(self, fam, "fa"),
      gm = up(parents, fam),
      ggm = up(up(parents, fam), fam),
      d = down(self, fam),
      gd = down(down(self, fam), fam),
      ggd = down(down(down(self, fam), fam), fam),
      os = take(sibs, sibs$older),
      ys = take(sibs, !sibs$older),
      s = sibs,
      fs = , hs = {
        full <- same_parent(fam$mo, focal[sibs$focal], sibs$kin) &
          same_parent(fam$fa, focal[sibs$focal], sibs$kin)
        take(sibs, if (type == "fs") full else !full)
      },
      oa = take(aunts, aunts$older),
      ya = take(aunts, !aunts$older),
      a = aunts,
      coa = down(take(aunts, aunts$older), fam),
      cya = down(take(aunts, !aunts$older), fam),
      c = down(aunts, fam),
      nos = down(take(sibs, sibs$older), fam),
      nys = down(take(sibs, !sibs$older), fam),
      n = down(sibs, fam),
      sp = partner_edges(omar, focal, fam, month, alive)
    )
    e[c("focal", "kin")]
  }
  one
}

# TRUE where rows a and b have the same parent record, or both none.
same_parent <- function(parent, a, b) {
  pa <- parent[a]
  pb <- parent[b]
  (is.na(pa) & is.na(pb)) | (!is.na(pa) & !is.na(pb) & pa == pb)
}

# Partners in unions in force at the end of `month` (and, when dead kin
# count, those whose death ended a union); a union ends in its end month.
partner_edges <- function(omar, focal, fam, month, alive) {
  in_force <- omar$start_date <= month &
    (omar$end_date == 0 | omar$end_date > month)
  widowed <- !alive & omar$reason_end %in% c(3, 6) & omar$end_date > 0 &
    omar$end_date <= month
  u <- omar[in_force | widowed, , drop = FALSE]
  ego <- c(u$wife, u$husband)
  other <- c(u$husband, u$wife)
  at <- match(ego, fam$id)
  focal_pos <- match(at, focal)
  ok <- !is.na(focal_pos)
  edges(focal_pos[ok], match(other[ok], fam$id))
}

# One row per focal age and sex with focal persons: n, mean, variance and
# the shares with 0, 1, 2 and 3 or more kin. `cell` is 2 * age + sex + 1.
summarise_kin_counts <- function(type, count, cell, n_cells) {
  n <- tabulate(cell, n_cells)
  sums <- matrix(0, n_cells, 2)
  by_cell <- rowsum(cbind(as.double(count), as.double(count)^2), cell)
  sums[as.integer(rownames(by_cell)), ] <- by_cell
  total <- sums[, 1]
  squares <- sums[, 2]
  dist <- matrix(tabulate(cell + n_cells * pmin(count, 3L), 4L * n_cells),
                 ncol = 4)
  has <- which(n > 0)
  mean <- total[has] / n[has]
  data.frame(
    kin = rep(type, length(has)),
    focal_age = as.integer((has - 1L) %/% 2L),
    focal_sex = sex_factor((has - 1L) %% 2L),
    n_focal = n[has], mean = mean,
    var = pmax(squares[has] / n[has] - mean^2, 0),
    share_0 = dist[has, 1] / n[has], share_1 = dist[has, 2] / n[has],
    share_2 = dist[has, 3] / n[has], share_3plus = dist[has, 4] / n[has],
    stringsAsFactors = FALSE
  )
}
