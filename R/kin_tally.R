# Kin of the focal persons of several months, summarised by focal age (and
# sex): the kin are found once for every person who is a focal person at
# one of the months, then each month keeps its own focal persons and kin.

count_kin_by_age <- function(opop, omar, months, types, default_types, alive,
                             focal_sex, focal_age, group, kin_sex,
                             last_month = NULL, by_sex = TRUE) {
  require_columns(opop, c("id", "sex", "birthdate", "deathdate", "mother",
                          "father"), "the persons table")
  types <- check_kin_codes(types, omar, default_types)
  if (!is.logical(alive) || length(alive) != 1 || is.na(alive)) {
    stop("alive must be TRUE or FALSE", call. = FALSE)
  }
  kin_sex <- match.arg(kin_sex, c("all", "female", "male"))
  if (!is.null(focal_age) &&
      (!is.numeric(focal_age) || anyNA(focal_age))) {
    stop("focal_age must hold ages in completed years", call. = FALSE)
  }
  birth <- as.integer(opop$birthdate)
  death <- as.integer(opop$deathdate)
  sex <- sex_code(opop$sex)
  chosen <- rep(TRUE, nrow(opop))
  if (!is.null(focal_sex)) chosen <- chosen & sex %in% sex_code(focal_sex)
  if (!is.null(group)) {
    require_columns(opop, "group", "the persons table")
    chosen <- chosen & opop$group %in% group
  }
  focal_at <- lapply(months, function(m) {
    keep <- chosen & birth <= m & (death == 0L | death > m)
    if (!is.null(focal_age)) keep <- keep & (m - birth) %/% 12L %in% focal_age
    keep
  })
  focal <- which(Reduce(`|`, focal_at, rep(FALSE, nrow(opop))))
  fam <- family_links(opop)
  edges_of <- kin_edges(setdiff(types, union_kin), fam, focal, birth)
  unions <- if (any(union_kin %in% types)) {
    union_edges(omar, focal, fam, death)
  }
  kin_ok <- if (kin_sex == "all") NULL else sex == sex_code(kin_sex)
  if (is.null(last_month) || is.na(last_month)) {
    last_month <- max(birth, death)
  }
  n_ages <- 1L + max(0L, vapply(seq_along(months), function(i) {
    max(-1L, (months[i] - birth[focal][focal_at[[i]][focal]]) %/% 12L)
  }, 0L))
  n_cells <- if (by_sex) 2L * n_ages else n_ages
  losses <- months + 12L <= last_month
  spans <- lapply(types, function(type) {
    e <- if (type %in% union_kin) {
      partner_spans(unions, type, alive)
    } else {
      edges_of(type)
    }
    kin_spans(e, birth, death, kin_ok, focal, alive, any(losses))
  })
  sums <- lapply(seq_along(months), function(i) {
    m <- months[i]
    cell <- (m - birth[focal]) %/% 12L + 1L
    if (by_sex) cell <- cell + n_ages * sex[focal]
    cell[!focal_at[[i]][focal]] <- NA_integer_
    kin_month(m, spans, cell, n_cells, alive, losses[i])
  })
  kin_rows(sums, months, types, last_month, n_ages, by_sex)
}

# Each kin of `e` (focal, kin, and for partners the months [from, to) in
# which they count, and `lost`, the partners who may be lost) as spans of
# months: counted from `from` to before `to`, living from `from` to before
# `living_to`; and, when `losses`, each kin lost (died from the focal
# person's birth month on): the month and the focal person's age in
# completed years then. Kin of the sex not counted are dropped.
kin_spans <- function(e, birth, death, kin_ok, focal, alive, losses) {
  never <- .Machine$integer.max
  lost <- e$lost %||% e[c("focal", "kin")]
  e <- e[intersect(c("focal", "kin", "from", "to"), names(e))]
  if (!is.null(kin_ok)) {
    e <- take(e, kin_ok[e$kin])
    lost <- take(lost, kin_ok[lost$kin])
  }
  born <- birth[e$kin]
  end <- death[e$kin]
  end[end == 0L] <- never
  from <- if (is.null(e$from)) born else pmax(e$from, born)
  to <- e$to %||% rep(never, length(born))
  living_to <- pmin(to, end)
  out <- list(focal = e$focal, born = born, from = from,
              to = if (alive) living_to else to, living_to = living_to)
  if (losses) {
    died <- death[lost$kin]
    focal_birth <- birth[focal[lost$focal]]
    gone <- died > 0L & died >= focal_birth
    out$lost_focal <- lost$focal[gone]
    out$died <- died[gone]
    out$age_at_loss <- (died[gone] - focal_birth[gone]) %/% 12L
  }
  out
}

# Cells (rows) by values 0 .. max(value) (columns): the number of pairs
# (cell, value), as doubles.
cell_values <- function(cell, value, n_cells) {
  width <- max(value, 0L) + 1L
  tab <- as.double(tabulate(cell + n_cells * value, n_cells * width))
  dim(tab) <- c(n_cells, width)
  tab
}

# Sums by cell of the values 0, 1, ... of a table of cell_values(), or of
# their squares.
value_sums <- function(tab, power = 1) {
  as.vector(tab %*% (seq_len(ncol(tab)) - 1)^power)
}

# Sums by cell (rows) and type (columns) at month `m`: focal persons and
# their kin counted, the ages of the living kin in completed years, and,
# when `losses`, the kin lost (in the 12 months after `m`, and from each
# focal person's birth to the end of those months, with the focal person's
# age at the loss). `cell` is the cell of each focal position (NA for those
# who are not focal persons at `m`).
kin_month <- function(m, spans, cell, n_cells, alive, losses) {
  is_focal <- !is.na(cell)
  focal_cell <- cell[is_focal]
  none <- rep(NA_real_, n_cells)
  one <- function(p) {
    cf <- cell[p$focal]
    counted <- p$from <= m & p$to > m & !is.na(cf)
    living <- if (alive) counted else counted & p$living_to > m
    count <- tabulate(p$focal[counted], length(cell))[is_focal]
    counts <- cell_values(focal_cell, count, n_cells)
    width <- ncol(counts)
    ages <- cell_values(cf[living], (m - p$born[living]) %/% 12L, n_cells)
    lost <- if (losses) {
      lc <- cell[p$lost_focal]
      gone <- !is.na(lc) & p$died <= m + 12L
      at_loss <- cell_values(lc[gone], p$age_at_loss[gone], n_cells)
      c(rowSums(at_loss), value_sums(at_loss),
        tabulate(lc[gone & p$died > m], n_cells))
    } else {
      c(none, none, none)
    }
    c(value_sums(counts), value_sums(counts, 2), counts[, 1],
      if (width > 1) counts[, 2] else numeric(n_cells),
      if (width > 2) counts[, 3] else numeric(n_cells),
      rowSums(counts[, -(1:3), drop = FALSE]), rowSums(ages),
      value_sums(ages), value_sums(ages, 2), lost)
  }
  sums <- vapply(spans, one, numeric(length(kin_sums) * n_cells))
  dim(sums) <- c(n_cells, length(kin_sums), length(spans))
  dimnames(sums) <- list(NULL, kin_sums, NULL)
  list(n = tabulate(focal_cell, n_cells), sums = sums)
}

# The sums of kin_month() for each cell and type, in order.
kin_sums <- c("total", "squares", "d0", "d1", "d2", "d3", "n_living",
              "age_sum", "age_squares", "cum_dead", "age_lost", "dead")

# One data frame of the sums of kin_month() for each month, one row per
# month, type and cell with focal persons, by month, type, focal age and
# sex.
kin_rows <- function(sums, months, types, last_month, n_ages, by_sex) {
  n_cells <- if (by_sex) 2L * n_ages else n_ages
  cell <- seq_len(n_cells) - 1L
  n_types <- length(types)
  parts <- lapply(seq_along(months), function(i) {
    has <- which(sums[[i]]$n > 0)
    has <- has[order(cell[has] %% n_ages, cell[has] %/% n_ages)]
    # rows: the cells with focal persons within each type
    tab <- matrix(aperm(sums[[i]]$sums[has, , , drop = FALSE], c(1, 3, 2)),
                  ncol = length(kin_sums))
    list(tab = tab, month = rep(months[i], nrow(tab)),
         type = rep(seq_len(n_types), each = length(has)),
         cell = rep(cell[has], n_types),
         n = rep(sums[[i]]$n[has], n_types))
  })
  part <- function(name) unlist(lapply(parts, `[[`, name))
  r <- do.call(rbind, lapply(parts, `[[`, "tab"))
  colnames(r) <- kin_sums
  n <- part("n")
  cell <- part("cell")
  month <- part("month")
  v <- function(name) as.vector(r[, name])
  na_where <- function(x, none) replace(x, none, NA_real_)
  mean <- v("total") / n
  n_living <- v("n_living")
  mean_age <- na_where(v("age_sum") / n_living, n_living == 0)
  known <- na_where(rep(1, length(n)), month + 12L > last_month)
  cum_dead <- v("cum_dead")
  out <- list(month = as.integer(month), kin = types[part("type")],
              focal_age = as.integer(cell %% n_ages))
  if (by_sex) out$focal_sex <- sex_factor(cell %/% n_ages)
  out <- c(out, list(
    n_focal = as.integer(n), mean = mean,
    var = pmax(v("squares") / n - mean^2, 0),
    share_0 = v("d0") / n, share_1 = v("d1") / n, share_2 = v("d2") / n,
    share_3plus = v("d3") / n, mean_age = mean_age,
    sd_age = na_where(sqrt(pmax(v("age_squares") / n_living - mean_age^2, 0)),
                      n_living == 0),
    count_dead = known * v("dead") / n,
    count_cum_dead = known * cum_dead / n,
    mean_age_lost = known * na_where(v("age_lost") / cum_dead, cum_dead == 0)
  ))
  structure(out, class = "data.frame", row.names = c(NA, -length(n)))
}
