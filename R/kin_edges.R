# Kin found by index arithmetic on the rows of the persons table (match()
# on the id columns, children grouped by parent), so a million focal persons
# need no loop over persons. A set of kin is a list of equal-length vectors
# (focal, kin): `focal` a position among the focal persons, `kin` a row of
# the persons table.

# Rows of each person's mother and father (NA when absent or not in the
# table), the children of each row in one vector grouped by parent, and
# whether a person has one parent as both mother and father.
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
       first = c(0L, cumsum(tabulate(parent, n))),
       both_parents = any(mo == fa, na.rm = TRUE))
}

# Pairs (focal, kin) (data frames would spend most of the time on row
# names); `via` is the intermediate relative's row where a type is split by
# the age of one.
edges <- function(focal, kin, via = NULL) {
  list(focal = focal, kin = kin, via = via)
}

take <- function(e, rows) lapply(e, function(v) v[rows])

# The pairs of `e` at `rows` with new kin `kin`.
move_to <- function(e, rows, kin) {
  out <- take(e[names(e) != "kin"], rows)
  out$kin <- kin
  out[names(e)]
}

# The parents of every pair's kin (mother, father or both).
up <- function(e, fam, which = c("mo", "fa")) {
  parents <- unlist(lapply(which, function(w) fam[[w]][e$kin]))
  from <- rep.int(seq_along(e$kin), length(which))
  ok <- !is.na(parents)
  move_to(e, from[ok], parents[ok])
}

# The children of every pair's kin.
down <- function(e, fam) {
  k <- e$kin
  n_children <- fam$first[k + 1L] - fam$first[k]
  move_to(e, rep.int(seq_along(k), n_children),
          fam$children[rep.int(fam$first[k], n_children) +
                         sequence(n_children)])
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

# TRUE where rows a and b have the same parent record, or both none.
same_parent <- function(parent, a, b) {
  pa <- parent[a]
  pb <- parent[b]
  (is.na(pa) & is.na(pb)) | (!is.na(pa) & !is.na(pb) & pa == pb)
}

# A function giving the kin of one type of `types` (not the union types)
# of the focal persons (rows `focal`), each kin once per focal person and
# never the focal person itself; the steps several types share (siblings,
# aunts and uncles) are taken once.
kin_edges <- function(types, fam, focal, birth) {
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
      n = down(sibs, fam)
    )
    keep <- e$kin != focal[e$focal]
    if (!type %in% once) {
      keep <- keep & !duplicated(e$focal * width + e$kin)
    }
    take(e[c("focal", "kin")], keep)
  }
  # types that reach each kin once: a person is a child of each parent once,
  # and siblings are found once by siblings_of(), unless someone is recorded
  # as both mother and father of a person
  once <- c("m", "f")
  if (!fam$both_parents) once <- c(once, "d", "os", "ys", "s", "fs", "hs")
  # pairs as one number each: whole numbers in integers where they fit
  width <- fam$n + 1L
  if ((length(focal) + 1) * width > .Machine$integer.max) {
    width <- as.double(width)
  }
  one
}

# Both partners' sides of every union with a focal person: the pairs with
# the union's start and end months and whether the partner's death ended it.
union_edges <- function(omar, focal, fam, death) {
  ego <- c(omar$wife, omar$husband)
  other <- c(omar$husband, omar$wife)
  focal_pos <- match(match(ego, fam$id), focal)
  kin <- match(other, fam$id)
  ok <- !is.na(focal_pos) & !is.na(kin)
  end <- rep(as.integer(omar$end_date), 2)[ok]
  kin <- kin[ok]
  list(focal = focal_pos[ok], kin = kin,
       start = rep(as.integer(omar$start_date), 2)[ok], end = end,
       widowed = end > 0 & death[kin] == end)
}

# The partners of `type` ("sp": unions in force at the end of `month`, and
# with `alive = FALSE` also those ended by the partner's death by then;
# "pa": every union started by `month`), each partner once.
partners_at <- function(u, type, month, alive) {
  started <- u$start <= month
  keep <- if (type == "pa") {
    started
  } else {
    in_force <- started & (u$end == 0 | u$end > month)
    in_force | (!alive & started & u$widowed & u$end <= month)
  }
  e <- take(u[c("focal", "kin")], keep)
  take(e, !duplicated(e$focal * (max(e$kin, 0L) + 1) + e$kin))
}

# The partners of `type` as spans of months [from, to) in which they
# count, their lives aside ("sp": the union in force, or with
# `alive = FALSE` from its start on when the partner's death ended it; "pa":
# from the start of the first union on), and the partners who may be lost
# (`lost`: those whose death ended a union with the focal person, or all
# partners), each once.
partner_spans <- function(u, type, alive) {
  never <- .Machine$integer.max
  if (type == "pa") {
    first <- order(u$focal, u$kin, u$start)
    e <- take(u, first)
    e <- take(e, !duplicated(e$focal * (max(e$kin, 0L) + 1) + e$kin))
    e$to <- rep(never, length(e$kin))
  } else {
    e <- u
    e$to <- ifelse(u$end == 0L | (!alive & u$widowed), never, u$end)
  }
  lost <- if (type == "pa") e else take(u, u$widowed)
  list(focal = e$focal, kin = e$kin, from = e$start, to = e$to,
       lost = lost[c("focal", "kin")])
}
