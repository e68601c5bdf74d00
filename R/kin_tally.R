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
  # Focal persons by sex, then from the youngest: at any month, their cells
  # (sex, then age) never decrease, so sums by cell are sums of runs.
  focal <- which(Reduce(`|`, focal_at, rep(FALSE, nrow(opop))))
  focal <- focal[if (by_sex) {
    order(sex[focal], -birth[focal], method = "radix")
  } else {
    order(-birth[focal], method = "radix")
  }]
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
  # the focal positions of each sex
  blocks <- c(0L, if (by_sex) sum(sex[focal] == 0L), length(focal))
  spans <- lapply(types, function(type) {
    e <- if (type %in% union_kin) {
      partner_spans(unions, type, alive)
    } else {
      edges_of(type)
    }
    kin_spans(e, birth, death, kin_ok, focal, alive)
  })
  sums <- lapply(seq_along(months), function(i) {
    m <- months[i]
    cell <- (m - birth[focal]) %/% 12L + 1L
    if (by_sex) cell <- cell + n_ages * sex[focal]
    cell[!focal_at[[i]][focal]] <- NA_integer_
    kin_month(m, spans, cell, n_cells, alive, blocks,
              losses = m + 12L <= last_month)
  })
  kin_rows(sums, months, types, last_month, n_ages, by_sex)
}

# Each kin of `e` (focal, kin, and for partners the months [from, to) in
# which they count, and `lost`, the partners who may be lost) as spans of
# months: counted from `from` to before `to`, living from `from` to before
# `living_to`; and each kin lost (died from the focal person's birth month
# on): the month and the focal person's age in completed years then; all
# sorted by focal position. Kin of the sex not counted are dropped.
kin_spans <- function(e, birth, death, kin_ok, focal, alive) {
  never <- .Machine$integer.max
  sorted <- function(e) {
    if (is.null(kin_ok) && !is.unsorted(e$focal)) {
      return(e)
    }
    o <- order(e$focal, method = "radix")
    if (!is.null(kin_ok)) o <- o[kin_ok[e$kin[o]]]
    take(e, o)
  }
  lost <- sorted(e$lost %||% e[c("focal", "kin")])
  e <- sorted(e[intersect(c("focal", "kin", "from", "to"), names(e))])
  born <- birth[e$kin]
  end <- death[e$kin]
  end[end == 0L] <- never
  from <- if (is.null(e$from)) born else pmax(e$from, born)
  to <- e$to %||% rep(never, length(born))
  living_to <- pmin(to, end)
  died <- death[lost$kin]
  focal_birth <- birth[focal[lost$focal]]
  gone <- died > 0L & died >= focal_birth
  n_focal <- length(focal)
  first <- function(at) c(0L, cumsum(tabulate(at, n_focal)))
  list(focal = e$focal, born = born, from = from,
       to = if (alive) living_to else to,
       living_to = living_to, starts = first(e$focal),
       lost_focal = lost$focal[gone], died = died[gone],
       age_at_loss = (died[gone] - focal_birth[gone]) %/% 12L,
       lost_starts = first(lost$focal[gone]))
}

# The fields `fields` of spans `p` for the focal positions from lo to hi
# (pairs of bounds), or all of them when that leaves out little: the kin
# are sorted by focal position and `starts` says where each one's begin.
span_rows <- function(p, lo, hi, starts, fields) {
  from <- starts[lo] + 1L
  to <- starts[hi + 1L]
  rows <- unlist(Map(seq.int, from[from <= to], to[from <= to]))
  if (length(rows) > 0.7 * starts[length(starts)]) {
    return(p[fields])
  }
  lapply(p[fields], function(v) v[rows])
}

# Sums of `x` by runs of `size` values (the values sorted by cell, `size`
# the number in each cell).
run_sums <- function(x, size) {
  end <- cumsum(size)
  cs <- c(0, cumsum(as.double(x)))
  cs[end + 1L] - cs[end - size + 1L]
}

# Sums by cell (rows) and type (columns) at month `m`: focal persons and
# their kin counted, the ages of the living kin in completed years, and the
# kin lost (in the 12 months after `m`, and from each focal person's birth
# to the end of those months, with the focal person's age at the loss).
# `cell` is the cell of each focal position (NA for those who are not
# focal persons at `m`); cells never decrease along the positions, nor
# along the kin, which are sorted by focal position, so sums by cell are
# sums of runs.
kin_month <- function(m, spans, cell, n_cells, alive, blocks, losses) {
  is_focal <- !is.na(cell)
  focal_cell <- cell[is_focal]
  n <- tabulate(focal_cell, n_cells)
  # the first and last focal position of each block (sex)
  pos <- which(is_focal)
  block <- findInterval(pos - 1L, blocks)
  lo <- pos[!duplicated(block)]
  hi <- pos[!duplicated(block, fromLast = TRUE)]
  none <- numeric(n_cells)
  one <- function(p) {
    q <- span_rows(p, lo, hi, p$starts,
                   c("focal", "from", "to", "living_to", "born"))
    cf <- cell[q$focal]
    counted <- q$from <= m & q$to > m & !is.na(cf)
    living <- if (alive) counted else counted & q$living_to > m
    count <- tabulate(q$focal[counted], length(cell))[is_focal]
    dist <- tabulate(focal_cell + n_cells * pmin(count, 3L), 4L * n_cells)
    age <- (m - q$born[living]) %/% 12L
    size <- tabulate(cf[living], n_cells)
    c(run_sums(count, n), run_sums(count * count, n), dist, size,
      run_sums(age, size), run_sums(age * age, size),
      if (losses) lost_sums(p) else c(none, none, none))
  }
  lost_sums <- function(p) {
    q <- span_rows(p, lo, hi, p$lost_starts,
                   c("lost_focal", "died", "age_at_loss"))
    lc <- cell[q$lost_focal]
    gone <- !is.na(lc) & q$died <= m + 12L
    lost <- tabulate(lc[gone], n_cells)
    c(lost, run_sums(q$age_at_loss[gone], lost),
      tabulate(lc[gone & q$died > m], n_cells))
  }
  sums <- vapply(spans, one, numeric(length(kin_sums) * n_cells))
  dim(sums) <- c(n_cells, length(kin_sums), length(spans))
  dimnames(sums) <- list(NULL, kin_sums, NULL)
  list(n = n, sums = sums)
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
