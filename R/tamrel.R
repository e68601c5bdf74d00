#' Run a TAMREL simulation
#'
#' Runs one complete simulation of the supervisory file `supfile` and returns
#' a description of the run's output directory.
#'
#' The simulation runs in `workdir`, by default the folder of `supfile`:
#' every file name that the supervisory file gives (`input_file`, `include`,
#' `output_file`) is relative to it, and the output directory
#' `sim_results_<B>_<S>_<X>/` is created there, where `<B>` is the base name
#' of `supfile`, `<S>` the seed and `<X>` the suffix. So
#' `tamrel(bralvin_example(tempfile()))` works from any working directory.
#' The previous working directory is restored when the run ends, also when
#' it fails.
#'
#' Warnings the engine writes to the log (a negative rate in the supervisory
#' file, for example) are repeated as one R warning after the run.
#'
#' A failed run signals an R error whose message is the engine's own; its
#' condition class begins with `Rcpp::exception`. When an input file cannot
#' be opened, the message adds the folder where it was looked for, and the
#' output directory that the run created, which would hold only its log, is
#' removed. An interrupt (Ctrl-C, Esc)
#' is honoured between simulated months.
#'
#' Before the run starts, the living persons of the initial population whom
#' no death table of a segment reaches, even after the engine has filled
#' the missing tables, are named in a warning (by group, sex and marital
#' status): the engine leaves them a hazard of 1e-14 a month, so they never
#' die.
#'
#' @section Output after a failure:
#' The final population files (`result.opop`, `result.omar`, `result.opox`,
#' `result.otx`) are written under the names `result.opop.part` and so on and
#' get their own names only once they are complete, at the very end of the
#' run. After a run that stopped with an error or was interrupted, the output
#' directory therefore holds no `result.opop`: every result file left there
#' by an earlier run with the same supervisory file, seed and suffix (final,
#' numbered, census and `.part` files) is removed when the run starts, and
#' the `.part` files are partial (usually empty).
#' What a failed run leaves is:
#' \itemize{
#'   \item `logfile.log`, complete up to the failure: every line is written at
#'     once and the last lines name the problem (for an interrupt, "Interrupted
#'     after month ..." is the last line);
#'   \item the copy of the supervisory file;
#'   \item the pyramid (`result.pyr`) and census (`result.stat<k>`) files as
#'     far as the run got;
#'   \item the numbered files (`result.opop<k>` and so on) of the segments
#'     that ended; those of the segment in progress may be empty.
#' }
#'
#' @section Running commands:
#' The directive `execute` of a supervisory file runs the rest of its line as
#' a shell command on your machine, with your rights, when the run reads that
#' line. Stored files use it, for example, to prepare inputs between segments.
#' A supervisory file from elsewhere (a replication package, a colleague's
#' scenario, a file downloaded with a paper) can therefore run any command.
#' Read such a file before running it, or refuse its commands with
#' `allow_execute = FALSE` or `options(bralvin.allow_execute = FALSE)`: a run
#' whose file or one of its included files holds an `execute` line then
#' stops, naming the file, the line and the command, before any command runs
#' and before the population is read. Every command that does run is logged
#' (level 20, with its file and line) in `logfile.log`.
#'
#' A write that fails (a full disk, say) stops the run with an error that
#' names the file, rather than leaving a truncated result. The next run starts
#' from scratch: nothing of a failed run carries over.
#'
#' @param supfile Path of the supervisory file: relative to `workdir` when
#'   that is given, otherwise any path (its folder becomes `workdir`).
#' @param seed Random seed: a whole number from 0 to 2147483647, or a text of
#'   decimal digits only; anything else is refused. The same seed and inputs
#'   give identical output files.
#' @param compatibility_mode 0 (default) or 1 (or `"0"`, `"1"`); with 1,
#'   waiting times start at most from age 1199 months.
#' @param suffix Text appended to the output directory name; it may hold no
#'   path separator (`/`, `\\`) and no `..`, so that the results stay in
#'   their own folder.
#' @param workdir Directory in which the run happens and inputs are looked
#'   for (default: the folder of `supfile`).
#' @param progress Show a progress line in the console (segment, month and
#'   living population). Defaults to `TRUE` in interactive sessions.
#' @param allow_execute Whether the supervisory file's `execute` lines may run
#'   their shell commands (see the section *Running commands*). `FALSE` stops
#'   a run whose file, or a file it includes, holds an `execute` line before
#'   anything runs. Defaults to the option `bralvin.allow_execute`, else `TRUE`.
#' @section Threads:
#' The yearly kin census (`take_census 1`) uses the number of threads given by
#' the option `bralvin.threads`: a whole number from 1 to 64, by default 2,
#' which keeps to CRAN's policy for packages. The simulation itself runs on one
#' thread; with two threads or more each census is counted on the others while
#' the simulation goes on into the next year, and its lines are written once
#' it is done. The results do not depend on the number of threads:
#' `options(bralvin.threads = 1)`, which counts each census at once on the
#' simulation's own thread, gives the same files.
#' @return An object of class `tamrel_run`: a list with `dir` (absolute path
#'   of the output directory), `supfile`, `seed`, `suffix`, `workdir` and
#'   `output`, the path of the result files without their extension
#'   (`<dir>/result`, or the supervisory file's `output_file` in `workdir`),
#'   which the readers of the run follow.
#'   `as.character()` gives the directory.
#' @export
#' @examples
#' d <- tempfile("bralvin-")
#' dir.create(d)
#' file.copy(system.file("extdata", c("example.sup", "example.opop", "example.omar"),
#'                       package = "bralvin"), d)
#' short <- file.path(d, "short.sup")
#' sup <- readLines(file.path(d, "example.sup"))
#' sup <- sub("^duration .*", "duration 24", sup)
#' writeLines(sup, short)
#' run <- tamrel("short.sup", seed = 1, workdir = d)
#' run
#' list.files(run$dir)
tamrel <- function(supfile, seed = 42, compatibility_mode = 0, suffix = "",
                   workdir = NULL, progress = interactive(),
                   allow_execute = getOption("bralvin.allow_execute", TRUE)) {
  check_single_text(supfile, "supfile")
  check_suffix(suffix)
  seed <- check_seed(seed)
  seed_text <- as.character(seed)
  mode_text <- check_compatibility_mode(compatibility_mode)
  check_flag(allow_execute, "allow_execute")
  run_threads()
  if (is.null(workdir)) {
    # Inputs are named relative to the supervisory file's own folder.
    workdir <- dirname(supfile)
    supfile <- basename(supfile)
  }
  if (!dir.exists(workdir)) {
    stop(sprintf("The working directory '%s' does not exist.", workdir), call. = FALSE)
  }
  workdir <- normalizePath(workdir)
  old_dir <- setwd(workdir)
  on.exit(setwd(old_dir), add = TRUE)
  if (!file.exists(supfile) || dir.exists(supfile)) {
    stop(sprintf("Supervisory file '%s' not found in '%s'.", supfile, workdir), call. = FALSE)
  }
  check_run_deaths(supfile)
  old_options <- options(
    bralvin.progress = isTRUE(progress),
    bralvin.allow_execute = allow_execute
  )
  on.exit(options(old_options), add = TRUE)

  dir_name <- sprintf("sim_results_%s_%d_%s", supfile_basename(supfile), seed, suffix)
  existed <- dir.exists(dir_name)
  tryCatch(
    .Call(`_bralvin_startTamrelWithFile`, supfile, seed_text, mode_text, suffix),
    error = function(e) {
      if (grepl("can'?t open|can not open", conditionMessage(e), ignore.case = TRUE)) {
        discard_failed_start(dir_name, existed)
        e$message <- paste0(conditionMessage(e), sprintf(" (looked in '%s')", workdir))
      }
      stop(e)
    }
  )
  warn_logged(file.path(workdir, dir_name, "logfile.log"))
  run <- structure(
    list(
      dir = file.path(workdir, dir_name),
      supfile = supfile,
      seed = seed,
      suffix = suffix,
      workdir = workdir
    ),
    class = "tamrel_run"
  )
  # The readers find this run's result files, also when output_file put them
  # elsewhere and an earlier run's files are still in the output directory.
  run$output <- run_output_prefix(run)
  run
}

# Threads of the kin census: the option bralvin.threads, by default at most two
# as CRAN asks of packages.
run_threads <- function() {
  threads <- getOption("bralvin.threads", 2L)
  if (!is_count(threads, 1) || threads > 64) {
    got <- if (length(threads) == 1) format(threads) else sprintf("%d values", length(threads))
    stop(sprintf("option bralvin.threads must be a single whole number from 1 to 64, not %s",
                 got), call. = FALSE)
  }
  as.integer(threads)
}

# A run that could not open an input stops before simulating anything and
# leaves only its log and the copy of the supervisory file: a new output
# directory holding no more than that is removed, so that the failure leaves
# nothing that looks like a run behind. The error names the file and folder.
discard_failed_start <- function(dir, existed) {
  if (existed || !dir.exists(dir)) {
    return(invisible())
  }
  left <- list.files(dir, all.files = TRUE, no.. = TRUE)
  started <- setdiff(left, c("logfile.log", list.files(dir, pattern = "\\.sup$")))
  if (length(started) == 0) unlink(dir, recursive = TRUE)
  invisible()
}

#' @export
as.character.tamrel_run <- function(x, ...) x$dir

#' @export
print.tamrel_run <- function(x, ...) {
  cat("<tamrel run>\n")
  cat("  directory: ", x$dir, "\n", sep = "")
  cat("  seed:      ", x$seed, "\n", sep = "")
  span <- run_month_span(file.path(x$dir, "logfile.log"))
  if (!is.null(span)) {
    cat("  months:    ", span[2] - span[1], " (", span[1], " to ", span[2] - 1, ")\n", sep = "")
  }
  living <- count_living(paste0(run_output_prefix(x), ".opop"))
  if (!is.na(living)) cat("  living:    ", living, " persons at the end\n", sep = "")
  invisible(x)
}

# The suffix ends the output directory's name; a path in it would put the
# results, and the copy of the supervisory file, in another folder (with
# "/.." over the supervisory file itself).
check_suffix <- function(suffix) {
  check_single_text(suffix, "suffix")
  if (grepl("[/\\\\]|\\.\\.", suffix)) {
    stop(sprintf(paste0(
      "`suffix` may hold no path separator (/ or \\) and no \"..\", not \"%s\": ",
      "it ends the name of the output directory sim_results_<file>_<seed>_<suffix>, ",
      "which must not lead to another folder"), suffix), call. = FALSE)
  }
}

# The engine's warnings (a negative rate, a person who lived too long) go to
# the log only: they are repeated in R, each kind once with its count.
warn_logged <- function(log_file) {
  if (!file.exists(log_file)) {
    return(invisible())
  }
  log <- readLines(log_file, warn = FALSE)
  # Some warnings end without a line feed, so the next one follows on the line.
  hits <- unlist(regmatches(log, gregexpr("WARNING: .*?(?=WARNING: |ERROR: |$)", log,
                                          perl = TRUE)))
  if (length(hits) == 0) {
    return(invisible())
  }
  text <- trimws(sub("^WARNING: ", "", hits))
  # A start population without unions has no unions file: that is no fault.
  text <- text[!startsWith(text, "can't openmarriage file")]
  if (length(text) == 0) {
    return(invisible())
  }
  counts <- table(factor(text, levels = unique(text)))
  shown <- counts[seq_len(min(5, length(counts)))]
  warning(sprintf("the run logged %d warning%s (%s): %s%s", length(text),
                  if (length(text) == 1) "" else "s", log_file,
                  paste(sprintf("%s%s", names(shown),
                                ifelse(shown > 1, sprintf(" (%d times)", shown), "")),
                        collapse = "; "),
                  if (length(counts) > 5) "; ..." else ""),
          call. = FALSE)
}

check_single_text <- function(x, name) {
  if (!is.character(x) || length(x) != 1 || is.na(x)) {
    stop(sprintf("`%s` must be a single character string.", name), call. = FALSE)
  }
}

# The C library's atoi: leading blanks, an optional sign, decimal digits.
atoi <- function(text) {
  m <- regmatches(text, regexpr("^[[:space:]]*[+-]?[0-9]+", text))
  if (length(m) == 0) {
    return(0L)
  }
  value <- suppressWarnings(as.numeric(trimws(m)))
  if (is.na(value) || abs(value) > .Machine$integer.max) {
    return(NA_integer_)
  }
  as.integer(value)
}

supfile_basename <- function(path) {
  parts <- strsplit(path, "[/\\\\]")[[1]]
  parts <- parts[nzchar(parts)]
  if (length(parts) == 0) "" else parts[length(parts)]
}

run_month_span <- function(log_file) {
  if (!file.exists(log_file)) {
    return(NULL)
  }
  log <- readLines(log_file, warn = FALSE)
  start <- regmatches(log, regexpr("(?<=^Starting month is )[0-9]+", log, perl = TRUE))
  ends <- regmatches(log, regexpr("(?<=complete at month )[0-9]+", log, perl = TRUE))
  if (length(start) == 0 || length(ends) == 0) {
    return(NULL)
  }
  as.integer(c(start[1], ends[length(ends)]))
}

count_living <- function(opop) {
  if (!file.exists(opop)) {
    return(NA_integer_)
  }
  lines <- readLines(opop, warn = FALSE)
  lines <- lines[nzchar(trimws(lines))]
  if (length(lines) == 0) {
    return(0L)
  }
  fields <- strsplit(trimws(lines), "[[:space:]]+")
  deathdate <- vapply(fields, function(f) if (length(f) >= 13) f[13] else NA_character_, "")
  sum(deathdate == "0", na.rm = TRUE)
}
