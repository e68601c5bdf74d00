# A temporary working directory for one test, removed afterwards.
withr_local_dir <- function(env = parent.frame()) {
  dir <- tempfile("bralvin-test-")
  dir.create(dir)
  old <- setwd(dir)
  defer_run(
    {
      setwd(old)
      unlink(dir, recursive = TRUE)
    },
    env
  )
  normalizePath(dir)
}

defer_run <- function(expr, env) {
  thunk <- as.call(list(function() expr))
  do.call(on.exit, list(thunk, TRUE, FALSE), envir = env)
}
