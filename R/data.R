#' Swedish women's mortality, fertility and population
#'
#' Death probabilities, age-specific fertility rates and population counts
#' of Swedish women by single year of age, for every year from 1900 to
#' 2018, as life tables and fertility schedules give them: by the lower age
#' of each year of age, with an open interval at 100 years. They turn into
#' a scenario with [rates_from_lifetable()], [rates_from_asfr()] and
#' [make_initial_population()] (see the vignette "From life tables to a
#' scenario"); the column `year` makes [write_supfile()] write one segment
#' per year (see the vignette "A century of change").
#'
#' The source holds women only; a scenario that needs men's mortality must
#' bring its own life table or, as the examples do, apply the women's.
#'
#' @format A data frame with 12,019 rows (101 ages for each of the 119
#'   years 1900 to 2018) and the columns:
#' \describe{
#'   \item{`year`}{calendar year (1900 to 2018).}
#'   \item{`age`}{age in completed years, 0 to 100; 100 is the open
#'     interval 100+.}
#'   \item{`qx`}{probability of dying between ages `age` and `age + 1`
#'     (1 for the open interval).}
#'   \item{`asfr`}{births per woman-year at that age.}
#'   \item{`population`}{women of that age (on 1 January).}
#' }
#' @source Human Mortality Database (<https://www.mortality.org>) and Human
#'   Fertility Database (<https://www.humanfertility.org>), Max Planck
#'   Institute for Demographic Research, University of California, Berkeley,
#'   and Vienna Institute of Demography; as distributed in the data sets
#'   `swe_px`, `swe_asfr` and `swe_pop` of the R package DemoKin 1.0.3
#'   (Williams, Alburez-Gutierrez and others), under the MIT licence
#'   (copyright 2021 DemoKin authors). `qx` is 1 minus DemoKin's survival
#'   probability. The script that made this data set is
#'   `data-raw/make_sweden.R` in the package sources. Please credit the
#'   Human Mortality Database and the Human Fertility Database when you
#'   use these figures.
#'
#'   MIT licence of the source: Permission is hereby granted, free of
#'   charge, to any person obtaining a copy of this software and associated
#'   documentation files (the "Software"), to deal in the Software without
#'   restriction, including without limitation the rights to use, copy,
#'   modify, merge, publish, distribute, sublicense, and/or sell copies of
#'   the Software, and to permit persons to whom the Software is furnished
#'   to do so, subject to the following conditions: The above copyright
#'   notice and this permission notice shall be included in all copies or
#'   substantial portions of the Software. THE SOFTWARE IS PROVIDED "AS
#'   IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED.
#' @examples
#' s2015 <- sweden[sweden$year == 2015, ]
#' sum(s2015$asfr)            # total fertility
#' life_expectancy(s2015)     # women's life expectancy at birth
#' deaths <- rates_from_lifetable(s2015, "F")
#' births <- rates_from_asfr(s2015)
#' # a century of change
#' e0 <- sapply(split(sweden, sweden$year), life_expectancy)
#' tfr <- tapply(sweden$asfr, sweden$year, sum)
#' plot(as.numeric(names(e0)), e0, type = "l", xlab = "year")
"sweden"
