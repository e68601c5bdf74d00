# An independent finder of kin, by merges of (ego, kin) pairs one link at a
# time, to check kin() and kin_summary(), which find kin by index
# arithmetic. Types: "parents", "siblings", "children", "grandparents",
# "grandchildren", "spouses", "partners", "aunts_uncles", "cousins".
chain_kin <- function(opop, omar, ego, type, alive = TRUE, month) {
  pairs <- function(ego, kin) {
    ok <- !is.na(kin) & kin > 0 & kin != ego
    out <- data.frame(ego = ego[ok], kin = kin[ok])
    out[!duplicated(out), , drop = FALSE]
  }
  chain <- function(pr, step) {
    if (nrow(pr) == 0) return(pr)
    nxt <- step(unique(pr$kin))
    m <- merge(pr, nxt, by.x = "kin", by.y = "ego", suffixes = c("", ".next"))
    pairs(m$ego, m$kin.next)
  }
  id <- opop$id
  parents_of <- function(ids) {
    at <- match(ids, id)
    ok <- !is.na(at)
    pairs(rep(ids[ok], 2), c(opop$mother[at[ok]], opop$father[at[ok]]))
  }
  children_of <- function(ids) {
    pc <- data.frame(ego = c(opop$mother, opop$father), kin = c(id, id))
    pc <- pc[pc$ego > 0 & pc$ego %in% ids, , drop = FALSE]
    pairs(pc$ego, pc$kin)
  }
  siblings_of <- function(ids) chain(parents_of(ids), children_of)
  found <- switch(type,
    parents = parents_of(ego),
    children = children_of(ego),
    siblings = siblings_of(ego),
    grandparents = chain(parents_of(ego), parents_of),
    grandchildren = chain(children_of(ego), children_of),
    aunts_uncles = chain(parents_of(ego), siblings_of),
    cousins = chain(chain(parents_of(ego), siblings_of), children_of),
    spouses = , partners = {
      u <- omar[omar$start_date <= month, , drop = FALSE]
      if (type == "spouses") {
        u <- u[u$end_date == 0 | u$end_date > month, , drop = FALSE]
      }
      both <- pairs(c(u$wife, u$husband), c(u$husband, u$wife))
      both[both$ego %in% ego, , drop = FALSE]
    }
  )
  at <- match(found$kin, id)
  found <- found[!is.na(at), , drop = FALSE]
  at <- at[!is.na(at)]
  keep <- opop$birthdate[at] <= month
  if (alive) {
    keep <- keep & (opop$deathdate[at] == 0 | opop$deathdate[at] > month)
  }
  found <- found[keep, , drop = FALSE]
  data.frame(ego = found$ego, kin = found$kin,
             sex = sex_factor(opop$sex[at[keep]]))
}
