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
