# Runs the bundled example (100 years in two segments) and says where the output is.
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(args[1], .libPaths()))
library(bralvin)
demo_dir <- args[2]
dir.create(demo_dir, showWarnings = FALSE, recursive = TRUE)
extdata <- system.file("extdata", package = "bralvin")
invisible(file.copy(list.files(extdata, full.names = TRUE), demo_dir, overwrite = TRUE))
started <- Sys.time()
run <- tamrel("example.sup", seed = 42, workdir = demo_dir, progress = TRUE)
print(run)
cat(sprintf("Simulated in %.1f s. Output is in %s\n",
            as.numeric(difftime(Sys.time(), started, units = "secs")), run$dir))
