# The engine's registered routine calls into Rcpp, whose namespace must be
# loaded before the first run.
#' @importFrom Rcpp evalCpp
#' @importFrom utils globalVariables
NULL
