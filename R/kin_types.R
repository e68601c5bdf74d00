#' Kin types: codes and labels
#'
#' The codes of the kin types that [kin()], [kin_summary()] and the kin
#' plots take, with a readable label. The codes are DemoKin's where DemoKin
#' has the type; `"sp"` and `"pa"` are this package's.
#'
#' @format A named character vector: the names are the codes, the values
#'   their labels.
#' @seealso [kin_summary()] for what each type counts.
#' @export
#' @examples
#' kin_types
#' kin_types[c("m", "gm", "os")]
kin_types <- c(
  m = "mother", f = "father", gm = "grandparents",
  ggm = "great-grandparents", d = "children", gd = "grandchildren",
  ggd = "great-grandchildren", os = "older siblings",
  ys = "younger siblings", s = "siblings", fs = "full siblings",
  hs = "half-siblings", oa = "aunts and uncles older than the parent",
  ya = "aunts and uncles younger than the parent", a = "aunts and uncles",
  coa = "cousins through older aunts and uncles",
  cya = "cousins through younger aunts and uncles", c = "cousins",
  nos = "nieces and nephews through older siblings",
  nys = "nieces and nephews through younger siblings",
  n = "nieces and nephews", sp = "spouse or partner",
  pa = "partners of all unions, in force or ended"
)

# Kin types found through the unions table.
union_kin <- c("sp", "pa")

# Valid, unique codes; the union types left out with a message when there
# is no unions table and the types are the default, an error when asked for.
check_kin_codes <- function(types, omar, default_types) {
  codes <- names(kin_types)
  if (!is.character(types) || length(types) == 0 || anyNA(types) ||
      !all(types %in% codes)) {
    bad <- if (is.character(types)) setdiff(types, codes) else character()
    stop(sprintf("types must be kin codes among %s%s",
                 paste(codes, collapse = ", "),
                 if (length(bad)) paste0("; not ", label_list(bad)) else ""),
         call. = FALSE)
  }
  types <- unique(types)
  if (any(union_kin %in% types)) {
    if (is.null(omar) && default_types) {
      message("No unions table: spouses and partners (\"sp\", \"pa\") are ",
              "left out.")
      return(setdiff(types, union_kin))
    }
    if (is.null(omar)) {
      stop("spouses and partners (\"sp\", \"pa\") need the unions table omar",
           call. = FALSE)
    }
    require_columns(omar, c("wife", "husband", "start_date", "end_date",
                            "reason_end"), "the unions table")
  }
  types
}
