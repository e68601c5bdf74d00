# Checks of arguments, with messages that say what was expected.

# TRUE for a single whole number from `min` up.
is_count <- function(x, min = 0) {
  is.numeric(x) && length(x) == 1 && !is.na(x) && x == round(x) && x >= min
}

# Stops unless `x` is a single whole number from `min` up.
check_whole_number <- function(x, name, min = -Inf) {
  if (!is_count(x, min)) {
    range <- if (is.finite(min)) sprintf(" from %d up", as.integer(min)) else ""
    got <- if (length(x) == 1) format(x) else sprintf("%d values", length(x))
    stop(sprintf("%s must be a single whole number%s, not %s", name, range,
                 got), call. = FALSE)
  }
  invisible(as.integer(x))
}

# Largest seed the engine takes: its seed is a 32-bit signed integer.
max_seed <- .Machine$integer.max

# Seeds as numbers: whole numbers from 0 to max_seed, given as numbers or as
# strings of decimal digits; NA for anything else.
seed_values <- function(x) {
  value <- if (is.character(x)) {
    ifelse(grepl("^[0-9]+$", x), suppressWarnings(as.numeric(x)), NA_real_)
  } else if (is.numeric(x)) {
    as.numeric(x)
  } else {
    rep(NA_real_, length(x))
  }
  ok <- !is.na(value) & is.finite(value) & value == round(value) &
    value >= 0 & value <= max_seed
  ifelse(ok, value, NA_real_)
}

# Stops unless every element of `x` is a seed, naming those that are not.
check_seeds <- function(x, what = "Seeds") {
  value <- seed_values(x)
  if (length(x) == 0 || anyNA(value)) {
    shown <- if (length(x) == 0) "nothing" else
      paste(format_values(x[is.na(value)]), collapse = ", ")
    stop(sprintf("%s must be whole numbers from 0 to %d; not: %s.", what, max_seed, shown),
      call. = FALSE
    )
  }
  as.integer(value)
}

# The seed of one run.
check_seed <- function(x) {
  if (length(x) != 1) {
    stop(sprintf("`seed` must be a single whole number from 0 to %d, not %d values.",
                 max_seed, length(x)), call. = FALSE)
  }
  value <- seed_values(x)
  if (is.na(value)) {
    stop(sprintf("`seed` must be a whole number from 0 to %d, not %s.", max_seed,
                 format_values(x)), call. = FALSE)
  }
  as.integer(value)
}

# The compatibility mode, 0 or 1 (or its text), as the text the engine takes.
check_compatibility_mode <- function(x) {
  if (length(x) != 1 || !(is.numeric(x) || is.character(x)) || is.na(x) ||
    !as.character(x) %in% c("0", "1")) {
    shown <- if (length(x) == 1) format_values(x) else sprintf("%d values", length(x))
    stop(sprintf("`compatibility_mode` must be 0 or 1, not %s.", shown), call. = FALSE)
  }
  as.character(x)
}

# TRUE or FALSE, for switches.
check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop(sprintf("`%s` must be TRUE or FALSE.", name), call. = FALSE)
  }
  invisible(x)
}

# Values as shown in messages, each in full.
format_values <- function(x) {
  if (is.logical(x)) {
    return(ifelse(is.na(x), "NA", as.character(x)))
  }
  if (!is.character(x) && !is.numeric(x)) {
    return(rep(sprintf("a %s", class(x)[1]), length(x)))
  }
  vapply(x, function(v) {
    if (is.na(v)) "NA" else format(v, digits = 15, scientific = FALSE)
  }, "", USE.NAMES = FALSE)
}

# Numbers as given: numbers stay as they are; factors are read by their
# labels and text by its digits, never by a factor's internal codes, so that
# `factor(c(3, 5))` means 3 and 5. Anything that is not a number (a label
# such as "a", a list, a date) stops with an error naming `what`. NA stays
# NA for the caller to judge.
as_numbers <- function(x, what) {
  if (is.numeric(x) && !is.factor(x)) {
    return(x)
  }
  if (is.logical(x) && all(is.na(x))) {
    return(as.numeric(x))
  }
  if (is.factor(x)) {
    x <- levels(x)[x]
  }
  if (!is.character(x)) {
    stop(sprintf("%s must hold numbers, not a %s", what, class(x)[1]),
         call. = FALSE)
  }
  text <- trimws(x)
  bad <- !is.na(text) & !is_number_word(text)
  if (any(bad)) {
    stop(sprintf("%s must hold numbers; not: %s", what,
                 paste(dQuote(unique(x[bad]), FALSE), collapse = ", ")),
         call. = FALSE)
  }
  as.numeric(text)
}

# Whole numbers from `min` to `max` (as integers), read as as_numbers()
# reads them; NA is refused unless `na_ok`.
as_whole_numbers <- function(x, what, min = -.Machine$integer.max,
                             max = .Machine$integer.max, na_ok = FALSE) {
  v <- as_numbers(x, what)
  bad <- if (na_ok) !is.na(v) else rep(TRUE, length(v))
  bad <- bad & (is.na(v) | !is.finite(v) | v != round(v) | v < min | v > max)
  if (any(bad)) {
    stop(sprintf("%s must hold whole numbers from %s to %s; not: %s", what,
                 format(min, scientific = FALSE), format(max, scientific = FALSE),
                 paste(unique(format_values(v[bad])), collapse = ", ")),
         call. = FALSE)
  }
  as.integer(v)
}
