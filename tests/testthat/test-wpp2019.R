# Rates by period from the World Population Prospects 2019.

test_that("a country's estimates and projection become rates by period", {
  skip_if_not_installed("wpp2019")
  r <- rates_from_wpp2019("Sweden")
  expect_equal(sort(unique(r$year)), seq(1950L, 2095L, 5L))
  expect_equal(attr(r, "prop_males")$year, seq(1950L, 2095L, 5L))
  # the UN's own figures: total fertility, and the life expectancy the
  # rates give within the abridged table's approximation
  e <- new.env()
  utils::data("tfr", "tfrprojMed", "e0F", package = "wpp2019", envir = e)
  g <- bralvin:::rate_indicators(r)
  tfr <- g$value[g$indicator == "tfr"]
  un_tfr <- c(unlist(e$tfr[e$tfr$country_code == 752, 3:16]),
              unlist(e$tfrprojMed[e$tfrprojMed$country_code == 752, -(1:2)]))
  expect_equal(tfr, unname(un_tfr), tolerance = 1e-6)
  e0 <- g$value[g$indicator == "e0" & g$sex %in% "female"][1:14]
  un_e0 <- unlist(e$e0F[e$e0F$country_code == 752, 3:16])
  expect_lt(max(abs(e0 - un_e0)), 0.5)

  by_code <- rates_from_wpp2019(752, years = c(2000, 2050))
  expect_equal(unique(by_code$year), c(2000L, 2050L))
  expect_equal(by_code[by_code$year == 2000, ], r[r$year == 2000, ],
               ignore_attr = TRUE)
  expect_error(rates_from_wpp2019("Swedn"), "did you mean 'Sweden'")
  expect_error(rates_from_wpp2019("Sweden", years = 1900), "no periods")
})
