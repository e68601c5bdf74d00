# A catalogue of bad inputs: each ends in an R error that names the problem and,
# where there is one, the file and line; the next correct run succeeds.

with_input <- function(name) sub("input_file tiny", paste("input_file", name), tiny_sup)
replace_line <- function(pattern, line) sub(pattern, line, tiny_sup)

bad_inputs <- list(
  # Missing and empty files.
  list(name = "nopop", sup = with_input("nothere"),
       error = "can't open initial pop file; can.t simulate: nothere.opop \\(No such file or directory\\)"),
  list(name = "noinclude", sup = c(tiny_sup, "include absent.sup"),
       error = "cant open ratefile absent.sup: No such file or directory"),
  list(name = "emptysup", sup = character(0),
       error = "The supervisory file emptysup.sup sets no number of segments"),
  list(name = "emptyinclude", sup = c("* x", "include empty.part"),
       setup = function() file.create("empty.part"),
       error = "emptyinclude.sup sets no number of segments"),
  # Wrong types and bad numbers in the supervisory file.
  list(name = "wordsegments", sup = replace_line("^segments 1$", "segments many"),
       error = "wordsegments.sup line 2: not a number in segments: many"),
  list(name = "wordduration", sup = replace_line("^duration 12$", "duration twelve"),
       error = "wordduration.sup line 3: not a number in duration: twelve"),
  list(name = "negduration", sup = replace_line("^duration 12$", "duration -3"),
       error = "negduration.sup line 3: negative duration: -3"),
  list(name = "wordrate", sup = replace_line("^200 0 0.5$", "200 0 half"),
       error = "wordrate.sup line 7: Not a valid rate line"),
  list(name = "hugerate", sup = replace_line("^200 0 0.5$", "200 0 1e999"),
       error = "hugerate.sup line 7: Not a valid rate line"),
  list(name = "badsex", sup = replace_line("^death 1 F single$", "death 1 X single"),
       error = "badsex.sup line 8: Syntax error"),
  # Out-of-range groups.
  list(name = "group99", sup = c(tiny_sup, "death 99 M single", "100 0 0.1"),
       error = "group99.sup line 11: group out of range \\(1 to 59\\) in death: 99"),
  list(name = "group0", sup = c(tiny_sup, "birth 0 F married 0", "100 0 0.1"),
       error = "group0.sup line 11: group out of range \\(1 to 59\\) in birth: 0"),
  list(name = "popgroup", sup = with_input("pg"),
       setup = function() writeLines("1 0 77 0 900 0 0 0 0 0 0 1 0 0.0", "pg.opop"),
       error = "pg.opop line 1: person 1 has invalid group 77"),
  # Truncated lines.
  list(name = "truncheader", sup = c(tiny_sup, "death 1 M"),
       error = "truncheader.sup line 11: too few words for death \\(3 of 4\\)"),
  list(name = "truncrate", sup = c(tiny_sup, "death 1 M divorced", "100"),
       error = "truncrate.sup line 12: Not a valid rate/kt value line"),
  list(name = "truncperson", sup = with_input("pt"),
       setup = function() writeLines(c(tiny_opop[1], "2 1 1 0 950"), "pt.opop"),
       error = "population file pt.opop line 2: not a person line \\(5 of 13 or 14 numbers\\)"),
  list(name = "wordperson", sup = with_input("pw"),
       setup = function() writeLines("1 0 one 0 900 0 0 0 0 0 0 1 0 0.0", "pw.opop"),
       error = "population file pw.opop line 1: not a person line"),
  list(name = "truncunion", sup = with_input("pu"),
       setup = function() {
         writeLines(tiny_opop, "pu.opop")
         writeLines("1 2 3", "pu.omar")
       },
       error = "marriage file pu.omar line 1: not a union line \\(3 of 8 numbers\\)"),
  list(name = "trunctransit", sup = with_input("px"),
       setup = function() {
         writeLines(tiny_opop, "px.opop")
         writeLines("1 50 1", "px.otx")
       },
       error = "otx file: invalid input: px.otx line 1"),
  # A directory where a file is expected.
  list(name = "popdir", sup = with_input("pd"), setup = function() dir.create("pd.opop"),
       error = "can't simulate: pd.opop \\(Is a directory\\)"),
  list(name = "includedir", sup = c(tiny_sup, "include idir"),
       setup = function() dir.create("idir"),
       error = "cant open ratefile idir: Is a directory"),
  # An output directory that cannot be created, output files that cannot be written.
  list(name = "outblocked", sup = tiny_sup,
       setup = function() writeLines("a file", "sim_results_outblocked.sup_1_"),
       error = "can't create output directory sim_results_outblocked.sup_1_/: Not a directory"),
  list(name = "logblocked", sup = tiny_sup,
       setup = function() dir.create("sim_results_logblocked.sup_1_/logfile.log", recursive = TRUE),
       error = "can't open log file: sim_results_logblocked.sup_1_/logfile.log \\(Is a directory\\)"),
  list(name = "resultblocked", sup = tiny_sup,
       setup = function() dir.create("sim_results_resultblocked.sup_1_/result.omar", recursive = TRUE),
       error = "can.t open file. \\(sim_results_resultblocked.sup_1_/result.omar: Is a directory\\)"),
  list(name = "pyramidblocked", sup = tiny_sup,
       setup = function() dir.create("sim_results_pyramidblocked.sup_1_/result.pyr", recursive = TRUE),
       error = "\\(sim_results_pyramidblocked.sup_1_/result.pyr: Is a directory\\)")
)

# Runs of files that leave some persons without death rates, which is not
# what these tests are about.
without_death_warning <- function(expr) {
  withCallingHandlers(expr, bralvin_no_death_rates = function(w) invokeRestart("muffleWarning"))
}

test_that("every bad input ends in an R error naming the problem; the next run succeeds", {
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  writeLines(tiny_sup, "good.sup")
  for (case in bad_inputs) {
    sup <- paste0(case$name, ".sup")
    writeLines(case$sup, sup)
    if (!is.null(case$setup)) case$setup()
    err <- tryCatch(without_death_warning(tamrel(sup, seed = 1, progress = FALSE)),
                    error = function(e) e)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case$error, info = case$name)
    # No final population file after a failure.
    out <- sprintf("sim_results_%s_1_", sup)
    expect_false(file.exists(file.path(out, "result.opop")), info = case$name)

    good <- tamrel("good.sup", seed = 1, suffix = case$name, progress = FALSE)
    expect_equal(length(readLines(file.path(good$dir, "result.opop"))), 4, info = case$name)
  }
})

test_that("unwritable output files end in an error naming the file", {
  skip_on_os("windows")
  skip_if(Sys.info()[["effective_user"]] == "root", "permissions do not bind root")
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  writeLines(tiny_sup, "ro.sup")
  out <- "sim_results_ro.sup_1_"
  dir.create(out)
  Sys.chmod(out, "0555")
  withr::defer(Sys.chmod(out, "0755"))
  expect_error(tamrel("ro.sup", seed = 1, progress = FALSE), "sim_results_ro.sup_1_/")
  Sys.chmod(out, "0755")
  expect_s3_class(tamrel("ro.sup", seed = 1, progress = FALSE), "tamrel_run")
})

test_that("an empty population file is a run of nobody, with a warning in the log and in R", {
  dir <- withr_local_dir()
  file.create("nobody.opop")
  writeLines(with_input("nobody"), "nobody.sup")
  expect_warning(run <- tamrel("nobody.sup", seed = 1, progress = FALSE),
                 "the population file nobody.opop holds no persons")
  expect_equal(readLines(file.path(run$dir, "result.opop")), character(0))
  log <- readLines(file.path(run$dir, "logfile.log"))
  expect_true(any(grepl("Warning: the population file nobody.opop holds no persons", log,
                        fixed = TRUE)))
})

test_that("a failed run leaves no final files, not even those of an earlier run", {
  dir <- withr_local_dir()
  writeLines(tiny_opop, "tiny.opop")
  # Two portions; the second one is broken, so the run fails after its first segment.
  writeLines(c("* x", "segments 2", tiny_sup[-(1:2)], "run", "duration 12", "nonsense 1"),
             "late.sup")
  writeLines(c("* x", "segments 2", tiny_sup[-(1:2)], "run", "duration 12"), "ok.sup")
  # (the second portion gives no death rates: a warning says so)
  first <- without_death_warning(tamrel("ok.sup", seed = 1, progress = FALSE))
  expect_true(file.exists(file.path(first$dir, "result.opop")))
  # The same output directory, now with a run that fails in its second portion.
  file.copy("late.sup", "ok.sup", overwrite = TRUE)
  expect_error(without_death_warning(tamrel("ok.sup", seed = 1, progress = FALSE)),
               "could not read rate_file_name ok.sup: ok.sup line 13: Syntax error")
  for (f in c("result.opop", "result.omar", "result.opox", "result.otx")) {
    expect_false(file.exists(file.path(first$dir, f)), info = f)
    expect_true(file.exists(file.path(first$dir, paste0(f, ".part"))), info = f)
  }
})
