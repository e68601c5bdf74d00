# A temporary working directory for one test, removed afterwards.
withr_local_dir <- function(env = parent.frame()) {
  dir <- tempfile("bralvin-test-")
  dir.create(dir)
  withr::local_dir(dir, .local_envir = env)
  withr::defer(unlink(dir, recursive = TRUE), envir = env, priority = "last")
  normalizePath(dir)
}
