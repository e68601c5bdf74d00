# The reference of the supervisory file's directives: one row per directive
# the reader accepts. `write_supfile()` checks its options against it and the
# help page ?directives is generated from it.

# A directive's arguments, checked by check_directive():
#   flag        0 or 1 (TRUE/FALSE)
#   int, real   one number within [min, max]
#   choice      one of `choices`, or (for child_inherits_group) a group number
#   word        one word without blanks
#   words       any number of words
#   fields      `nargs` words, not checked further
#   none        no argument
# `via` says how write_supfile() writes it: "options" (the options and
# segment_options arguments), "argument" (an argument of write_supfile()),
# "rates" (rows of the rates table or targets) or "lines" (a directive that
# is followed by number lines and cannot be written as an option).
directive_row <- function(directive, args, meaning, unit = "", default = "",
                          allowed = "", persists = TRUE, type = "int",
                          min = -Inf, max = Inf, choices = "", nargs = 1L,
                          via = "options") {
  data.frame(directive = directive, args = args, meaning = meaning,
             unit = unit, default = default, allowed = allowed,
             persists = persists, type = type, min = min, max = max,
             choices = paste(choices, collapse = "|"),
             nargs = paste(nargs, collapse = "|"), via = via)
}

flag_row <- function(directive, meaning, default = "0", persists = TRUE) {
  directive_row(directive, "n", meaning, default = default,
                allowed = "0 or 1", persists = persists, type = "flag")
}

lc_row <- function(directive, args, meaning, nargs, via = "options",
                   persists = FALSE) {
  directive_row(directive, args, meaning, allowed = "g: group 1 to 59",
                persists = persists, type = "fields", nargs = nargs,
                via = via)
}

rate_row <- function(directive, args, meaning, via = "rates") {
  directive_row(directive, args, meaning, persists = FALSE, type = "fields",
                via = via)
}

directive_table <- function() {
  rows <- list(
    # Run control and files
    directive_row("segments", "n", "Number of segments of the run.",
                  default = "0", allowed = "whole number >= 0", min = 0,
                  via = "argument"),
    directive_row("duration", "n",
                  "Months the segment runs (write_supfile(): `duration` in months or `duration_years`).",
                  unit = "months", default = "0", allowed = "whole number >= 0",
                  persists = FALSE, min = 0, via = "argument"),
    directive_row("firstyear", "y",
                  "Calendar year whose January is the first simulated month; labels census output.",
                  unit = "calendar year", default = "0",
                  allowed = "whole number"),
    flag_row("write_output",
             "Write numbered intermediate population files after the segment.",
             persists = FALSE),
    flag_row("take_census", "Take a yearly kin census during the segment.",
             persists = FALSE),
    directive_row("input_file", "name",
                  "Base name of the initial population files (.opop, .omar, .opox, .otx), relative to the run's folder.",
                  default = "none", allowed = "a file name", type = "word",
                  via = "argument"),
    directive_row("output_file", "name", "Base name of the output files; only in the first portion (before the first `run`), since the output files are opened when the run starts. It must differ from `input_file`.",
                  default = "result", allowed = "a file name", type = "word"),
    flag_row("read_xtra", "Read the extra-variable file (.opox) of the initial population."),
    directive_row("size_of_xtra", "n", "Number of extra variables per person.",
                  default = "0", allowed = "whole number >= 0", min = 0),
    directive_row("execute", "word ...",
                  "Runs a shell command on your machine, with your rights, when the line is read: the words, each followed by a space, are passed to the system shell. A file from elsewhere can run any command this way; refuse them with tamrel(allow_execute = FALSE), options(bralvin.allow_execute = FALSE) or the command line's --no-execute, which stop a file holding an execute line (its own or an included file's) before anything runs. Every command run is logged with its file and line.",
                  allowed = "any words", type = "words"),
    directive_row("include", "file",
                  "Reads another supervisory file in place (relative to the run's folder).",
                  allowed = "a file name", type = "word"),
    directive_row("end", "", "Echoes \"Last segment...\"; reading goes on.",
                  type = "none", nargs = 0L),
    directive_row("run", "", "Ends the portion of the file read for a segment.",
                  type = "none", nargs = 0L, via = "argument"),
    directive_row("done", "", "Ends a list of Lee-Carter k_t values.",
                  type = "none", nargs = 0L, via = "lines"),
    # Demographic events
    directive_row("sex_ratio", "x", "Probability that a child is male.",
                  unit = "probability", default = "0.5112",
                  allowed = "0 to 1", type = "real", min = 0, max = 1),
    directive_row("proportion_male", "x", "Same as sex_ratio.",
                  unit = "probability", default = "0.5112",
                  allowed = "0 to 1", type = "real", min = 0, max = 1),
    directive_row("bint", "n",
                  "Minimum birth interval: no birth within n months of the previous one; birth rates are raised to make up for the blocked women.",
                  unit = "months", default = "9", allowed = "whole number >= 0",
                  min = 0),
    flag_row("hetfert",
             "Multiply each woman's birth rates by her individual fertility multiplier (mean 1, range 0 to 2.41).",
             default = "1"),
    flag_row("hettrans", "Multiply transit rates by individual transit multipliers."),
    flag_row("hhmigration", "A migrant's household moves along.",
             persists = FALSE),
    directive_row("alpha", "x",
                  "Weight of the mother's fertility multiplier in her daughter's.",
                  default = "0", allowed = "0 to 1", type = "real", min = 0,
                  max = 1),
    directive_row("betaT", "x",
                  "Exponent of a daughter's fertility multiplier relative to 2.5 (below 1 pulls multipliers toward 2.5).",
                  default = "1", allowed = "a number", type = "real"),
    flag_row("random_father", "Give births to women without a partner a random father."),
    directive_row("random_father_min_age", "n",
                  "Minimum age of a random father (and of men in the marriage market).",
                  unit = "years", default = "15", allowed = "whole number >= 0",
                  min = 0),
    directive_row("child_inherits_group", "rule",
                  "Group a newborn joins: a rule or a fixed group number.",
                  default = "from_mother",
                  allowed = "from_mother, from_father, from_same_sex_parent, from_opposite_sex_parent, or a group 1 to 59",
                  type = "choice", min = 1, max = 59,
                  choices = c("from_mother", "from_father",
                              "from_same_sex_parent",
                              "from_opposite_sex_parent")),
    directive_row("endogamy", "x",
                  "Group preference in the marriage market: 1 only within the group, -1 only across, 0 none; e in between accepts e of same-group and 1 - e of mixed pairs.",
                  unit = "probability", default = "0", allowed = "-1 to 1",
                  type = "real", min = -1, max = 1),
    # Marriage market
    directive_row("marriage_queues", "n",
                  "1: only women search (men's marriage rates are ignored); 2: both sexes search.",
                  default = "2", allowed = "1 or 2", min = 1, max = 2),
    directive_row("marriage_eval", "word",
                  "How candidate couples are scored: by a preferred age difference or by a target distribution of age differences.",
                  default = "preference", allowed = "preference or distribution",
                  type = "choice",
                  choices = c("preference", "distribution")),
    directive_row("marriage_sample_size", "n",
                  "Number of candidates examined for each search.",
                  default = "1000", allowed = "whole number >= 0", min = 0),
    flag_row("marriage_after_childbirth",
             "Option of the marriage market about women who just gave birth."),
    directive_row("marriage_peak_age", "x",
                  "Husband's age advantage that scores best (marriage_eval preference).",
                  unit = "months", default = "36", allowed = "a number",
                  type = "real"),
    directive_row("marriage_slope_ratio", "x",
                  "How much faster the score falls below the peak than above it.",
                  default = "2", allowed = "a number", type = "real"),
    directive_row("marriage_agedif_max", "n",
                  "Largest husband's age advantage accepted.", unit = "months",
                  default = "120", allowed = "whole number"),
    directive_row("marriage_agedif_min", "n",
                  "Smallest husband's age advantage accepted.", unit = "months",
                  default = "-120", allowed = "whole number"),
    directive_row("agedif_marriage_mean", "g x",
                  "Mean target age difference of group g's marriages (marriage_eval distribution); groups without a value take the nearest lower group's.",
                  unit = "years", default = "2 (group 0)",
                  allowed = "g 0 to 59; x from -200 to 200", type = "fields",
                  nargs = 2L),
    directive_row("agedif_marriage_sd", "g x",
                  "Standard deviation of group g's target age difference.",
                  unit = "years", default = "3 (group 0)",
                  allowed = "g 0 to 59; x >= 0", type = "fields", nargs = 2L),
    # Rate modifiers
    directive_row("factor", "event g [sex] mstatus x",
                  "Scales a rate table: `birth g mstatus x` or `death|marriage|divorce g sex mstatus x`.",
                  default = "1", allowed = "x >= 0", persists = FALSE,
                  type = "fields", nargs = c(4L, 5L)),
    directive_row("duration_specific", "event g sex mstatus [to]",
                  "Reads the table of event, group, sex and marital status by duration (time since the reference event) instead of age.",
                  default = "off", persists = FALSE, type = "fields",
                  nargs = c(4L, 5L)),
    # Lee-Carter mortality
    lc_row("lc_init", "g sex [year]",
           "Starts the Lee-Carter record of group g and sex; year starts the k_t list.",
           nargs = 2:3),
    lc_row("lc_ax", "g sex", "Followed by rate lines giving a_x by age.",
           nargs = 2L, via = "lines"),
    lc_row("lc_bx", "g sex", "Followed by rate lines giving b_x by age.",
           nargs = 2L, via = "lines"),
    lc_row("lc_k_val", "g sex x", "A fixed k_t.", nargs = 3L),
    lc_row("lc_k_mean", "g sex x", "Mean yearly drift of a random-walk k_t.",
           nargs = 3L),
    lc_row("lc_k_std_dev", "g sex x",
           "Standard deviation of the random-walk k_t's yearly steps.",
           nargs = 3L),
    lc_row("lc_k_start_list", "g sex",
           "Followed by lines `year k_t` up to `done`; the list lasts across segments.",
           nargs = 2L, via = "lines", persists = TRUE),
    lc_row("lc_epsilon", "g sex y",
           "Followed by probability lines: the error term of year y.",
           nargs = 3L, via = "lines"),
    directive_row("fix_epsilon", "g e", "Uses error series e every year.",
                  persists = FALSE, type = "fields", nargs = 2L),
    flag_row("random_epsilon", "Draws the error series at random each year.",
             persists = FALSE),
    # Rate sections and targets: written from the rates table and targets
    rate_row("birth", "g F mstatus parity",
             "Birth rates: monthly hazards by upper age (see rates_from_asfr())."),
    rate_row("death", "g sex mstatus",
             "Death probabilities: monthly, by upper age (see rates_from_lifetable())."),
    rate_row("marriage", "g sex mstatus",
             "Marriage probabilities: monthly, by upper age (see rates_from_annual())."),
    rate_row("divorce", "g sex mstatus",
             "Divorce probabilities: monthly, by upper union duration (see rates_from_annual())."),
    rate_row("transit", "g sex mstatus to",
             "Probabilities of moving from group g to group `to`: monthly, by upper age."),
    rate_row("cohab_prob", "g sex",
             "Probability that a union formed at an age is a cohabitation, by upper age."),
    rate_row("birthtarget", "g n",
             "Births wanted in group g during the segment (write_supfile(birth_targets =))."),
    rate_row("transittarget", "from to n",
             "Moves wanted from group `from` to `to` (logged only; see write_supfile())."),
    # Free parameters
    directive_row(sprintf("parameter%d", 0:10), "x",
                  "Free parameter, stored and echoed; read by nothing else.",
                  default = "0", allowed = "a number", type = "real")
  )
  do.call(rbind, rows)
}

#' Directives of the supervisory file
#'
#' Every directive the engine reads from a supervisory file, with its
#' meaning, unit, default, allowed values and whether it lasts across
#' segments. [write_supfile()] writes directives from its `options` (once,
#' at the start) and `segment_options` (repeated in each segment) and checks
#' them against this table; `directives()` returns it as a data frame.
#'
#' Directives marked as not lasting are reset before every segment, so a
#' multi-segment file must give them in `segment_options`. Directives
#' written by [write_supfile()] itself (`segments`, `duration`,
#' `input_file`, `run`), rate sections and targets (from its `rates`,
#' `birth_targets` and `transit_targets`) and directives followed by number
#' lines (`lc_ax`, `lc_bx`, `lc_k_start_list`, `lc_epsilon`, `done`) cannot
#' be given as options.
#'
#' A directive with several arguments is given as a vector:
#' `segment_options = list(factor = list("death", 1, "M", "single", 1.1))`
#' or `list(factor = c("death 1 M single 1.1"))`. Give a directive more than
#' once by listing it again (`list(factor = ..., factor = ...)`).
#'
#' @section Reference:
#' ```{r, echo = FALSE, results = "asis"}
#' cat(directives_md())
#' ```
#'
#' @return `directives()`: a data frame with the columns `directive`,
#'   `args`, `meaning`, `unit`, `default`, `allowed`, `persists` (lasts
#'   across segments) and `via` (how [write_supfile()] writes it).
#' @seealso [write_supfile()]
#' @export
#' @examples
#' d <- directives()
#' d[d$directive %in% c("bint", "hetfert", "marriage_queues"),
#'   c("directive", "unit", "default", "allowed")]
#' # directives reset before every segment
#' d$directive[!d$persists]
directives <- function() {
  directive_table()[, c("directive", "args", "meaning", "unit", "default",
                        "allowed", "persists", "via")]
}

# The markdown table of the help page.
directives_md <- function() {
  d <- directive_table()
  cell <- function(x) gsub("|", " or ", x, fixed = TRUE)
  code <- function(x) ifelse(nzchar(x), sprintf("`%s`", x), "")
  rows <- sprintf("| %s | %s | %s | %s | %s | %s | %s |",
                  code(d$directive), code(d$args), cell(d$meaning),
                  cell(d$unit), cell(d$default), cell(d$allowed),
                  ifelse(d$persists, "yes", "no"))
  paste(c("", "| directive | arguments | meaning | unit | default | allowed | lasts |",
          "|---|---|---|---|---|---|---|", rows, ""), collapse = "\n")
}

# Checks one option given to write_supfile() and returns its value as the
# words of the directive line; stops naming the option when it is unknown or
# its value is not allowed.
check_directive <- function(name, value, table, where) {
  row <- table[table$directive == name, ]
  fail <- function(...) {
    stop(sprintf("%s: option '%s' %s", where, name, sprintf(...)),
         call. = FALSE)
  }
  if (nrow(row) == 0) {
    close <- agrep(name, table$directive[table$via == "options"],
                   max.distance = 2, value = TRUE)
    hint <- if (length(close)) sprintf(" (did you mean '%s'?)", close[1]) else ""
    fail("is not a directive%s; see ?directives", hint)
  }
  if (row$via == "argument") {
    fail("is written by write_supfile() from its argument '%s'",
         if (name == "run") "duration" else name)
  }
  if (row$via == "rates") {
    fail("is a rate section or target: give it in `rates` or the targets")
  }
  if (row$via == "lines") {
    fail("is followed by number lines and cannot be written as an option")
  }
  as_words <- function(v) {
    if (is.logical(v)) v <- as.integer(v)
    if (is.numeric(v)) {
      return(vapply(v, format, "", scientific = FALSE, trim = TRUE,
                    digits = 15))
    }
    as.character(v)
  }
  words <- unlist(lapply(if (is.list(value)) value else list(value), as_words))
  if (anyNA(words)) fail("has a missing value")
  if (row$type == "word") {
    # A name: blanks and `#` are kept by quoting it.
    if (length(words) != 1) fail("takes one value, not %d", length(words))
    return(supfile_value(words, sprintf("%s: option '%s'", where, name)))
  }
  if (any(grepl("[[:cntrl:]]", gsub("\t", " ", words, fixed = TRUE)))) {
    fail("holds a line break or another control character")
  }
  words <- unlist(strsplit(trimws(words), "[[:space:]]+"))
  words <- words[nzchar(words)]
  odd <- grep("[#\"]", words, value = TRUE)
  if (length(odd) > 0) {
    fail("holds '%s': a word of a supervisory file line cannot hold # or \"", odd[1])
  }
  expect_one <- function() {
    if (length(words) != 1) fail("takes one value, not %d", length(words))
  }
  number <- suppressWarnings(as.numeric(words))
  in_range <- function(whole) {
    expect_one()
    if (is.na(number) || (whole && number != round(number)) ||
        number < row$min || number > row$max) {
      fail("must be %s, not '%s'", row$allowed, words)
    }
  }
  switch(row$type,
    flag = {
      expect_one()
      if (!words %in% c("0", "1")) fail("must be 0 or 1, not '%s'", words)
    },
    int = in_range(TRUE),
    real = in_range(FALSE),
    choice = {
      expect_one()
      choices <- strsplit(row$choices, "|", fixed = TRUE)[[1]]
      group_ok <- !is.na(number) && number == round(number) &&
        number >= row$min && number <= row$max && is.finite(row$max)
      if (!words %in% choices && !group_ok) {
        fail("must be %s, not '%s'", row$allowed, words)
      }
    },
    word = expect_one(),
    fields = {
      n <- as.integer(strsplit(row$nargs, "|", fixed = TRUE)[[1]])
      if (!length(words) %in% n) {
        fail("takes %s values (%s), not %d", paste(n, collapse = " or "),
             row$args, length(words))
      }
    },
    none = if (length(words) > 0) fail("takes no value")
  )
  words
}

# The directive lines of a list of options, checked against the reference.
# `per_segment` is FALSE for the options written once at the start of a
# file of `segments` segments.
directive_lines <- function(options, per_segment = TRUE, segments = 1,
                            where = "options") {
  if (length(options) == 0) {
    return(character())
  }
  if (is.null(names(options)) || any(names(options) == "")) {
    stop(sprintf("%s must be a named list of directives", where),
         call. = FALSE)
  }
  table <- directive_table()
  vapply(seq_along(options), function(k) {
    name <- names(options)[k]
    words <- check_directive(name, options[[k]], table, where)
    lasts <- table$persists[table$directive == name]
    if (!per_segment && segments > 1 && !lasts) {
      stop(sprintf(paste("%s: option '%s' is reset before every segment;",
                         "give it in segment_options"), where, name),
           call. = FALSE)
    }
    paste(c(name, words), collapse = " ")
  }, character(1))
}
