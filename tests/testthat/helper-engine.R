# Runs of the engine on the bundled example, shortened.

skip_without_engine <- function() {
  skip_if_not(
    isNamespaceLoaded("bralvin") &&
      exists("_bralvin_startTamrelWithFile", envir = asNamespace("bralvin")),
    "the engine is not built"
  )
}

short_example <- function(months = 24) {
  d <- tempfile("bralvin-run-")
  sup <- bralvin_example(d)
  writeLines(sub("^duration .*", paste("duration", months), readLines(sup)),
             file.path(d, "short.sup"))
  d
}
