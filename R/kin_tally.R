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
  # the pairs (focal, kin) of the parts of types, as one number each
  pairs <- list()
  tally <- function(type, e = NULL) {
    if (type %in% union_kin) {
      e <- partner_spans(unions, type, alive)
    } else {
      e <- e %||% edges_of(type)
      if (type %in% split_parts) {
        pairs[[type]] <<- e$focal * (nrow(opop) + 1) + e$kin
      }
    }
    kin_type_sums(kin_spans(e, fm, kin_ok, alive), fm, birth, death, alive,
                  losses, counts = !type %in% one_kin)
  }
  # a type split into others is their sum when its kin are exactly theirs
  whole <- names(kin_splits)[vapply(names(kin_splits), function(type) {
    type %in% types && all(names(kin_splits[[type]]) %in% types)
  }, TRUE)]
  tallies <- list()
  for (type in setdiff(types, whole)) tallies[[type]] <- tally(type)
  for (type in whole) {
    parts <- kin_splits[[type]]
    split <- type %in% names(always_split) ||
      anyDuplicated(unlist(pairs[names(parts)], use.names = FALSE)) == 0L
    tallies[[type]] <- if (split) {
      add_parts(tallies[names(parts)], parts)
    } else {
      tally(type)
    }
  }
  sums <- lapply(types, function(type) {
    t <- tallies[[type]]
    spread <- if (type %in% one_kin) {
      one_kin_sums(t$total, fm)
    } else {
      count_sums(t$count, fm)
    }
    c(t, spread)[kin_sums]
  })
  kin_rows(sums, fm, months, types)
}

# The focal persons of each month and their cells: `focal`, the rows of
# the persons who are focal persons at one of the months at least (in row
# order); the months sorted (`months`); and the pairs (focal person, month)
# at which a focal person is counted ("places"), laid out person after
# person and, for each person, month after month, from the first month the
# person is living to the last. `cell` is the cell of each place (focal age,
# and sex when `by_sex`, within the month; NA where `focal_age` leaves the
# place out): it numbers the cells of the first month from 1 to `n_cells`,
# then those of the second and so on (`n_all` in all), and `n` counts the
# places of each. `month` and `month_number` are each place's month and its
# number among the months sorted, and `first_place` the place of each focal
# person's first month. For every person, `born_after`, `dead_after` and
# `lost_after` are the numbers of months before the birth, the death (or
# the end) and the year before the death. When there are several months,
# evenly spaced by whole years, `years_apart` is that number of years.
focal_months <- function(birth, death, sex, chosen, months, focal_age,
                         by_sex) {
  never <- .Machine$integer.max
  sorted <- sort(months)
  n_months <- length(sorted)
  end <- death
  end[end == 0L] <- never
  # for every person, the months before birth and before death (or the
  # end), by their number among the months sorted
  born_after <- month_index(birth, sorted)
  dead_after <- month_index(end, sorted)
  # and the months before the year before death
  lost_after <- month_index(death - 12L, sorted)
  if (by_sex) chosen <- chosen & !is.na(sex)
  focal <- which(chosen & born_after < dead_after)
  p <- person_months(focal, birth, born_after, dead_after, sorted)
  if (!is.null(focal_age)) {
    keep <- p$age %in% focal_age
    # persons who have none of these ages are no focal persons
    counted <- tabulate(p$person[keep], length(birth)) > 0L
    if (!all(counted[focal])) {
      focal <- focal[counted[focal]]
      p <- person_months(focal, birth, born_after, dead_after, sorted)
      keep <- p$age %in% focal_age
    }
  }
  age <- p$age
  number <- p$number
  n_ages <- 1L + max(if (is.null(focal_age)) age else age[keep], 0L)
  n_cells <- if (by_sex) 2L * n_ages else n_ages
  cell <- age + 1L + n_cells * (number - 1L)
  if (by_sex) cell <- cell + n_ages * sex[p$person]
  if (!is.null(focal_age)) cell[!keep] <- NA_integer_
  n_all <- n_cells * n_months
  steps <- diff(sorted)
  years_apart <- if (n_months > 1L && all(steps == steps[1L]) &&
                     steps[1L] %% 12L == 0L) {
    steps[1L] %/% 12L
  }
  list(focal = focal, months = sorted, n_ages = n_ages, n_cells = n_cells,
       cell = cell, month_number = number, month = sorted[number],
       n = tabulate(cell, n_all), n_all = n_all, by_sex = by_sex,
       birth = birth[focal], born_after = born_after,
       dead_after = dead_after, lost_after = lost_after,
       focal_born_after = born_after[focal],
       focal_dead_after = dead_after[focal], first_place = p$first,
       years_apart = years_apart)
}

# The months in which each person of `persons` is living, person after
# person: their numbers among the months `sorted`, the person and the
# person's age in completed years; and where each person's months start.
person_months <- function(persons, birth, born_after, dead_after, sorted) {
  n_alive <- dead_after[persons] - born_after[persons]
  number <- sequence(n_alive, from = born_after[persons] + 1L)
  person <- rep.int(persons, n_alive)
  list(number = number, person = person,
       age = (sorted[number] - birth[person]) %/% 12L,
       first = cumsum(n_alive) - n_alive + 1L)
}

# The number of months of `sorted` before each month of `x`.
month_index <- function(x, sorted) findInterval(x - 1L, sorted)

# Whether running sums of `n` whole numbers, each at most `most` in size,
# stay within integers.
sums_fit <- function(n, most) as.double(n) * most < .Machine$integer.max

# Sums of `x` (whole numbers, at most `most` in size) over consecutive runs
# of it ending at `ends` (runs may be empty), as doubles. The running sums
# stay in integers where they cannot overflow (half the memory, and these
# vectors are long).
run_sums <- function(x, ends, most) {
  n <- length(ends)
  if (length(x) == 0L) return(numeric(n))
  if (sums_fit(length(x), most)) {
    running <- cumsum(x)
  } else {
    running <- cumsum(as.double(x))
  }
  # `ends` never decreases: the runs left empty before the first value are
  # the zeros it starts with, which the subscript drops
  at_ends <- running[ends]
  at_ends <- c(numeric(n - length(at_ends) + 1L), at_ends)
  # ranges, not negative subscripts, which build index vectors
  at_ends[2L:(n + 1L)] - at_ends[seq_len(n)]
}

# The squares of `x` (whole numbers, at most `most` in size), made in
# doubles at once where their running sums would leave integers.
square <- function(x, most) {
  if (sums_fit(length(x), most * most)) x * x else as.double(x) * x
}

# The places, among the pairs (focal person, month) of `fm`, of the pairs
# of `focal` (positions): the months after the first `before` of the months
# sorted, up to the month numbered `last`. `at` holds them pair after pair;
# `each(x)` repeats a value of each pair for its places, and `n` is the
# number of places of each pair (NULL for one month, where a pair has one
# place or none).
places <- function(fm, focal, before, last) {
  if (length(fm$months) == 1L) {
    counted <- which(last > before)
    return(list(at = fm$first_place[focal[counted]],
                each = function(x) x[counted]))
  }
  n <- last - before
  n[n < 0L] <- 0L
  list(at = sequence(n, from = fm$first_place[focal] + before -
                      fm$focal_born_after[focal]),
       each = function(x) rep.int(x, n), n = n)
}

# The ages in completed years at the places `k` (places()) of kin born in
# the months `born`, counted after the first `before` months. When the
# months are whole years apart, evenly, a kin's ages at them run from the
# age at the first month by that number of years.
kin_ages <- function(fm, k, before, born) {
  step <- fm$years_apart
  if (is.null(k$n) || is.null(step)) {
    return((fm$month[k$at] - k$each(born)) %/% 12L)
  }
  first <- fm$months[pmin.int(before + 1L, length(fm$months))]
  sequence(k$n, from = (first - born) %/% 12L, by = step)
}

# The kin of `e` (focal, kin, and for partners the months [from, to) in
# which they count, and `lost`, the partners who may be lost) by the months
# of `fm` sorted, during the focal person's life: counted after the first
# `before` up to `last`, living up to `living_last`. Kin of the sex not
# counted (`kin_ok` FALSE) are dropped.
kin_spans <- function(e, fm, kin_ok, alive) {
  lost <- e$lost %||% e[c("focal", "kin")]
  e <- e[intersect(c("focal", "kin", "from", "to"), names(e))]
  if (!is.null(kin_ok)) {
    e <- take(e, kin_ok[e$kin])
    lost <- take(lost, kin_ok[lost$kin])
  }
  before <- pmax.int(fm$born_after[e$kin], fm$focal_born_after[e$focal])
  last <- fm$focal_dead_after[e$focal]
  if (!is.null(e$from)) {
    before <- pmax.int(before, month_index(e$from, fm$months))
    last <- pmin.int(last, month_index(e$to, fm$months))
  }
  living_last <- pmin.int(fm$dead_after[e$kin], last)
  list(focal = e$focal, kin = e$kin, before = before,
       last = if (alive) living_last else last, living_last = living_last,
       lost = lost)
}

# Sums by `cell` (whole numbers from 1 to `n_all`, `n` of each) of `x`
# (whole numbers from 0 to `most`) and, when `squares`, of its squares: from
# a table of cells by value where it is smaller than `x` (one month of a
# large population), otherwise from the values sorted by cell.
cell_sums <- function(cell, x, n_all, n, most, squares = TRUE) {
  width <- most + 1L
  if (as.double(n_all) * width < length(x)) {
    tab <- matrix(as.double(tabulate(cell + n_all * x, n_all * width)), n_all)
    value <- seq_len(width) - 1
    return(list(sum = as.vector(tab %*% value),
                squares = if (squares) as.vector(tab %*% value^2)))
  }
  x <- x[order(cell, method = "radix")]
  ends <- cumsum(n)
  list(sum = run_sums(x, ends, most),
       squares = if (squares) run_sums(square(x, most), ends, most * most))
}

# Sums by cell of `fm` for the kin of one type as kin_spans() gives them,
# the columns of kin_sums but those count_sums() makes of `count` (the
# number of kin at each place of `fm`, when `counts`): kin counted, the ages
# of the living kin in completed years, and, for the months where `losses`,
# the kin lost (in the 12 months after the month, and from each focal
# person's birth to the end of those months, with the focal person's age at
# the loss).
kin_type_sums <- function(p, fm, birth, death, alive, losses,
                          counts = TRUE) {
  n_all <- fm$n_all
  k <- places(fm, p$focal, p$before, p$last)
  count <- if (counts) tabulate(k$at, length(fm$cell))
  age <- kin_ages(fm, k, p$before, birth[p$kin])
  living <- fm$cell[k$at]
  if (!alive) {
    all_cells <- living
    keep <- k$each(p$living_last) >= fm$month_number[k$at]
    living <- living[keep]
    age <- age[keep]
  }
  n_living <- tabulate(living, n_all)
  total <- if (alive) n_living else tabulate(all_cells, n_all)
  ages <- cell_sums(living, age, n_all, n_living, max(age, 0L))
  lost <- if (any(losses)) {
    kin_lost(p$lost, fm, birth, death, losses)
  } else {
    none <- rep(NA_real_, n_all)
    list(cum_dead = none, age_lost = none, dead = none)
  }
  c(list(count = count, total = total, n_living = n_living,
         age_sum = ages$sum, age_squares = ages$squares), lost)
}

# Sums by cell of the kin of `lost` (focal, kin) who died from the focal
# person's birth month on: the kin lost in the 12 months after a month and
# before (with the focal person's age at the loss in completed years), and
# those of the 12 months after it; NA for months the data do not cover.
kin_lost <- function(lost, fm, birth, death, losses) {
  n_all <- fm$n_all
  died <- death[lost$kin]
  focal_birth <- fm$birth[lost$focal]
  gone <- which(died > 0L & died >= focal_birth)
  focal <- lost$focal[gone]
  died <- died[gone]
  l <- places(fm, focal, pmax.int(fm$lost_after[lost$kin[gone]],
                                  fm$focal_born_after[focal]),
              fm$focal_dead_after[focal])
  cell <- fm$cell[l$at]
  n_lost <- tabulate(cell, n_all)
  age <- l$each((died - focal_birth[gone]) %/% 12L)
  out <- list(cum_dead = n_lost,
              age_lost = cell_sums(cell, age, n_all, n_lost, max(age, 0L),
                                   squares = FALSE)$sum,
              dead = tabulate(cell[l$each(died) > fm$month[l$at]], n_all))
  unknown <- rep(!losses, each = fm$n_cells)
  if (any(unknown)) {
    for (name in names(out)) out[[name]][unknown] <- NA
  }
  out
}

# The sums by cell of the numbers of kin `count` of each place of `fm`: their
# squares, and the numbers of places with 0, 1, 2, 3 or more kin.
count_sums <- function(count, fm) {
  n_all <- fm$n_all
  most <- max(count, 0L)
  width <- max(most, 2L) + 1L
  if (as.double(n_all) * width <= 2 * length(count)) {
    # places by cell (rows) and number of kin (columns, from 0)
    spread <- tabulate(fm$cell + n_all * count, n_all * width)
    dim(spread) <- c(n_all, width)
    squares <- spread %*% (seq_len(width) - 1)^2
    dim(squares) <- NULL
  } else {
    # places by cell and number of kin, 0, 1 or 2 (the others fall outside)
    spread <- tabulate(fm$cell + n_all * pmin.int(count, 3L), 3L * n_all)
    dim(spread) <- c(n_all, 3L)
    # the squares summed over the places in order of cell
    count <- count[order(fm$cell, method = "radix")]
    squares <- run_sums(square(count, most), cumsum(fm$n), most * most)
  }
  d0 <- spread[, 1L]
  d1 <- spread[, 2L]
  d2 <- spread[, 3L]
  list(squares = squares, d0 = d0, d1 = d1, d2 = d2, d3 = fm$n - d0 - d1 - d2)
}

# Types of which a person has one at most: their sums of squares and
# numbers of places with 0, 1 or more kin follow from the kin counted.
one_kin <- c("m", "f")

one_kin_sums <- function(total, fm) {
  none <- numeric(fm$n_all)
  list(squares = total, d0 = fm$n - total, d1 = total, d2 = none, d3 = none)
}

# Types whose kin other types split (when no pair of focal person and kin
# is in two parts): siblings into older and younger ones, half-siblings as
# all siblings less full ones, and so on; with the sign of each part. A
# type's parts come before it. Aunts and uncles are older or younger than
# the parent they are reached through, and may be reached through both
# parents.
kin_splits <- list(s = c(os = 1L, ys = 1L), hs = c(s = 1L, fs = -1L),
                   a = c(oa = 1L, ya = 1L), c = c(coa = 1L, cya = 1L),
                   n = c(nos = 1L, nys = 1L))

# The sums of a whole type from those of its `parts`, each with its sign
# (the first one's +1).
add_parts <- function(tallies, parts) {
  sum <- tallies[[1L]]
  for (i in seq_along(parts)[-1L]) {
    sum <- Map(if (parts[[i]] > 0L) `+` else `-`, sum, tallies[[i]])
  }
  sum
}

# The splits that hold by their making: whether a sibling is older, or a
# full sibling, is a matter of the focal person and the sibling alone.
always_split <- kin_splits[c("s", "hs")]
split_parts <- unlist(lapply(kin_splits[setdiff(names(kin_splits),
                                                names(always_split))], names))

# The sums by cell kept for each type, in order.
kin_sums <- c("total", "squares", "d0", "d1", "d2", "d3", "n_living",
              "age_sum", "age_squares", "cum_dead", "age_lost", "dead")

# One data frame of the sums of each type (`sums`, a list by type of the
# columns of kin_sums by cell of `fm`), one row per month (in the order of
# `months`), type and cell with focal persons, by month, type, focal age and
# sex.
kin_rows <- function(sums, fm, months, types) {
  n_ages <- fm$n_ages
  n_cells <- fm$n_cells
  n_all <- fm$n_all
  n_types <- length(types)
  by_sex <- fm$by_sex
  # the cells of a month by focal age, then sex
  by_age <- as.vector(rbind(seq_len(n_ages),
                            if (by_sex) n_ages + seq_len(n_ages)))
  cells <- lapply(match(months, fm$months), function(i) {
    cell <- by_age + n_cells * (i - 1L)
    cell[fm$n[cell] > 0]
  })
  # rows by month, type and cell: the cell of each row, and its row among
  # the sums of all types one after the other; a block of rows for each
  # month and type
  block <- rep(lengths(cells), each = n_types)
  cell <- unlist(lapply(cells, rep.int, n_types))
  rows <- cell + rep.int(rep.int(n_all * (seq_len(n_types) - 1L),
                                 length(cells)), block)
  v <- function(name) {
    unlist(lapply(sums, `[[`, name), use.names = FALSE)[rows]
  }
  n <- fm$n[cell]
  # the focal age and sex of every cell
  within <- (seq_len(n_all) - 1L) %% n_cells
  mean <- v("total") / n
  n_living <- v("n_living")
  no_living <- n_living == 0
  # each column is changed in place where it is made: a function taking it
  # would copy it
  mean_age <- v("age_sum") / n_living
  mean_age[no_living] <- NA_real_
  var <- v("squares") / n - mean * mean
  var[var < 0] <- 0
  sd_age <- v("age_squares") / n_living - mean_age * mean_age
  sd_age[sd_age < 0] <- 0
  sd_age <- sqrt(sd_age)
  sd_age[no_living] <- NA_real_
  # the sums of kin lost are NA where the data end too early
  cum_dead <- v("cum_dead")
  out <- list(month = rep.int(months, n_types * lengths(cells)),
              kin = rep.int(rep.int(types, length(cells)), block),
              focal_age = (within %% n_ages)[cell])
  if (by_sex) {
    out$focal_sex <- structure((within %/% n_ages + 1L)[cell],
                               levels = sex_levels, class = "factor")
  }
  age_lost <- v("age_lost") / cum_dead
  age_lost[cum_dead == 0] <- NA_real_
  out <- c(out, list(
    n_focal = n, mean = mean, var = var,
    share_0 = v("d0") / n, share_1 = v("d1") / n, share_2 = v("d2") / n,
    share_3plus = v("d3") / n, mean_age = mean_age, sd_age = sd_age,
    count_dead = v("dead") / n, count_cum_dead = cum_dead / n,
    mean_age_lost = age_lost
  ))
  structure(out, class = "data.frame", row.names = c(NA, -length(n)))
}
