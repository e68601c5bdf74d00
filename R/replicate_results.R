# Results of replicates: the readers and analyses of one run applied to every
# run of a set of replicates, stacked with a `seed` column.

is_replicates <- function(x) {
  inherits(x, c("tamrel_replicates", "tamrel_replicate_results"))
}

# The runs of replicates, named by seed: the `tamrel_run` objects of the
# replicates that succeeded, or the `tamrel_results` of each run when `x` is
# what read_results() read from replicates.
replicate_runs <- function(x) {
  if (inherits(x, "tamrel_replicate_results")) {
    return(split_replicate_results(x))
  }
  runs <- Filter(Negate(is.null), x$runs)
  if (length(runs) == 0) {
    stop("None of the replicates succeeded: there are no results to read.",
         call. = FALSE)
  }
  names(runs) <- vapply(runs, function(r) as.character(r$seed), "")
  runs
}

# Applies `per_run` (a function of one run and `...` that returns a data
# frame) to every run of replicates `x` and stacks the results by seed.
over_replicates <- function(x, per_run, keys, ...) {
  runs <- replicate_runs(x)
  stack_by_seed(lapply(runs, per_run, ...), as.integer(names(runs)), keys)
}

# Stacks one data frame per run (NULL for none) with the run's seed as the
# first column. `keys` names the columns that identify a row of one run;
# summarise_replicates() groups by them.
stack_by_seed <- function(tables, seeds, keys) {
  rows <- Map(function(out, seed) {
    if (is.null(out)) {
      return(NULL)
    }
    data.frame(seed = rep(seed, nrow(out)), out, check.names = FALSE,
               stringsAsFactors = FALSE)
  }, tables, seeds)
  out <- do.call(rbind, unname(rows))
  if (is.null(out)) {
    return(NULL)
  }
  rownames(out) <- NULL
  attr(out, "replicate_keys") <- keys
  out
}

# The tables of a run that read_results() stacks across replicates.
result_tables <- c("opop", "omar", "otx", "opox", "census", "pyramid")

# read_results() of replicates: each table of the runs stacked with `seed`.
read_replicate_results <- function(x) {
  if (inherits(x, "tamrel_replicate_results")) {
    return(x)
  }
  each <- lapply(replicate_runs(x), read_results)
  seeds <- as.integer(names(each))
  out <- lapply(result_tables, function(table) {
    stack_by_seed(lapply(each, `[[`, table), seeds, keys = NULL)
  })
  names(out) <- result_tables
  per_seed <- function(name) stats::setNames(lapply(each, `[[`, name), seeds)
  structure(
    c(out, list(
      runs = data.frame(
        seed = seeds,
        start_month = vapply(each, `[[`, 0L, "start_month"),
        end_month = vapply(each, `[[`, 0L, "end_month"),
        firstyear = vapply(each, `[[`, 0L, "firstyear"),
        dir = vapply(each, `[[`, "", "dir"),
        stringsAsFactors = FALSE, row.names = NULL
      ),
      segments = per_seed("segments"),
      log = per_seed("log"),
      supfile = per_seed("supfile")
    )),
    class = "tamrel_replicate_results"
  )
}

# The results of each run back from their stacked form, named by seed.
split_replicate_results <- function(x) {
  runs <- lapply(seq_len(nrow(x$runs)), function(i) {
    seed <- x$runs$seed[i]
    key <- as.character(seed)
    tables <- lapply(x[result_tables], function(t) {
      if (is.null(t)) {
        return(NULL)
      }
      one <- t[t$seed == seed, names(t) != "seed", drop = FALSE]
      rownames(one) <- NULL
      if (nrow(one) == 0) NULL else one
    })
    structure(
      c(tables, list(
        segments = x$segments[[key]], log = x$log[[key]],
        supfile = x$supfile[[key]], start_month = x$runs$start_month[i],
        end_month = x$runs$end_month[i], firstyear = x$runs$firstyear[i],
        dir = x$runs$dir[i], seed = seed
      )),
      class = "tamrel_results"
    )
  })
  names(runs) <- as.character(x$runs$seed)
  runs
}

#' @export
print.tamrel_replicate_results <- function(x, ...) {
  cat("<tamrel results of ", nrow(x$runs), " replicates>\n", sep = "")
  cat("  seeds:   ", paste(x$runs$seed, collapse = ", "), "\n", sep = "")
  cat("  months:  ", min(x$runs$start_month), " to ", max(x$runs$end_month),
      "\n", sep = "")
  cat("  persons: ", nrow(x$opop), " in all runs\n", sep = "")
  invisible(x)
}

#' Mean, standard error and interval across replicates
#'
#' Summarises the stacked rows that [population_trends()],
#' [simulated_rates()], [read_census()] and the other analyses return for
#' replicates ([tamrel_replicates()]): for every row of one run (a year, or
#' a year, sex and age, and so on) and every numeric column, the mean across
#' the replicates, its standard error and a confidence interval for it.
#'
#' The standard error is the standard deviation across replicates divided by
#' the square root of their number; the interval is the mean plus or minus
#' the matching quantile of Student's t distribution (with one degree of
#' freedom fewer than replicates) times the standard error. Missing values
#' (a rate without exposure, say) are left out, so `n` may be smaller than
#' the number of replicates; with one value the standard error and the
#' interval are `NA`. A variable that is never negative (the counts and
#' rates of the analyses) keeps the lower bound of its interval at 0 or
#' above.
#'
#' The `by` columns must identify the rows of one replicate: two rows of
#' one seed with the same values of `by` are an error naming them, since
#' pooling them would mix what they count.
#'
#' @param x Stacked rows with a `seed` column, as the analyses return them
#'   for replicates.
#' @param by Columns that identify a row within one replicate. The analyses
#'   record theirs with the rows, so it is needed only for other tables.
#' @param values Numeric columns to summarise; by default all except `seed`
#'   and those of `by`.
#' @param level Confidence level of the interval, a number between 0 and 1
#'   (0.95, not 95).
#' @return A data frame with one row per row of one replicate and value
#'   column: the `by` columns, `variable` (a factor with the levels of
#'   `values`), `n` (replicates with a value), `mean`, `se`, `lower` and
#'   `upper`.
#' @seealso [tamrel_replicates()], [plot_population()]
#' @export
#' @examples
#' # two replicates of a two-year trend
#' rows <- data.frame(seed = c(1, 1, 2, 2), year = c(2000, 2001, 2000, 2001),
#'                    births = c(10, 12, 14, 11))
#' summarise_replicates(rows, by = "year")
summarise_replicates <- function(x, by = attr(x, "replicate_keys"),
                                 values = NULL, level = 0.95) {
  if (is.null(by)) {
    stop("Name the columns that identify a row of one replicate with `by`.",
         call. = FALSE)
  }
  require_columns(x, c("seed", by), "the stacked rows")
  if (!is.numeric(level) || length(level) != 1 || is.na(level) ||
      level <= 0 || level >= 1) {
    hint <- if (is.numeric(level) && length(level) == 1 && !is.na(level) &&
                level > 1 && level < 100) sprintf(" (%g for %g %%)", level / 100, level) else ""
    stop(sprintf("`level` must be a number between 0 and 1%s, not %s", hint,
                 paste(format_values(level), collapse = ", ")), call. = FALSE)
  }
  numeric <- names(x)[vapply(x, is.numeric, logical(1))]
  values <- values %||% setdiff(numeric, c("seed", by))
  if (!all(values %in% numeric)) {
    stop(sprintf("`values` must name numeric columns of x; not: %s.",
                 paste(setdiff(values, numeric), collapse = ", ")),
         call. = FALSE)
  }
  id <- do.call(paste, c(unname(as.list(x[by])), sep = "\r"))
  twice <- duplicated(paste(x$seed, id, sep = "\r"))
  if (any(twice)) {
    row <- x[which(twice)[1], c("seed", by), drop = FALSE]
    stop(sprintf(paste("`by` (%s) does not identify the rows of one",
                       "replicate: seed %s has several rows with %s; add the",
                       "columns that tell them apart to `by`"),
                 paste(by, collapse = ", "), format(row$seed),
                 paste(by, vapply(row[by], function(v) as.character(v), ""),
                       sep = " = ", collapse = ", ")), call. = FALSE)
  }
  group <- match(id, unique(id))
  first <- x[match(seq_len(max(group, 0L)), group), by, drop = FALSE]
  rownames(first) <- NULL
  out <- do.call(rbind, lapply(values, function(v) {
    moments <- replicate_moments(x[[v]], group, nrow(first), level)
    if (!any(x[[v]] < 0, na.rm = TRUE)) {
      moments$lower <- pmax(moments$lower, 0)
    }
    cbind(first, variable = v, moments, stringsAsFactors = FALSE)
  }))
  out$variable <- factor(out$variable, levels = values)
  out <- out[order(rep(seq_len(nrow(first)), length(values)),
                   out$variable), , drop = FALSE]
  rownames(out) <- NULL
  out
}

# n, mean, standard error and interval of `value` within each group.
replicate_moments <- function(value, group, n_groups, level) {
  ok <- !is.na(value)
  n <- tabulate(group[ok], nbins = n_groups)
  total <- numeric(n_groups)
  sums <- rowsum(as.double(value[ok]), group[ok])
  total[as.integer(rownames(sums))] <- sums[, 1]
  mean <- ifelse(n > 0, total / n, NA_real_)
  squares <- numeric(n_groups)
  dev <- rowsum((value[ok] - mean[group[ok]])^2, group[ok])
  squares[as.integer(rownames(dev))] <- dev[, 1]
  se <- ifelse(n > 1, sqrt(squares / (n - 1) / n), NA_real_)
  half <- suppressWarnings(stats::qt(0.5 + level / 2, n - 1)) * se
  data.frame(n = n, mean = mean, se = se, lower = mean - half,
             upper = mean + half)
}

# The means of a summary in the shape of one replicate's rows: the `by`
# columns and one column per variable.
replicate_means <- function(summary, by) {
  wide <- summary[summary$variable == levels(summary$variable)[1], by,
                  drop = FALSE]
  for (v in levels(summary$variable)) {
    wide[[v]] <- summary$mean[summary$variable == v]
  }
  rownames(wide) <- NULL
  wide
}
