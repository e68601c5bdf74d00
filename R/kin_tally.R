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
  if (is.null(last_month) || is.na(last_month)) {
    last_month <- max(birth, death)
  }
  fm <- focal_months(birth, death, sex, chosen, months, focal_age, by_sex)
  focal <- fm$focal
  fam <- family_links(opop)
  edges_of <- kin_edges(setdiff(types, union_kin), fam, focal, birth)
  unions <- if (any(union_kin %in% types)) {
    union_edges(omar, focal, fam, death)
  }
  kin_ok <- if (kin_sex == "all") NULL else sex == sex_code(kin_sex)
  losses <- fm$months + 12L <= last_month
  n_kin <- integer()
  tally <- function(type, e = NULL) {
    if (type %in% union_kin) {
      e <- partner_spans(unions, type, alive)
    } else {
      e <- e %||% edges_of(type)
      n_kin[[type]] <<- length(e$kin)
    }
    kin_type_sums(kin_spans(e, birth, death, kin_ok, focal, alive,
                            any(losses)), fm, alive, losses)
  }
  # a type split into others is their sum when its kin are exactly theirs
  whole <- names(kin_splits)[vapply(names(kin_splits), function(type) {
    type %in% types && all(names(kin_splits[[type]]) %in% types)
  }, TRUE)]
  tallies <- list()
  for (type in setdiff(types, whole)) tallies[[type]] <- tally(type)
  for (type in whole) {
    e <- edges_of(type)
    n_kin[[type]] <- length(e$kin)
    parts <- kin_splits[[type]]
    tallies[[type]] <- if (sum(parts * n_kin[names(parts)]) == n_kin[[type]]) {
      Reduce(function(a, b) Map(`+`, a, b), Map(
        function(part, sign) lapply(tallies[[part]], `*`, sign),
        names(parts), parts
      ))
    } else {
      tally(type, e)
    }
  }
  sums <- lapply(types, function(type) {
    cbind(count_sums(tallies[[type]]$count, fm), tallies[[type]]$rest,
          deparse.level = 0)
  })
  kin_rows(sums, fm, months, types, last_month)
}

# The focal persons of each month and their cells: `focal`, the rows of
# the persons who are focal persons at one of the months at least (in row
# order); the months sorted (`months`); and the pairs (focal person, month)
# at which a focal person is counted, sorted by `cell`, the cell (focal age,
# and sex when `by_sex`) within the month: `cell` numbers the cells of the
# first month from 1 to `n_cells`, then those of the second and so on
# (`n_all` in all). `rank` gives the place of each pair in that order, for
# the focal positions by months (the month varying fastest; NA where a
# person is not a focal person); `month` is each pair's month, `n` the
# number of pairs by cell and `ends` the last place of each cell.
focal_months <- function(birth, death, sex, chosen, months, focal_age,
                         by_sex) {
  never <- .Machine$integer.max
  sorted <- sort(months)
  n_months <- length(sorted)
  end <- death
  end[end == 0L] <- never
  rows <- which(chosen & birth <= sorted[n_months] & end > sorted[1])
  born <- birth[rows]
  at <- lapply(sorted, function(m) {
    at <- born <= m & end[rows] > m
    if (!is.null(focal_age)) at <- at & (m - born) %/% 12L %in% focal_age
    if (by_sex) at <- at & !is.na(sex[rows])
    at
  })
  is_focal <- Reduce(`|`, at)
  focal <- rows[is_focal]
  position <- cumsum(is_focal)
  oldest <- vapply(seq_len(n_months), function(i) {
    if (any(at[[i]])) (sorted[i] - min(born[at[[i]]])) %/% 12L else 0L
  }, 0L)
  n_ages <- 1L + max(oldest)
  n_cells <- if (by_sex) 2L * n_ages else n_ages
  # within sex, the youngest first: the cells of every month in order
  by_cell <- if (by_sex) {
    order(sex[rows], -born, method = "radix")
  } else {
    order(-born, method = "radix")
  }
  rank <- rep(NA_integer_, length(focal) * n_months)
  cell <- month <- vector("list", n_months)
  placed <- 0L
  for (i in seq_len(n_months)) {
    r <- by_cell[at[[i]][by_cell]]
    c_i <- (sorted[i] - born[r]) %/% 12L + (1L + n_cells * (i - 1L))
    if (by_sex) c_i <- c_i + n_ages * sex[rows[r]]
    rank[(position[r] - 1L) * n_months + i] <- placed + seq_along(r)
    placed <- placed + length(r)
    cell[[i]] <- c_i
    month[[i]] <- rep.int(sorted[i], length(r))
  }
  cell <- unlist(cell)
  n_all <- n_cells * n_months
  n <- tabulate(cell, n_all)
  list(focal = focal, months = sorted, n_ages = n_ages, n_cells = n_cells,
       rank = rank, cell = cell, month = unlist(month), n = n, n_all = n_all,
       by_sex = by_sex, birth = birth[focal], end = end[focal])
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

# Sums of `x` (whole numbers) over consecutive runs of it ending at `ends`
# (runs may be empty), as doubles. The running sums stay in integers where
# they cannot overflow (half the memory, and these vectors are long).
run_sums <- function(x, ends) {
  if (length(x) == 0L) return(numeric(length(ends)))
  if (length(x) * max(max(x), -min(x)) < .Machine$integer.max) {
    running <- cumsum(x)
  } else {
    running <- cumsum(as.double(x))
  }
  empty <- ends == 0L
  ends[empty] <- NA_integer_
  at_ends <- as.double(running[ends])
  at_ends[empty] <- 0
  at_ends - c(0, at_ends[-length(at_ends)])
}

# The places, among the pairs (focal person, month) of `fm`, at which the
# pairs of `focal` (positions) are counted: from month `from` to before
# `to`, during the focal person's life. `at` holds them pair after pair;
# `each(x)` repeats a value of each pair for its places.
pairs_by_month <- function(fm, focal, from, to) {
  months <- fm$months
  from <- pmax.int(from, fm$birth[focal])
  to <- pmin.int(to, fm$end[focal])
  before <- findInterval(from - 1L, months)
  n <- pmax.int(findInterval(to - 1L, months) - before, 0L)
  at <- fm$rank[rep.int((focal - 1L) * length(months) + before, n) +
                  sequence(n)]
  known <- if (anyNA(at)) !is.na(at)
  if (!is.null(known)) at <- at[known]
  each <- function(x) {
    x <- rep.int(x, n)
    if (is.null(known)) x else x[known]
  }
  list(at = at, each = each)
}

# Sums of `x` by `cell` (whole numbers from 1 to the length of `ends`),
# with `ends` the last position of each cell among the values sorted by
# cell.
cell_sums <- function(cell, x, ends) {
  run_sums(x[order(cell, method = "radix")], ends)
}

# Sums by cell of `fm` (rows) and of kin_sums (columns) for the kin of one
# type as kin_spans() gives them: focal persons and their kin counted, the
# ages of the living kin in completed years, and, for the months where
# `losses`, the kin lost (in the 12 months after the month, and from each
# focal person's birth to the end of those months, with the focal person's
# age at the loss).
kin_type_sums <- function(p, fm, alive, losses) {
  n_all <- fm$n_all
  k <- pairs_by_month(fm, p$focal, p$from, p$to)
  count <- tabulate(k$at, length(fm$cell))
  living <- k$at
  born <- k$each(p$born)
  if (!alive) {
    keep <- k$each(p$living_to) > fm$month[living]
    living <- living[keep]
    born <- born[keep]
  }
  age <- (fm$month[living] - born) %/% 12L
  living <- fm$cell[living]
  n_living <- tabulate(living, n_all)
  age <- age[order(living, method = "radix")]
  ends <- cumsum(n_living)
  rest <- cbind(n_living, run_sums(age, ends), run_sums(age * age, ends),
                deparse.level = 0)
  lost <- if (any(losses)) {
    l <- pairs_by_month(fm, p$lost_focal, p$died - 12L,
                        rep(.Machine$integer.max, length(p$died)))
    lc <- fm$cell[l$at]
    died <- l$each(p$died)
    n_lost <- tabulate(lc, n_all)
    dead <- cbind(n_lost,
                  cell_sums(lc, l$each(p$age_at_loss), cumsum(n_lost)),
                  tabulate(lc[died > fm$month[l$at]], n_all))
    dead[!rep(losses, each = fm$n_cells), ] <- NA_real_
    dead
  } else {
    matrix(NA_real_, n_all, 3L)
  }
  list(count = count, rest = cbind(rest, lost, deparse.level = 0))
}

# The sums by cell of the numbers of kin `count` of each place of `fm`: their
# total and squares, and the numbers of places with 0, 1, 2, 3 or more kin.
count_sums <- function(count, fm) {
  n_all <- fm$n_all
  has <- which(count > 0L)
  n_kin <- count[has]
  cell <- fm$cell[has]
  spread <- matrix(tabulate(cell + n_all * (pmin.int(n_kin, 3L) - 1L),
                            3L * n_all), ncol = 3L)
  ends <- cumsum(tabulate(cell, n_all))
  cbind(run_sums(n_kin, ends), run_sums(n_kin * n_kin, ends),
        fm$n - rowSums(spread), spread, deparse.level = 0)
}

# Types whose kin other types split (each kin in one part only when the
# numbers of kin add up): siblings into older and younger ones, and
# half-siblings as all siblings less full ones, and so on; with the sign of
# each part. A type's parts come before it.
kin_splits <- list(s = c(os = 1L, ys = 1L), hs = c(s = 1L, fs = -1L),
                   a = c(oa = 1L, ya = 1L), c = c(coa = 1L, cya = 1L),
                   n = c(nos = 1L, nys = 1L))

# The columns of kin_type_sums(), in order.
kin_sums <- c("total", "squares", "d0", "d1", "d2", "d3", "n_living",
              "age_sum", "age_squares", "cum_dead", "age_lost", "dead")

# One data frame of the sums of kin_type_sums() for each type, one row per
# month (in the order of `months`), type and cell with focal persons, by
# month, type, focal age and sex.
kin_rows <- function(sums, fm, months, types, last_month) {
  n_ages <- fm$n_ages
  n_cells <- fm$n_cells
  by_sex <- fm$by_sex
  # the cells of a month by focal age, then sex
  by_age <- as.vector(rbind(seq_len(n_ages),
                            if (by_sex) n_ages + seq_len(n_ages)))
  cells <- lapply(match(months, fm$months), function(i) {
    cell <- by_age + n_cells * (i - 1L)
    cell[fm$n[cell] > 0]
  })
  # rows by month, type and cell
  n_types <- length(types)
  n_all <- fm$n_all
  rows <- unlist(lapply(cells, function(cell) {
    cell + rep(n_all * length(kin_sums) * (seq_len(n_types) - 1L),
               each = length(cell))
  }))
  sums <- unlist(sums)
  v <- function(name) sums[rows + n_all * (match(name, kin_sums) - 1L)]
  cell <- (rows - 1L) %% n_all
  n <- fm$n[cell + 1L]
  month <- fm$months[cell %/% n_cells + 1L]
  cell <- cell %% n_cells
  type <- (rows - 1L) %/% (n_all * length(kin_sums)) + 1L
  na_where <- function(x, none) replace(x, none, NA_real_)
  mean <- v("total") / n
  n_living <- v("n_living")
  mean_age <- na_where(v("age_sum") / n_living, n_living == 0)
  known <- na_where(rep(1, length(n)), month + 12L > last_month)
  cum_dead <- v("cum_dead")
  out <- list(month = as.integer(month), kin = types[type],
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
