# Rates by period from the United Nations' World Population Prospects 2019
# (the suggested package wpp2019): estimates from 1950 and the medium
# variant of the projection to 2100.

#' Rates by period from the World Population Prospects 2019
#'
#' Turns one country's mortality and fertility in the United Nations' World
#' Population Prospects 2019 (the suggested package wpp2019) into a rates
#' table by period for [write_supfile()]: the estimates from 1950-1955 to
#' 2015-2020 and the medium variant of the projection from 2020-2025 to
#' 2095-2100, each period written with the year it starts (1950, 1955, ...,
#' 2095), so that [write_supfile()] makes a segment of five years of each.
#'
#' Deaths: the central death rates `mx` by sex and abridged age (0, 1-4,
#' 5-9, ..., 100+) become death rows for both sexes with
#' [rates_from_lifetable()] (a constant hazard within each age group).
#' Births: the total fertility and the percentage distribution of the
#' age-specific fertility rates over five-year age groups from 15 to 49
#' give the asfr of each group, `tfr * percent / 100 / 5`, which become
#' birth rows with [rates_from_asfr()]. The sex ratio at birth of each
#' period is returned as the attribute `"prop_males"` (the share of boys);
#' the engine's `sex_ratio` option holds for the whole run.
#'
#' @param country The country or area, by its name in wpp2019 (such as
#'   `"Sweden"`) or its numeric UN code (752).
#' @param years Optional: the first years of the periods to keep (for
#'   example `seq(1990, 2050, 5)`).
#' @inheritParams rates_from_lifetable
#' @return A rates table for [write_supfile()] with a column `year`, with
#'   the attribute `"prop_males"`: a data frame of `year` and the share of
#'   boys among births.
#' @source United Nations, Department of Economic and Social Affairs,
#'   Population Division (2019). World Population Prospects 2019, through
#'   the R package wpp2019 (Sevcikova, Gerland and others).
#' @seealso [write_supfile()], [calibrate_fertility()], [sweden]
#' @export
#' @examples
#' if (requireNamespace("wpp2019", quietly = TRUE)) {
#'   r <- rates_from_wpp2019("Sweden", years = seq(2000, 2050, 10))
#'   table(r$event, r$year)
#'   attr(r, "prop_males")
#' }
rates_from_wpp2019 <- function(country, years = NULL, group = 1,
                               mstatus = "all") {
  if (!requireNamespace("wpp2019", quietly = TRUE)) {
    stop("rates_from_wpp2019() needs the package wpp2019: ",
         "install.packages(\"wpp2019\")", call. = FALSE)
  }
  env <- new.env()
  utils::data(list = c("mxM", "mxF", "tfr", "tfrprojMed", "percentASFR",
                       "sexRatio"),
              package = "wpp2019", envir = env)
  code <- wpp_country_code(country, env$tfr)
  one <- function(table) {
    rows <- as.data.frame(table[table$country_code == code, , drop = FALSE])
    rows[, grepl("^[0-9]{4}-[0-9]{4}$", names(rows)) | names(rows) == "age",
         drop = FALSE]
  }
  long <- function(rows, value) {
    periods <- setdiff(names(rows), "age")
    out <- do.call(rbind, lapply(periods, function(p) {
      data.frame(year = as.integer(substr(p, 1, 4)),
                 age = if (is.null(rows$age)) NA else rows$age,
                 value = as.numeric(rows[[p]]))
    }))
    names(out)[3] <- value
    out
  }
  keep <- function(x) if (is.null(years)) x else x[x$year %in% years, ]
  mx <- lapply(list(M = env$mxM, F = env$mxF), function(t) keep(long(one(t), "mx")))
  tfr <- keep(rbind(long(one(env$tfr), "tfr"), long(one(env$tfrprojMed), "tfr")))
  pct <- one(env$percentASFR)
  pct$age <- as.numeric(sub("-.*", "", pct$age))
  pct <- keep(long(pct, "percent"))
  if (nrow(tfr) == 0) {
    stop(sprintf("wpp2019 has no periods starting in %s",
                 paste(years, collapse = ", ")), call. = FALSE)
  }
  asfr <- merge(pct, tfr[c("year", "tfr")], by = "year")
  asfr$asfr <- asfr$tfr * asfr$percent / 100 / 5
  out <- rbind(
    rates_from_lifetable(mx$F, "F", group = group, mstatus = mstatus),
    rates_from_lifetable(mx$M, "M", group = group, mstatus = mstatus),
    rates_from_asfr(asfr[c("year", "age", "asfr")], group = group,
                    mstatus = mstatus)
  )
  srb <- keep(long(one(env$sexRatio), "srb"))
  attr(out, "prop_males") <- data.frame(year = srb$year,
                                        prop_males = srb$srb / (1 + srb$srb))
  out
}

# The UN code of a country given by name or code, checked against wpp2019.
wpp_country_code <- function(country, tfr) {
  if (length(country) != 1 || is.na(country)) {
    stop("country must be one name or UN code", call. = FALSE)
  }
  codes <- tfr$country_code
  names <- as.character(tfr$name)
  code <- if (is.numeric(country)) country else codes[match(country, names)]
  if (is.na(code) || !code %in% codes) {
    near <- names[agrepl(as.character(country), names, max.distance = 0.2)]
    stop(sprintf("%s is not a country or area of wpp2019%s", format(country),
                 if (length(near)) sprintf("; did you mean %s?",
                                           paste(shQuote(utils::head(near, 3)),
                                                 collapse = ", ")) else ""),
         call. = FALSE)
  }
  code
}
