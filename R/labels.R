# Labels of the codes the engine's files use: sex, marital status, event,
# and the kin census categories. Readers turn codes into factors with these
# levels; writers accept the labels or the codes.

sex_levels <- c("male", "female")
mstatus_levels <- c("single", "divorced", "widowed", "married", "cohabiting")
event_levels <- c("birth", "marriage", "divorce", "death",
                  paste0("transit", 1:60), "null", "dead")

# The first code of each label set: sex 0 male, marital status 1 single,
# event 0 birth.
sex_first_code <- 0L
mstatus_first_code <- 1L
event_first_code <- 0L

#' Labelled factors of the engine's codes
#'
#' The population files hold codes; the readers return them as factors with
#' fixed levels, so that every table of a run has the same levels:
#' \describe{
#'   \item{`sex_factor()`}{levels `male`, `female` (codes 0 and 1). Also
#'     accepts `"M"` and `"F"`, the words of the supervisory file.}
#'   \item{`mstatus_factor()`}{levels `single`, `divorced`, `widowed`,
#'     `married`, `cohabiting` (codes 1 to 5).}
#'   \item{`event_factor()`}{the scheduled next event: levels `birth`,
#'     `marriage`, `divorce`, `death` (codes 0 to 3), `transit1` to
#'     `transit60` (codes 4 to 63: a move to group k is code 3 + k), `null`
#'     (64, nothing scheduled) and `dead` (65, dead at the start of a
#'     segment).}
#' }
#' A marital status or event code outside these lists (the engine reads a
#' marital status 0 as single, for instance) is kept as an extra level
#' holding the code's digits, so that a file read and written back stays the
#' same byte for byte. A sex other than male or female is an error.
#'
#' @param x Codes (numbers), labels (text) or a factor with such levels.
#' @return A factor with the levels above.
#' @seealso [read_opop()], [census_categories]
#' @export
#' @examples
#' sex_factor(c(0, 1, 1))
#' sex_factor(c("F", "male"))
#' mstatus_factor(c(1, 4, 5))
#' table(event_factor(c(0, 3, 3, 5, 64)))
sex_factor <- function(x) {
  codes <- sex_code(x)
  structure(codes + 1L, levels = sex_levels, class = "factor")
}

#' @rdname sex_factor
#' @export
mstatus_factor <- function(x) {
  labelled_factor(label_code(x, mstatus_levels, mstatus_first_code,
                             "marital status"),
                  mstatus_levels, mstatus_first_code)
}

#' @rdname sex_factor
#' @export
event_factor <- function(x) {
  labelled_factor(label_code(x, event_levels, event_first_code, "event"),
                  event_levels, event_first_code)
}

# Integer codes 0 (male) and 1 (female) of codes, labels or a factor.
sex_code <- function(x, what = "sex") {
  if (is.factor(x)) {
    return(sex_code(levels(x), what)[as.integer(x)])
  }
  if (!is.numeric(x)) {
    x <- as.character(x)
    x[x %in% "M"] <- "male"
    x[x %in% "F"] <- "female"
  }
  codes <- label_code(x, sex_levels, sex_first_code, what)
  span <- suppressWarnings(range(codes, na.rm = TRUE))
  if (length(codes) > 0 && (span[1] < 0L || span[2] > 1L) &&
      !all(is.na(codes))) {
    bad <- !is.na(codes) & codes != 0L & codes != 1L
    stop(sprintf("%s must be 0 or \"male\", 1 or \"female\", not %s", what,
                 paste(unique(x[bad]), collapse = ", ")), call. = FALSE)
  }
  codes
}

# Integer codes of marital statuses and events given as codes, labels or a
# factor.
mstatus_code <- function(x, what = "marital status") {
  label_code(x, mstatus_levels, mstatus_first_code, what)
}

event_code <- function(x, what = "event") {
  label_code(x, event_levels, event_first_code, what)
}

# Factor of integer codes: code k has level labels[k - first + 1]; codes
# outside the labels get levels of their own, their digits, after the labels.
labelled_factor <- function(codes, labels, first) {
  index <- as.integer(codes - first + 1L)
  span <- suppressWarnings(range(index, na.rm = TRUE))
  if (span[1] >= 1L && span[2] <= length(labels) || length(index) == 0 ||
      all(is.na(index))) {
    return(structure(index, levels = labels, class = "factor"))
  }
  known <- !is.na(index) & index >= 1L & index <= length(labels)
  extra <- sort(unique(codes[!known & !is.na(codes)]))
  index[!known & !is.na(codes)] <- length(labels) +
    match(codes[!known & !is.na(codes)], extra)
  structure(as.integer(index), levels = c(labels, as.character(extra)),
            class = "factor")
}

# Integer codes of x: numbers are taken as codes (whole numbers only), text
# and factor levels as labels or as the digits of a code.
label_code <- function(x, labels, first, what) {
  if (is.factor(x)) {
    return(label_code(levels(x), labels, first, what)[as.integer(x)])
  }
  if (is.logical(x) && all(is.na(x))) {
    return(rep(NA_integer_, length(x)))
  }
  if (is.integer(x)) {
    return(x)
  }
  if (is.numeric(x)) {
    if (any(x != round(x), na.rm = TRUE) ||
        any(abs(x) > .Machine$integer.max, na.rm = TRUE)) {
      stop(sprintf("%s codes must be whole numbers", what), call. = FALSE)
    }
    return(as.integer(x))
  }
  x <- as.character(x)
  values <- unique(x)
  codes <- match(values, labels) + first - 1L
  digits <- is.na(codes) & grepl("^-?[0-9]+$", values)
  codes[digits] <- as.integer(values[digits])
  bad <- is.na(codes) & !is.na(values)
  if (any(bad)) {
    stop(sprintf("unknown %s %s: use one of %s", what,
                 paste(dQuote(values[bad], FALSE), collapse = ", "),
                 label_list(labels)), call. = FALSE)
  }
  codes[match(x, values)]
}

label_list <- function(labels) {
  if (length(labels) > 8) {
    labels <- c(labels[1:4], "...", labels[length(labels) - 1:0])
  }
  paste(labels, collapse = ", ")
}

#' Kin census categories and their labels
#'
#' The categories of the yearly kin census (see [read_census()]) with a
#' readable label each. The child half counts the living kin of each kind of
#' living children under 18. The aged half counts, for each kind, the living
#' persons who have that kind of relative aged 70 to 84, recognised by age
#' alone, dead or alive (see [read_census()]): its counts divided by `SELF`
#' are not numbers of living kin per aged person. Codes read as chains of
#' relations from the person: `B` biological,
#' `S` step (the most recent partner of a parent), `DAD`, `MOM`, `SON`,
#' `DAU`, `KID`, `PAR` (both parents shared), `SPOU` spouse.
#'
#' @format A data frame with one row per category and half:
#' \describe{
#'   \item{`half`}{`"aged"` or `"child"`.}
#'   \item{`position`}{the category's position on a census line, from 1.}
#'   \item{`category`}{the code written in the census file.}
#'   \item{`label`}{a readable label of what is counted: for the aged half,
#'     living persons with a relative aged 70 to 84 of that kind; for the
#'     child half, living kin of the child.}
#' }
#' @seealso [read_census()]
#' @export
#' @examples
#' subset(census_categories, half == "aged")
census_categories <- data.frame(
  half = rep(c("aged", "child"), c(10, 39)),
  position = c(1:10, 1:39),
  category = c(
    "SELF", "SPOU", "BKID", "SKID", "BSONBKID", "BDAUBKID", "BSONSKID",
    "BDAUSKID", "SSONBKID", "SDAUBKID",
    "SELF", "SPOU", "BDAD", "BMOM", "SDAD", "SMOM", "BPARBKID", "BDADBKID",
    "BMOMBKID", "BDADBDAD", "BDADBMOM", "BMOMBDAD", "BMOMBMOM", "BDADSDAD",
    "BDADSMOM", "BMOMSDAD", "BMOMSMOM", "SDADBDAD", "SDADBMOM", "SMOMBDAD",
    "SMOMBMOM", "BDADBDADBDAD", "BDADBDADBMOM", "BDADBMOMBDAD",
    "BDADBMOMBMOM", "BMOMBDADBDAD", "BMOMBDADBMOM", "BMOMBMOMBDAD",
    "BMOMBMOMBMOM", "BDADBPARBKID", "BDADBDADBKID", "BDADBMOMBKID",
    "BMOMBPARBKID", "BMOMBDADBKID", "BMOMBMOMBKID", "BDADBDADBPARBKID",
    "BDADBMOMBPARBKID", "BMOMBDADBPARBKID", "BMOMBMOMBPARBKID"
  ),
  label = c(
    "living aged persons (self)", "living spouses of the aged",
    "living children of the aged, living or dead",
    "living step-children of the aged, living or dead",
    "living son's children of the aged, living or dead",
    "living daughter's children of the aged, living or dead",
    "living son's step-children of the aged, living or dead",
    "living daughter's step-children of the aged, living or dead",
    "living step-son's children of the aged, living or dead",
    "living step-daughter's children of the aged, living or dead",
    "children (self)", "spouse", "father", "mother", "step-father",
    "step-mother", "full siblings", "half-siblings through the father",
    "half-siblings through the mother", "father's father", "father's mother",
    "mother's father", "mother's mother", "father's step-father",
    "father's step-mother", "mother's step-father", "mother's step-mother",
    "step-father's father", "step-father's mother", "step-mother's father",
    "step-mother's mother", "father's father's father",
    "father's father's mother", "father's mother's father",
    "father's mother's mother", "mother's father's father",
    "mother's father's mother", "mother's mother's father",
    "mother's mother's mother", "father's full siblings",
    "father's half-siblings through his father",
    "father's half-siblings through his mother", "mother's full siblings",
    "mother's half-siblings through her father",
    "mother's half-siblings through her mother",
    "father's father's full siblings", "father's mother's full siblings",
    "mother's father's full siblings", "mother's mother's full siblings"
  ),
  stringsAsFactors = FALSE
)
