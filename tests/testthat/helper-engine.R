# Skips a test that runs the engine when the package was loaded without it.
skip_without_engine <- function() {
  skip_if_not(
    isNamespaceLoaded("bralvin") &&
      exists("_bralvin_startTamrelWithFile", envir = asNamespace("bralvin")),
    "the engine is not built"
  )
}
