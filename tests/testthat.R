# R CMD check runs the package's testthat tests through this file.
library(testthat)
library(bralvin)

test_check("bralvin")
