# Counts of the living population by age group and sex, behind
# plot_pyramid().

# The persons alive at `month` by age group and sex: a data frame with
# `age`, `sex` and `value` (counts, or percentages with `percent`), and the
# month used as its attribute `month`.
pyramid_counts <- function(x, month = NULL, group = NULL, age_width = 5,
                           max_age = 100, percent = FALSE) {
  if (!is.data.frame(x)) {
    res <- if (inherits(x, "tamrel_results")) x else read_results(x)
    x <- res$opop
    if (is.null(month)) month <- res$end_month
  }
  require_columns(x, c("sex", "birthdate", "deathdate"), "the persons table")
  if (is.null(month) || is.na(month)) {
    month <- max(x$birthdate, x$deathdate)
  }
  living <- x$birthdate <= month & (x$deathdate == 0 | x$deathdate > month)
  if (!is.null(group)) {
    living <- living & x$group %in% group
  }
  ages <- seq(0, max_age, by = age_width)
  age <- age_band((month - x$birthdate[living]) %/% 12, age_width, max_age)
  counts <- table(factor(age, levels = ages),
                  factor(sex_code(x$sex[living]), levels = 0:1))
  value <- as.vector(counts)
  if (percent) {
    value <- 100 * value / max(sum(value), 1)
  }
  d <- data.frame(age = rep(ages, 2),
                  sex = factor(rep(c("male", "female"), each = length(ages)),
                               levels = c("male", "female")),
                  value = value)
  attr(d, "month") <- month
  d
}
