# Checks of what a run will open, made in R before any run starts: a set of
# replicates reports a missing file once, naming it, instead of failing in
# every worker.

# Directives that decide which files a run opens at its start.
input_directives <- c("input_file", "include", "read_xtra", "run")

# Words of one supervisory line: blanks separate words, `#` outside double
# quotes ends the line, and double quotes keep blanks inside a word.
supfile_words <- function(line) {
  words <- character()
  word <- NULL
  quoted <- FALSE
  for (ch in strsplit(line, "", fixed = TRUE)[[1]]) {
    if (quoted) {
      if (ch == "\"") quoted <- FALSE else word <- paste0(word, ch)
    } else if (ch == "\"") {
      quoted <- TRUE
      word <- paste0(word, "")
    } else if (ch == "#" || ch == "\n") {
      break
    } else if (ch == " " || ch == "\t") {
      if (!is.null(word)) words <- c(words, word)
      word <- NULL
    } else {
      word <- paste0(word, ch)
    }
  }
  if (!is.null(word)) words <- c(words, word)
  words
}

# Follows a supervisory file and its includes as the engine reads them (the
# first line of every file is skipped unread) and returns the input files a
# run needs, relative to the current directory: the includes, the initial
# persons file and, when `read_xtra` asks for it, the extra-variable file.
# The population files are those named when the first portion (up to the
# first `run`) ends.
supfile_inputs <- function(supfile) {
  state <- new.env()
  state$first_portion <- TRUE
  state$input <- ""
  state$read_xtra <- 0L
  state$includes <- character()
  state$visited <- character()
  follow <- function(file) {
    if (file %in% state$visited || !file.exists(file) || dir.exists(file)) {
      return(invisible())
    }
    state$visited <- c(state$visited, file)
    lines <- readLines(file, warn = FALSE)[-1]
    pattern <- paste0("^[ \t]*(", paste(input_directives, collapse = "|"),
                      ")([ \t#]|$)")
    for (line in lines[grepl(pattern, lines)]) {
      w <- supfile_words(line)
      if (w[1] == "run") {
        state$first_portion <- FALSE
      } else if (w[1] == "include" && length(w) >= 2) {
        state$includes <- c(state$includes, w[2])
        follow(w[2])
      } else if (state$first_portion && length(w) >= 2) {
        if (w[1] == "input_file") state$input <- w[2]
        if (w[1] == "read_xtra") state$read_xtra <- atoi(w[2])
      }
    }
  }
  follow(supfile)
  population <- paste0(state$input, ".opop")
  if (!is.na(state$read_xtra) && state$read_xtra != 0) {
    population <- c(population, paste0(state$input, ".opox"))
  }
  unique(c(state$includes, population))
}

# Stops unless `workdir` is a writable directory holding `supfile` and the
# inputs it names; returns the absolute path of `workdir`.
check_run_inputs <- function(supfile, workdir) {
  if (!dir.exists(workdir)) {
    stop(sprintf("The working directory '%s' does not exist.", workdir),
         call. = FALSE)
  }
  workdir <- normalizePath(workdir)
  if (file.access(workdir, 2) != 0) {
    stop(sprintf("The working directory '%s' is not writable: the runs ",
                 workdir), "write their output directories there.",
         call. = FALSE)
  }
  old_dir <- setwd(workdir)
  on.exit(setwd(old_dir), add = TRUE)
  if (!file.exists(supfile) || dir.exists(supfile)) {
    stop(sprintf("Supervisory file '%s' not found in '%s'.", supfile, workdir),
         call. = FALSE)
  }
  inputs <- supfile_inputs(supfile)
  missing <- inputs[!file.exists(inputs) | dir.exists(inputs)]
  if (length(missing) > 0) {
    stop(sprintf("Input file%s %s named by '%s' not found in '%s'.",
                 if (length(missing) > 1) "s" else "",
                 paste0("'", missing, "'", collapse = ", "), supfile, workdir),
         call. = FALSE)
  }
  workdir
}

# The seeds of a set of replicates: `seeds` as given, or 1 to `n`. Every
# seed is checked here, before anything runs.
replicate_seeds <- function(n, seeds) {
  if (is.null(seeds) == is.null(n)) {
    stop("Give either `n`, the number of replicates (seeds 1 to n), or ",
         "`seeds`.", call. = FALSE)
  }
  if (!is.null(n)) {
    if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 1 ||
      n != round(n)) {
      stop("`n` must be a whole number of replicates, at least 1.",
           call. = FALSE)
    }
    return(seq_len(n))
  }
  if (length(seeds) == 0) {
    stop("`seeds` must hold at least one seed.", call. = FALSE)
  }
  value <- check_seeds(seeds)
  if (anyDuplicated(value)) {
    stop("Seeds must differ: replicates with the same seed would write into ",
         "the same directory.", call. = FALSE)
  }
  value
}
