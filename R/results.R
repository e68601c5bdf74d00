# Readers of the reports a run writes (kin census, pyramid) and of a whole
# output directory.

#' Read a kin census file
#'
#' Reads the yearly kin census a segment writes when it sets `take_census`
#' (`result.stat1`, `result.stat2`, ...). Each census year has four lines:
#' the aged (persons aged 70 to 84) of each sex and the children under 18 of
#' each sex, each with counts of a number of categories. The census of year
#' `Y` is taken at the start of January of `Y`, before that month's events;
#' ages are in months at that moment.
#'
#' The two halves count different things, and only the child half gives
#' numbers of living kin per person:
#' \describe{
#'   \item{Child half}{For every living child aged at most 215 months (under
#'     18), `SELF` counts the child and each other category the child's
#'     living kin of that kind. `count / SELF` of the same sex is the mean
#'     number of living kin of that kind per living child.}
#'   \item{Aged half}{Counted from the living person's side: every living
#'     person adds one to the category of each relative aged 840 to 1019
#'     months (70 to 84) that they have in that role, and a relative is
#'     recognised as aged by their age alone, dead or alive. `SELF` is the
#'     number of living persons aged 70 to 84; `SPOU` the number of living
#'     persons whose spouse (in a union in force) is aged 70 to 84; `BKID`
#'     the number of living persons whose mother or father is aged 70 to 84
#'     or would be, had they lived: the children of the dead count too. The
#'     sex of a row is the aged relative's sex. So `BKID / SELF` is not the
#'     number of living children of a living aged person, and is larger;
#'     [kin_summary()] gives that number.}
#' }
#' The aged categories are `SELF`, `SPOU` (spouse), `BKID` (biological
#' child), `SKID` (child of the most recent partner, not one's own),
#' `BSONBKID` and `BDAUBKID` (grandchild through a son or a daughter),
#' `BSONSKID` and `BDAUSKID` (step-child of a son or a daughter),
#' `SSONBKID` and `SDAUBKID` (child of a step-son or a step-daughter).
#' The most recent partner is the partner of one's last union, ended or
#' not. The child categories read as chains of relations from the child:
#' `BDAD` biological father, `BMOM` mother, `SDAD` and `SMOM` step-parents
#' (the most recent partner of the mother or father who is not the other
#' parent), `BPARBKID` full siblings, `BDADBKID` and `BMOMBKID`
#' half-siblings through the father or the mother, `BMOMBMOM` the mother's
#' mother, and so on ([census_categories] lists them all). Kin are found
#' through the recorded links only: persons of an initial population
#' usually have no recorded parents.
#'
#' @param file Path of a census file; a run ([tamrel()], its
#'   [read_results()] or the path of its output directory) for the censuses
#'   of all its segments; or replicates ([tamrel_replicates()], or
#'   [read_results()] of them) for the censuses of all segments of all their
#'   runs.
#' @return A data frame with one row per year, half (`aged` or `child`), sex
#'   and category: `year` (the census year), `half` (a factor), `sex` (a
#'   factor: `male`, `female`; the sex of the aged person or child),
#'   `category` (the code of the file), `label` (a readable name of the
#'   category from [census_categories]; `NA` for a code it does not know)
#'   and `count`. Categories keep the order of the file. A file that is not
#'   a census file is an error naming the line. For a run, the rows of
#'   every segment with a first column `segment` (`NULL` when no segment
#'   took a census). For replicates, the rows of every run with the columns
#'   `seed` and `segment` first;
#'   [summarise_replicates()] gives their means and intervals.
#' @seealso [read_results()], [kin()]
#' @export
#' @examples
#' f <- tempfile()
#' writeLines(c(
#'   "AGED:MALE 2000 SELF 10 SPOU 7 BKID 18",
#'   "AGED:FEMALE 2000 SELF 12 SPOU 6 BKID 25",
#'   "CHILD:MALE 2000 SELF 40 SPOU 0 BDAD 38 BMOM 40",
#'   "CHILD:FEMALE 2000 SELF 42 SPOU 0 BDAD 41 BMOM 42"
#' ), f)
#' read_census(f)
read_census <- function(file) {
  if (is_replicates(file)) {
    return(over_replicates(file, run_census,
                           keys = c("segment", "year", "half", "sex",
                                    "category")))
  }
  if (inherits(file, c("tamrel_run", "tamrel_results")) ||
      (is.character(file) && length(file) == 1 && dir.exists(file))) {
    return(run_census(file))
  }
  check_file_argument(file)
  lines <- readLines(file, warn = FALSE)
  number <- which(nzchar(trimws(lines)))
  empty <- data.frame(year = integer(), half = census_half(character()),
                      sex = sex_factor(character()), category = character(),
                      label = character(), count = integer(),
                      stringsAsFactors = FALSE)
  if (length(number) == 0) {
    return(empty)
  }
  words <- strsplit(trimws(lines[number]), "[[:space:]]+")
  heads <- c("AGED:MALE", "AGED:FEMALE", "CHILD:MALE", "CHILD:FEMALE")
  rows <- lapply(seq_along(words), function(i) {
    w <- words[[i]]
    n <- length(w)
    at <- seq(3, max(n, 3), by = 2)
    if (!w[1] %in% heads || n < 4 || n %% 2 != 0 ||
        !grepl("^-?[0-9]+$", w[2]) || !all(grepl("^[0-9]+$", w[at + 1]))) {
      stop(sprintf(paste0(
        "'%s' line %d is not a kin census line: expected %s, a year, then ",
        "pairs of a category and a count; it reads \"%s\""
      ), file, number[i], paste(heads, collapse = ", "),
      substr(lines[number[i]], 1, 60)), call. = FALSE)
    }
    kind <- tolower(strsplit(w[1], ":", fixed = TRUE)[[1]])
    data.frame(
      year = as.integer(w[2]), half = kind[1], sex = kind[2],
      category = w[at], count = as.integer(w[at + 1]),
      stringsAsFactors = FALSE
    )
  })
  out <- do.call(rbind, rows)
  key <- paste(census_categories$half, census_categories$category)
  out$label <- census_categories$label[match(paste(out$half, out$category),
                                             key)]
  out$half <- census_half(out$half)
  out$sex <- sex_factor(out$sex)
  out <- out[c("year", "half", "sex", "category", "label", "count")]
  rownames(out) <- NULL
  out
}

census_half <- function(x) factor(x, levels = c("aged", "child"))

#' Read the population pyramids of a run
#'
#' Reads the text pyramids a run writes (`result.pyr`): one set at the start
#' of every segment and one at the end of the run, each for the whole
#' population and for every group with living men and women. The bars give
#' whole percentages of the living persons of each sex, by five-year age
#' band; the bottom bar of the file combines ages under one month, 2 to 11
#' months and 1 to 4 years, and is returned split into these three bands
#' when the bar shows them.
#'
#' @param file Path of the pyramid file.
#' @param start_month,firstyear The run's first simulated month and its
#'   calendar year, for the `year` column (see [run_calendar()]). By default
#'   the month of the file's start pyramid and year 0; [read_results()]
#'   passes the run's.
#' @return A data frame with one row per pyramid, sex and age band:
#'   `pyramid` (its number in the file), `title` (`"start"` for the start of
#'   the simulation, otherwise `"end of segment k"`), `month`, `year` (the
#'   calendar year of the month), `group` (0 for all groups), `total` (the
#'   living population the pyramid covers), `sex` (a factor: `male`,
#'   `female`), `age_from` and `age_to` (in years; fractions for the
#'   youngest bands) and `percent` (`NA` where the bar is too long to be
#'   split). A file that holds no pyramid, or a pyramid cut short, is an
#'   error.
#' @seealso [plot_pyramid()], [read_results()]
#' @export
#' @examples
#' f <- tempfile(fileext = ".pyr")
#' bar <- function(m, f) paste0(strrep(" ", 39 - m), strrep("M", m), "|",
#'                              strrep("F", f), strrep(" ", 39 - f))
#' writeLines(c("", "",
#'   "Population Pyramid at the start of simulation Month: 1201  ",
#'   "             All groups :Total Population: 100",
#'   "---------------MALE--------------------|--------------FEMALE-------------------",
#'   vapply(26:4, function(b) if (b == 4) bar(20, 10) else bar(0, 0), ""),
#'   paste0(strrep(" ", 35), "iimM|FFi", strrep(" ", 36))), f)
#' subset(read_pyramid(f), percent > 0)
read_pyramid <- function(file, start_month = NULL, firstyear = NULL) {
  check_file_argument(file)
  lines <- readLines(file, warn = FALSE)
  starts <- grep("^Population Pyramid", lines)
  empty <- data.frame(pyramid = integer(), title = character(),
                      month = integer(), year = integer(), group = integer(),
                      total = integer(), sex = sex_factor(character()),
                      age_from = double(), age_to = double(),
                      percent = double(), stringsAsFactors = FALSE)
  if (length(starts) == 0) {
    if (any(nzchar(trimws(lines)))) {
      stop(sprintf(paste0("'%s' is not a pyramid file (.pyr): no line ",
                          "begins with \"Population Pyramid\""), file),
           call. = FALSE)
    }
    return(empty)
  }
  cut_short <- starts[starts + 26 > length(lines) |
                        !grepl("MALE.*[|].*FEMALE", lines[starts + 2])]
  if (length(cut_short) > 0) {
    stop(sprintf(paste0("'%s' line %d: the pyramid is cut short or malformed ",
                        "(expected a group line, the MALE|FEMALE header and ",
                        "24 bars)"), file, cut_short[1]), call. = FALSE)
  }
  band_from <- c((26:4 - 3) * 5, 0, 1 / 12, 1)
  band_to <- c((26:4 - 3) * 5 + 5, 1 / 12, 1, 5)
  count_chars <- function(s, ch) {
    nchar(s) - nchar(gsub(ch, "", s, fixed = TRUE))
  }
  out <- lapply(seq_along(starts), function(k) {
    s <- starts[k]
    title_line <- lines[s]
    title <- if (grepl("start of simulation", title_line)) {
      "start"
    } else {
      paste("end of segment",
            sub(".*Segment *([0-9]+).*", "\\1", title_line))
    }
    month <- as.integer(sub(".*Month: *(-?[0-9]+).*", "\\1", title_line))
    group_line <- lines[s + 1]
    group <- if (grepl("All groups", group_line)) {
      0L
    } else {
      as.integer(sub(".*Group: *([0-9]+).*", "\\1", group_line))
    }
    total <- as.integer(sub(".*Total Population: *(-?[0-9]+).*", "\\1",
                            group_line))
    rows <- lines[s + 3:26]
    parts <- strsplit(rows, "|", fixed = TRUE)
    male <- vapply(parts, `[`, "", 1)
    female <- vapply(parts, function(p) if (length(p) > 1) p[2] else "", "")
    pm <- count_chars(male[1:23], "M") / 2
    pf <- count_chars(female[1:23], "F") / 2
    young_m <- male[24]
    young_f <- female[24]
    split_young <- function(part, letters) {
      n <- vapply(letters, function(ch) count_chars(part, ch), numeric(1))
      if (sum(n) >= 39) c(NA, NA, NA) else n / 2
    }
    ym <- split_young(young_m, c("i", "m", "M"))
    yf <- split_young(young_f, c("i", "f", "F"))
    data.frame(
      pyramid = k, title = title, month = month, group = group,
      total = total, sex = rep(c("male", "female"), each = 26),
      age_from = rep(band_from, 2), age_to = rep(band_to, 2),
      percent = c(pm, ym, pf, yf), stringsAsFactors = FALSE
    )
  })
  out <- do.call(rbind, out)
  out <- out[order(out$pyramid, out$sex != "male", out$age_from), ]
  start_month <- start_month %||% out$month[out$title == "start"][1]
  out$year <- if (is.na(start_month)) {
    NA_integer_
  } else {
    month_to_year(out$month, start_month = start_month,
                  firstyear = firstyear %||% 0L)
  }
  out$sex <- sex_factor(out$sex)
  out <- out[names(empty)]
  rownames(out) <- NULL
  out
}

results_dir <- function(run) {
  if (inherits(run, "tamrel_run") && !dir.exists(run$dir %||% "")) {
    stop(sprintf(paste("the output directory of this run, '%s', no longer",
                       "exists: it was moved or removed since the run"),
                 format(run$dir)), call. = FALSE)
  }
  dir <- if (inherits(run, "tamrel_run")) run$dir else run
  if (!is.character(dir) || length(dir) != 1 || !dir.exists(dir)) {
    stop("run must be a tamrel_run object or the path of an output directory",
         call. = FALSE)
  }
  normalizePath(dir)
}

# First integer captured by `pattern` (a regular expression with one group)
# in the lines, or NA.
first_match <- function(lines, pattern, last = FALSE) {
  hit <- grep(pattern, lines, value = TRUE, perl = TRUE)
  if (length(hit) == 0) {
    return(NA_integer_)
  }
  as.integer(sub(pattern, "\\1", hit[if (last) length(hit) else 1],
                 perl = TRUE))
}

read_if_nonempty <- function(path, reader) {
  if (file.exists(path) && file.size(path) > 0) reader(path) else NULL
}

#' Read everything a run wrote
#'
#' Reads the output directory of a run: the final persons, unions,
#' transition history and extra variables, the kin censuses of all
#' segments, the pyramids, the log and the copy of the supervisory file,
#' and the intermediate population files of the segments that wrote them.
#'
#' @param run A `tamrel_run` object returned by [tamrel()], or the path of an
#'   output directory (`sim_results_...`); or replicates from
#'   [tamrel_replicates()].
#' @return A list of class `tamrel_results` with
#'   \describe{
#'     \item{`opop`, `omar`, `otx`, `opox`}{the final population files (see
#'       [read_opop()] and the other readers); `otx` and `opox` are `NULL`
#'       when the run wrote none.}
#'     \item{`census`}{the censuses of all segments ([read_census()]) with a
#'       column `segment`; `NULL` when no segment took one.}
#'     \item{`pyramid`}{the pyramids ([read_pyramid()]).}
#'     \item{`segments`}{a list with, for each segment that wrote
#'       intermediate files, a list of its `opop`, `omar`, `otx` and `opox`
#'       (named by segment number).}
#'     \item{`log`}{the lines of the log file.}
#'     \item{`supfile`}{the lines of the copy of the supervisory file.}
#'     \item{`start_month`, `end_month`}{the first and last simulated month.}
#'     \item{`firstyear`}{the calendar year of the first simulated month, as
#'       set by the supervisory file (0 when it sets none).}
#'     \item{`dir`}{the output directory.}
#'   }
#'   For replicates, a list of class `tamrel_replicate_results` that holds
#'   the same tables, those of every run stacked with a first column `seed`;
#'   `runs`, a data frame with the `seed`, `start_month`, `end_month`,
#'   `firstyear` and `dir` of each run; and `segments`, `log` and `supfile`
#'   as lists named by seed. The analyses and plots take it like the
#'   replicates themselves, without reading the files again.
#' @seealso [tamrel()], [simulated_rates()], [kin()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "read-results-example")
#' sup <- bralvin_example(d)
#' short <- sub("^duration .*", "duration 24", readLines(sup))
#' writeLines(short, file.path(d, "short.sup"))
#' run <- tamrel("short.sup", seed = 3, workdir = d)
#' res <- read_results(run)
#' names(res)
#' nrow(res$opop)
#' head(res$census)
read_results <- function(run) {
  if (is_replicates(run)) {
    return(read_replicate_results(run))
  }
  dir <- results_dir(run)
  path <- function(name) file.path(dir, name)
  prefix <- run_output_prefix(run)
  out <- function(ext) paste0(prefix, ext)
  if (!file.exists(out(".opop"))) {
    stop(sprintf(paste0("'%s' holds no %s: it is not the output ",
                        "directory of a complete run (see its logfile.log)"),
                 dir, basename(out(".opop"))), call. = FALSE)
  }
  log <- if (file.exists(path("logfile.log"))) {
    readLines(path("logfile.log"), warn = FALSE)
  } else {
    character()
  }
  sup_name <- run_supfile_name(dir, run)
  supfile <- if (!is.na(sup_name) && file.exists(path(sup_name))) {
    readLines(path(sup_name), warn = FALSE)
  } else {
    character()
  }
  census <- read_run_census(prefix)
  numbered <- output_numbers(prefix, ".opop")
  segments <- list()
  for (k in numbered) {
    opop <- read_if_nonempty(out(paste0(".opop", k)), read_opop)
    if (is.null(opop)) next
    segments[[as.character(k)]] <- list(
      opop = opop,
      omar = read_if_nonempty(out(paste0(".omar", k)), read_omar),
      otx = read_if_nonempty(out(paste0(".otx", k)), read_otx),
      opox = read_if_nonempty(out(paste0(".opox", k)), read_opox)
    )
  }
  complete <- first_match(log, ".*complete at month ([0-9]+).*", last = TRUE)
  start_month <- first_match(log, "^Starting month is ([0-9]+).*")
  firstyear <- run_firstyear(dir, run)
  structure(
    list(
      opop = read_opop(out(".opop")),
      omar = read_if_nonempty(out(".omar"), read_omar) %||%
        read_omar(out(".omar")),
      otx = read_if_nonempty(out(".otx"), read_otx),
      opox = read_if_nonempty(out(".opox"), read_opox),
      census = census,
      pyramid = if (file.exists(out(".pyr"))) {
        read_pyramid(out(".pyr"), start_month = start_month,
                     firstyear = firstyear)
      },
      segments = segments,
      log = log,
      supfile = supfile,
      start_month = start_month,
      end_month = complete - 1L,
      firstyear = firstyear,
      dir = dir
    ),
    class = "tamrel_results"
  )
}

# The censuses of all segments of the run whose result files have the
# prefix `prefix`, with a column `segment`; NULL when no segment took one.
read_run_census <- function(prefix) {
  segment <- output_numbers(prefix, ".stat")
  census <- lapply(segment, function(k) {
    x <- read_census(paste0(prefix, ".stat", k))
    if (nrow(x) == 0) NULL else cbind(segment = k, x)
  })
  do.call(rbind, census)
}

# The numbers k of the files <prefix><ext><k>, in order.
output_numbers <- function(prefix, ext) {
  stem <- paste0(basename(prefix), ext)
  files <- list.files(dirname(prefix))
  files <- files[startsWith(files, stem)]
  k <- substring(files, nchar(stem) + 1L)
  sort(as.integer(k[grepl("^[0-9]+$", k)]))
}

# The censuses of a run, read or already read.
run_census <- function(run) {
  if (inherits(run, "tamrel_results")) run$census else
    read_run_census(run_output_prefix(run))
}

# Where a run's result files are: their names without the extension. That is
# "result" in the output directory, unless the supervisory file names other
# output files (`output_file`, relative to the run's working directory); a
# run records it.
run_output_prefix <- function(run) {
  if (inherits(run, "tamrel_run") && !is.null(run$output)) {
    return(run$output)
  }
  dir <- results_dir(run)
  workdir <- if (inherits(run, "tamrel_run")) run$workdir else dirname(dir)
  output_prefix(run_settings(dir, run)$output_file, dir, workdir)
}

output_prefix <- function(output_file, dir, workdir) {
  if (is.null(output_file) || is.na(output_file)) {
    return(file.path(dir, "result"))
  }
  if (is_absolute_path(output_file)) path.expand(output_file) else file.path(workdir, output_file)
}

`%||%` <- function(a, b) if (is.null(a)) b else a

#' @export
print.tamrel_results <- function(x, ...) {
  cat("<tamrel results>\n")
  cat("  directory: ", x$dir, "\n", sep = "")
  cat("  months:    ", x$start_month, " to ", x$end_month, sep = "")
  if (!is.na(x$start_month) && !is.na(x$end_month)) {
    span <- month_to_date(c(x$start_month, x$end_month), x)
    cat(" (", format(span[1], "%b %Y"), " to ", format(span[2], "%b %Y"), ")",
        sep = "")
  }
  cat("\n")
  cat("  persons:   ", nrow(x$opop), " (", sum(x$opop$deathdate == 0),
      " living)\n", sep = "")
  cat("  unions:    ", NROW(x$omar), "\n", sep = "")
  if (!is.null(x$census)) {
    cat("  censuses:  ", length(unique(x$census$year)), " years\n", sep = "")
  }
  invisible(x)
}
