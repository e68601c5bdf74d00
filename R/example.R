#' Copy the bundled example into a directory
#'
#' Copies the files of the bundled example (the supervisory file
#' `example.sup` and the initial population `example.opop` and
#' `example.omar`) into `dir`, ready for a run there with [tamrel()]. The
#' example follows about 5,000 persons in two groups for 100 years, in two
#' segments of 50 years that both take yearly kin censuses. Its rates are
#' made up but plausible: a life expectancy near 80 years, a total fertility
#' near 1.8, marriage, cohabitation, divorce and moves between the groups.
#' The script that generated it is `data-raw/make_example.R` in the package
#' sources.
#'
#' @param dir Directory to copy into; created when it does not exist.
#' @return The path of `example.sup` in `dir`.
#' @seealso [tamrel()], [write_supfile()]
#' @export
#' @examples
#' d <- file.path(tempdir(), "bralvin-example")
#' sup <- bralvin_example(d)
#' list.files(d)
#' head(readLines(sup), 12)
#' # the run finds the inputs next to the supervisory file
#' run <- tamrel(bralvin_example(tempfile()), seed = 1)
#' run
bralvin_example <- function(dir = tempdir()) {
  src <- system.file("extdata", package = "bralvin")
  if (!nzchar(src)) {
    stop("the bundled example is not installed", call. = FALSE)
  }
  if (!dir.exists(dir)) {
    dir.create(dir, recursive = TRUE)
  }
  files <- list.files(src, full.names = TRUE)
  ok <- file.copy(files, dir, overwrite = TRUE)
  if (!all(ok)) {
    stop(sprintf("could not copy %s into '%s'",
                 paste(basename(files[!ok]), collapse = ", "), dir),
         call. = FALSE)
  }
  file.path(normalizePath(dir), "example.sup")
}
