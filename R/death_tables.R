# Living persons whom no death table reaches. The engine fills missing death
# tables (in group 1 from the marital status coded below, in higher groups
# from the group below) and leaves the rest a hazard of 1e-14 a month: such
# persons never die. write_supfile() (given the population) and tamrel()
# name them before anything runs.

# Which slots [group, sex, marital status] hold a death table after the
# engine's filling, from the slots given (a matrix of group, sex 1 or 2 and
# marital status 1 to 5).
death_tables_reached <- function(slots) {
  given <- array(FALSE, c(59, 2, 5))
  ok <- stats::complete.cases(slots) & slots[, 1] %in% 1:59 &
    slots[, 2] %in% 1:2 & slots[, 3] %in% 1:5
  given[slots[ok, , drop = FALSE]] <- TRUE
  reached <- given
  for (m in 2:5) {
    reached[1, , m] <- given[1, , m] | reached[1, , m - 1]
  }
  for (g in 2:59) {
    reached[g, , ] <- given[g, , ] | reached[g - 1, , ]
  }
  reached
}

# The death slots of one segment's rates table.
rates_death_slots <- function(rates) {
  none <- matrix(integer(), 0, 3)
  if (is.null(rates) || nrow(rates) == 0 || is.null(rates$event)) {
    return(none)
  }
  d <- rates[as.character(rates$event) == "death", , drop = FALSE]
  if (nrow(d) == 0) {
    return(none)
  }
  cbind(as_whole_numbers(d$group, "the rates' column group", 1, 59),
        sex_code(d$sex) + 1L, mstatus_code(d$mstatus))
}

# The living persons of a population (a persons table or the path of a
# persons file) counted by group, sex (1, 2) and marital status (1 to 5).
living_cells <- function(population) {
  if (is.character(population) && length(population) == 1) {
    population <- read_cell_columns(population)
  }
  require_columns(population, "sex", "the population")
  n <- nrow(population)
  group <- if (is.null(population$group)) rep(1L, n) else
    as_whole_numbers(population$group, "the population's groups")
  sex <- sex_code(population$sex, "the population's sex") + 1L
  mstatus <- if (is.null(population$mstatus)) rep(1L, n) else
    mstatus_code(population$mstatus)
  # the engine reads a marital status 0 as single
  mstatus[mstatus %in% 0L] <- 1L
  keep <- group %in% 1:59 & mstatus %in% 1:5
  if (!is.null(population$deathdate)) {
    keep <- keep & as_numbers(population$deathdate, "the population's deathdate") == 0
  }
  key <- ((group[keep] - 1L) * 2L + sex[keep] - 1L) * 5L + mstatus[keep]
  n <- tabulate(key, nbins = 59L * 2L * 5L)
  at <- which(n > 0) - 1L
  data.frame(group = at %/% 10L + 1L, sex = at %/% 5L %% 2L + 1L,
             mstatus = at %% 5L + 1L, n = n[at + 1L])
}

# The columns of a persons file that say who lives where: sex, group,
# marital status and deathdate, read alone when data.table is at hand.
read_cell_columns <- function(file) {
  if (!use_fread()) {
    return(read_opop(file))
  }
  check_file_argument(file)
  data.table::fread(file, header = FALSE, select = c(2L, 3L, 12L, 13L),
                    col.names = c("sex", "group", "mstatus", "deathdate"),
                    colClasses = list(integer = c(2L, 3L, 12L, 13L)),
                    showProgress = FALSE, data.table = FALSE)
}

# One warning per distinct set of living persons that the death slots of
# the segments (a list of slot matrices) leave without a death table,
# naming the segments, groups, sexes and marital statuses.
warn_unreached_deaths <- function(slots, cells) {
  if (nrow(cells) == 0) {
    return(invisible())
  }
  who <- vapply(slots, function(s) {
    reached <- death_tables_reached(s)
    m <- cells[!reached[as.matrix(cells[c("group", "sex", "mstatus")])], ,
               drop = FALSE]
    m <- m[order(m$group, m$sex, m$mstatus), , drop = FALSE]
    paste(sprintf("group %d %s %s (%d living)", m$group, sex_levels[m$sex],
                  mstatus_levels[m$mstatus], m$n), collapse = ", ")
  }, "")
  for (text in unique(who[nzchar(who)])) {
    k <- which(who == text)
    where <- if (length(slots) == 1) "" else
      sprintf("segment%s %s: ", if (length(k) > 1) "s" else "",
              paste(k, collapse = ", "))
    warning(warningCondition(sprintf(paste0(
      "%sno death rates for %s: the engine leaves them a hazard of 1e-14 a ",
      "month, so they never die; give death rates for them (a table missing ",
      "in group 1 is taken from the marital status coded below it, in other ",
      "groups from the group below)"), where, text),
      class = "bralvin_no_death_rates"))
  }
  invisible()
}

# The death slots of every portion of a supervisory file (up to each `run`),
# following includes as the engine reads them (the first line of every file
# skipped), and the base name of its initial population. Relative to the
# current directory.
supfile_death_slots <- function(supfile) {
  state <- new.env()
  state$portions <- list(matrix(integer(), 0, 3))
  state$input <- NULL
  state$visited <- character()
  state$segments <- NULL
  sexes <- c(M = 1L, F = 2L)
  follow <- function(file) {
    if (file %in% state$visited || !file.exists(file) || dir.exists(file)) {
      return(invisible())
    }
    state$visited <- c(state$visited, file)
    lines <- readLines(file, warn = FALSE)[-1]
    pattern <- "^[ \t]*(death|lc_init|include|input_file|segments|run)([ \t#]|$)"
    for (line in lines[grepl(pattern, lines)]) {
      w <- supfile_words(line)
      k <- length(state$portions)
      if (w[1] == "run") {
        state$portions[[k + 1]] <- matrix(integer(), 0, 3)
      } else if (w[1] == "include" && length(w) >= 2) {
        follow(w[2])
      } else if (w[1] == "segments" && length(w) >= 2 && k == 1) {
        state$segments <- atoi(w[2])
      } else if (w[1] == "input_file" && length(w) >= 2 && k == 1) {
        state$input <- w[2]
      } else if (w[1] == "death" && length(w) >= 4) {
        slot <- c(atoi(w[2]), sexes[w[3]], match(w[4], mstatus_levels))
        state$portions[[k]] <- rbind(state$portions[[k]], slot)
      } else if (w[1] == "lc_init" && length(w) >= 3) {
        # a Lee-Carter set gives the death table of single persons
        slot <- c(atoi(w[2]), sexes[w[3]], 1L)
        state$portions[[k]] <- rbind(state$portions[[k]], slot)
      }
    }
  }
  follow(supfile)
  # portions after the last segment are never read
  n <- min(length(state$portions), max(state$segments %||% 1L, 1L, na.rm = TRUE))
  list(slots = state$portions[seq_len(n)], input = state$input)
}

# tamrel()'s check: the persons of the run's initial population whom no death
# table of a portion reaches. A file or population it cannot read cleanly is
# left to the engine, which names the problem.
check_run_deaths <- function(supfile) {
  found <- tryCatch({
    file <- supfile_death_slots(supfile)
    opop <- paste0(file$input, ".opop")
    if (is.null(file$input) || !file.exists(opop)) NULL else
      list(slots = file$slots, cells = living_cells(opop))
  }, error = function(e) NULL, warning = function(w) NULL)
  if (!is.null(found)) {
    warn_unreached_deaths(found$slots, found$cells)
  }
  invisible()
}
