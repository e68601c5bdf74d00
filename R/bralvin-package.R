#' bralvin: event-driven demographic microsimulation
#'
#' bralvin runs TAMREL, a stochastic, event-driven microsimulation that follows
#' every person of a population month by month. Start with [tamrel()].
#'
#' @keywords internal
#' @useDynLib bralvin, .registration = TRUE
"_PACKAGE"
