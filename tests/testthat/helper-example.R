# The bundled example in a fresh temporary directory, with a copy of its
# supervisory file that runs `months` months in each segment: short.sup.
short_example <- function(months = 24) {
  d <- tempfile("bralvin-run-")
  sup <- bralvin_example(d)
  writeLines(sub("^duration .*", paste("duration", months), readLines(sup)),
             file.path(d, "short.sup"))
  d
}
