#' Run replicates of a simulation with different seeds
#'
#' Runs the same supervisory file once for each seed. Each replicate is a
#' future (see the future package) evaluated under the current
#' [future::plan()]: one after the other in this R session with the default
#' `plan(sequential)`, in parallel background sessions with
#' `plan(multisession)`, in forked processes with `plan(multicore)`, on other
#' machines with `plan(cluster)`, or as jobs of a batch scheduler with the
#' plans of future.batchtools. Each replicate writes its own output directory,
#' `sim_results_<file>_<seed>_<suffix>/`, in `workdir`, and a replicate's
#' files are the same, byte for byte, whichever plan ran it.
#'
#' Before any replicate starts, the seeds, `workdir` (it must exist and be
#' writable), the supervisory file and the input files it names (included
#' files, the initial persons file and, when the file sets `read_xtra`, the
#' extra-variable file) are checked; a missing file stops the call with an
#' error that names it.
#'
#' A replicate that fails does not stop the others: the result lists it with
#' its seed and the message (the engine's own, or the future framework's when
#' a worker was lost), and a warning names the failed seeds. An interrupt
#' (Ctrl-C) stops the whole call: under `plan(sequential)` the run in
#' progress ends after its current month, as with [tamrel()], and no further
#' replicate starts; under the other plans the call stops waiting, and
#' replicates already started in other processes may still run to their end.
#'
#' @section Processes:
#' A run of the engine occupies the R process that calls it until it ends,
#' and the engine's hooks into R (console, interrupt check) belong to that
#' process, so two runs never overlap in one process. Every future backend
#' evaluates one future at a time per process, so any plan is fine: with
#' `plan(sequential)` the runs happen one after the other in this session,
#' with the others each worker process runs one replicate at a time.
#' The yearly kin census of each run uses the number of threads of this
#' session's option `bralvin.threads` (see [tamrel()]) in whatever process
#' runs it; with many workers on one machine, `options(bralvin.threads = 1)`
#' keeps to one core per replicate.
#'
#' @section Progress:
#' Progress is reported through the progressr package: one step per finished
#' replicate. Nothing is shown unless progress reporting is switched on,
#' for example with `progressr::handlers(global = TRUE)` once per session,
#' or by wrapping the call in `progressr::with_progress()`; choose the look
#' with [progressr::handlers()] (for instance `handlers("cli")` for a bar
#' with the time left). In a non-interactive session progressr also needs
#' `options(progressr.enable = TRUE)`.
#'
#' @section Twenty replicates on this machine:
#' \preformatted{
#' library(future)
#' plan(multisession, workers = 4)
#' reps <- tamrel_replicates("example.sup", n = 20, workdir = d)
#' plan(sequential)
#' trends <- summarise_replicates(population_trends(reps))
#' }
#'
#' @section On a Slurm cluster:
#' The same call runs each replicate as a Slurm job with future.batchtools
#' (the working directory must be on a file system that the compute nodes
#' share, and bralvin must be installed there). bralvin ships a job template,
#' `system.file("batchtools", "slurm.tmpl", package = "bralvin")`; copy it and
#' adapt the partition, time and memory lines to your site, then
#' \preformatted{
#' library(future)
#' plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl",
#'      resources = list(walltime = 3600, memory = 2048))
#' reps <- tamrel_replicates("example.sup", n = 20, workdir = "/shared/project")
#' }
#' SGE, PBS/Torque, LSF and OpenLava work the same way with
#' `batchtools_sge()`, `batchtools_torque()`, `batchtools_lsf()` and
#' `batchtools_openlava()` and a template of theirs.
#'
#' @param supfile Path of the supervisory file, relative to `workdir`.
#' @param seeds Seeds of the replicates, one run each: whole numbers from 0
#'   to 2147483647 (or texts of decimal digits), all different.
#' @param n Number of replicates, for seeds `1:n`; give `n` or `seeds`.
#' @param workdir Directory in which the runs happen.
#' @param suffix,compatibility_mode Passed to [tamrel()].
#' @param ... Further arguments of [tamrel()], passed to every run.
#' @param workers A shortcut for the earlier interface: when given, the
#'   replicates run under `plan(multisession, workers = workers)` for this
#'   call only, whatever the current plan.
#' @param cl A cluster from [parallel::makeCluster()]: when given, the
#'   replicates run on it, under `plan(cluster, workers = cl)` for this call
#'   only. The cluster is left running.
#' @param allow_execute Whether the supervisory file's `execute` lines may
#'   run their shell commands, in every replicate; see the section *Running
#'   commands* of [tamrel()]. Defaults to the option `bralvin.allow_execute`,
#'   else `TRUE`.
#' @return A list of class `tamrel_replicates` with `runs` (one element per
#'   seed, in the order of the seeds: the `tamrel_run` object, or `NULL` for a
#'   failed replicate), `failures` (a data frame with the `seed` and
#'   `message` of each failed replicate, no rows when all succeeded) and
#'   `seeds`. [read_results()], [population_trends()], [simulated_rates()],
#'   [read_census()], [plot_population()] and [plot_pyramid()] take it
#'   whole; [summarise_replicates()] summarises their stacked rows.
#' @seealso [tamrel()], [summarise_replicates()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "replicates-example")
#' sup <- bralvin_example(d)
#' writeLines(sub("^duration .*", "duration 24", readLines(sup)),
#'            file.path(d, "short.sup"))
#' reps <- tamrel_replicates("short.sup", n = 2, workdir = d)
#' reps
#' trends <- population_trends(reps)
#' trends
#' subset(summarise_replicates(trends), variable == "births")
tamrel_replicates <- function(supfile, seeds = NULL, n = NULL, workdir = ".",
                              suffix = "", compatibility_mode = 0, ...,
                              workers = NULL, cl = NULL,
                              allow_execute = getOption("bralvin.allow_execute", TRUE)) {
  seeds <- replicate_seeds(n, seeds)
  check_single_text(supfile, "supfile")
  check_suffix(suffix)
  check_compatibility_mode(compatibility_mode)
  check_flag(allow_execute, "allow_execute")
  threads <- run_threads()
  # Given to every run explicitly: a worker process does not see this
  # session's options.
  args <- c(list(supfile = supfile, compatibility_mode = compatibility_mode,
                 suffix = suffix, allow_execute = allow_execute),
            check_tamrel_dots(...))
  args$workdir <- check_run_inputs(supfile, workdir)
  # Persons without death rates are named once here, not by every run.
  local({
    old_dir <- setwd(args$workdir)
    on.exit(setwd(old_dir))
    check_run_deaths(supfile)
  })
  old_plan <- replicate_plan(workers, cl)
  if (!is.null(old_plan)) on.exit(future::plan(old_plan), add = TRUE)
  step <- progressr::progressor(steps = length(seeds))
  futures <- lapply(seeds, start_replicate, args = args, step = step,
                    threads = threads)
  results <- lapply(futures, replicate_value)
  replicates_result(seeds, results)
}

# The further arguments for tamrel(): named, known to it, and not those that
# the replicates set themselves.
check_tamrel_dots <- function(...) {
  dots <- list(...)
  if (length(dots) == 0) {
    return(dots)
  }
  given <- names(dots)
  if (is.null(given) || any(!nzchar(given))) {
    stop("Further arguments for tamrel() must be named.", call. = FALSE)
  }
  own <- c("seed", "progress", "workdir", "supfile", "allow_execute")
  set_here <- intersect(given, own)
  if (length(set_here) > 0) {
    stop(sprintf("tamrel_replicates() sets %s of every run itself.",
                 paste0("`", set_here, "`", collapse = ", ")), call. = FALSE)
  }
  unknown <- setdiff(given, names(formals(tamrel)))
  if (length(unknown) > 0) {
    stop(sprintf("tamrel() has no argument %s.",
                 paste0("`", unknown, "`", collapse = ", ")), call. = FALSE)
  }
  dots
}

# Sets the plan that `workers` or `cl` ask for and returns the plan it
# replaced, or NULL when neither is given.
replicate_plan <- function(workers, cl) {
  if (!is.null(cl) && !is.null(workers)) {
    stop("Give `workers` or `cl`, not both.", call. = FALSE)
  }
  if (!is.null(cl)) {
    return(future::plan(future::cluster, workers = cl))
  }
  if (!is.null(workers)) {
    return(future::plan(future::multisession, workers = workers,
                        rscript_libs = .libPaths()))
  }
  NULL
}

# Starts the future of one replicate. A future that cannot even be created
# (a scheduler refusing the job, say) counts as a failure of that replicate.
start_replicate <- function(seed, args, step, threads) {
  tryCatch(
    future::future(
      run_replicate(seed, args, step, threads),
      globals = list(run_replicate = run_replicate, seed = seed, args = args,
                     step = step, threads = threads),
      packages = "bralvin",
      # The engine has its own random stream and draws nothing from R's.
      seed = NULL,
      label = sprintf("tamrel seed %d", seed)
    ),
    error = function(e) replicate_failure(e)
  )
}

# Runs one replicate where its future is evaluated; an error of the run
# becomes its result, so that the other replicates go on. The census threads
# of this session hold in the worker too.
run_replicate <- function(seed, args, step, threads) {
  old <- options(bralvin.threads = threads)
  on.exit(options(old), add = TRUE)
  run <- tryCatch(
    withCallingHandlers(
      do.call(tamrel, c(args, list(seed = seed, progress = FALSE))),
      bralvin_no_death_rates = function(w) invokeRestart("muffleWarning")
    ),
    error = function(e) replicate_failure(e)
  )
  step(sprintf("seed %d %s", seed,
               if (inherits(run, "tamrel_failure")) "failed" else "done"))
  run
}

replicate_failure <- function(e) {
  structure(list(message = conditionMessage(e)), class = "tamrel_failure")
}

# The value of a replicate's future; a lost worker is a failure of that
# replicate only.
replicate_value <- function(f) {
  if (inherits(f, "tamrel_failure")) {
    return(f)
  }
  tryCatch(future::value(f), error = function(e) replicate_failure(e))
}

replicates_result <- function(seeds, results) {
  failed <- vapply(results, inherits, logical(1), what = "tamrel_failure")
  failures <- data.frame(
    seed = seeds[failed],
    message = vapply(results[failed], function(r) r$message, character(1)),
    stringsAsFactors = FALSE
  )
  runs <- results
  runs[failed] <- list(NULL)
  if (any(failed)) {
    warning(paste0(sprintf("replicate with seed %d failed: %s",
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
