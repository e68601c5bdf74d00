#' Run replicates of a simulation with different seeds
#'
#' Runs the same supervisory file once for each seed, in separate R worker
#' processes (the engine keeps its state per process, so runs in one process
#' cannot overlap) started with the parallel package. Each replicate writes
#' its own output directory, `sim_results_<file>_<seed>_<suffix>/`, in
#' `workdir`.
#'
#' A replicate that fails does not stop the others: the result lists it with
#' its seed and the engine's message, and a warning names the failed seeds.
#'
#' @section Running on several machines:
#' Pass a cluster of your own as `cl`. With parallel's socket clusters,
#' workers may run on other machines that share the working directory (for
#' example over a network file system) and have bralvin installed:
#' \preformatted{
#' cl <- parallel::makePSOCKcluster(c("node1", "node1", "node2", "node2"))
#' runs <- tamrel_replicates("example.sup", seeds = 1:20,
#'                           workdir = "/shared/project", cl = cl)
#' parallel::stopCluster(cl)
#' }
#' The future package offers the same through its plans; each call of
#' [tamrel()] must run in a process of its own:
#' \preformatted{
#' future::plan(future::cluster, workers = c("node1", "node2"))
#' fs <- lapply(1:20, function(s) future::future(
#'   bralvin::tamrel("example.sup", seed = s, workdir = "/shared/project")
#' ))
#' runs <- future::value(fs)
#' }
#'
#' @param supfile Path of the supervisory file, relative to `workdir`.
#' @param seeds Seeds of the replicates, one run each.
#' @param workers Number of worker processes to start (at most one per
#'   seed). Ignored when `cl` is given.
#' @param workdir Directory in which the runs happen.
#' @param suffix,compatibility_mode Passed to [tamrel()].
#' @param cl An existing cluster from [parallel::makeCluster()] to use
#'   instead of starting one; it is left running.
#' @return A list of class `tamrel_replicates` with `runs` (one element per
#'   seed, in the order of `seeds`: the `tamrel_run` object, or `NULL` for a
#'   failed replicate) and `failures` (a data frame with the `seed` and
#'   `message` of each failed replicate, no rows when all succeeded).
#' @seealso [tamrel()], [read_results()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "replicates-example")
#' sup <- bralvin_example(d)
#' writeLines(sub("^duration .*", "duration 12", readLines(sup)),
#'            file.path(d, "short.sup"))
#' reps <- tamrel_replicates("short.sup", seeds = 1:2, workers = 2,
#'                           workdir = d)
#' reps
#' sapply(reps$runs, function(r) nrow(read_opop(file.path(r$dir, "result.opop"))))
tamrel_replicates <- function(supfile, seeds, workers = 2, workdir = ".",
                              suffix = "", compatibility_mode = 0,
                              cl = NULL) {
  if (length(seeds) == 0) {
    stop("seeds must hold at least one seed", call. = FALSE)
  }
  if (anyDuplicated(seeds)) {
    stop("seeds must differ: replicates with the same seed would write ",
         "into the same directory", call. = FALSE)
  }
  if (!dir.exists(workdir)) {
    stop(sprintf("the working directory '%s' does not exist", workdir),
         call. = FALSE)
  }
  workdir <- normalizePath(workdir)
  own <- is.null(cl)
  if (own) {
    workers <- max(1L, min(as.integer(workers), length(seeds)))
    cl <- parallel::makePSOCKcluster(workers)
    on.exit(parallel::stopCluster(cl), add = TRUE)
    parallel::clusterCall(cl, function(paths) {
      .libPaths(paths)
      NULL
    }, .libPaths())
  }
  one_run <- function(seed, supfile, workdir, suffix, mode) {
    tryCatch(
      bralvin::tamrel(supfile, seed = seed, compatibility_mode = mode,
                      suffix = suffix, workdir = workdir, progress = FALSE),
      error = function(e) {
        structure(list(message = conditionMessage(e)),
                  class = "tamrel_failure")
      }
    )
  }
  results <- parallel::clusterApplyLB(
    cl, as.list(seeds), one_run, supfile = supfile, workdir = workdir,
    suffix = suffix, mode = compatibility_mode
  )
  failed <- vapply(results, inherits, logical(1), what = "tamrel_failure")
  failures <- data.frame(
    seed = seeds[failed],
    message = vapply(results[failed], function(r) r$message, character(1)),
    stringsAsFactors = FALSE
  )
  runs <- results
  runs[failed] <- list(NULL)
  if (any(failed)) {
    warning(paste0(sprintf("replicate with seed %s failed: %s",
                           failures$seed, failures$message),
                   collapse = "\n"), call. = FALSE)
  }
  structure(list(runs = runs, failures = failures, seeds = seeds),
            class = "tamrel_replicates")
}

#' @export
print.tamrel_replicates <- function(x, ...) {
  ok <- sum(!vapply(x$runs, is.null, logical(1)))
  cat(sprintf("<tamrel replicates: %d of %d succeeded>\n", ok,
              length(x$runs)))
  for (r in x$runs) {
    if (!is.null(r)) cat("  seed ", r$seed, ": ", r$dir, "\n", sep = "")
  }
  for (i in seq_len(nrow(x$failures))) {
    cat("  seed ", x$failures$seed[i], " FAILED: ", x$failures$message[i],
        "\n", sep = "")
  }
  invisible(x)
}
