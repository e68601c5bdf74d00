# Sweden 1900-2018 as a scenario for the engine, from the shipped `sweden`
# data: each year's death probabilities (the women's, for both sexes: the
# source holds women only) and fertility schedule, fertility calibrated for
# the engine's birth interval and fertility multipliers, and a burn-in under
# the rates of the first year from a start population sized to reach about
# `size` persons in the first year.
#
#   source("validation/sweden_century.R")
#   sc <- build_sweden_century(dir, size = 200000)
#   run <- bralvin::tamrel(sc$sup, seed = 1, workdir = dir)
#
# `make validate` uses it (check_sweden_century.R); so can any study of kin
# through the century (`segment_options = list(take_census = 1)` adds the
# yearly kin census, which the burn-in leaves out).

build_sweden_century <- function(dir, size = 200000, burn_in = 100,
                                 years = 1900:2018, pilot = 10000,
                                 year_window = 2, seed = 1,
                                 segment_options = list(),
                                 name = "sweden_century") {
  dir.create(dir, recursive = TRUE, showWarnings = FALSE)
  s <- bralvin::sweden[bralvin::sweden$year %in% years, ]
  given <- rbind(bralvin::rates_from_lifetable(s, "F"),
                 bralvin::rates_from_lifetable(s, "M"),
                 bralvin::rates_from_asfr(s))
  t0 <- proc.time()[["elapsed"]]
  rates <- bralvin::calibrate_fertility(given, size = pilot, seed = seed,
                                        year_window = year_window)
  calibration_seconds <- proc.time()[["elapsed"]] - t0
  start_size <- bralvin::burn_in_start_size(given, size, burn_in)
  first <- s[s$year == min(s$year), ]
  counts <- rbind(data.frame(age = first$age, sex = "F", n = first$population),
                  data.frame(age = first$age, sex = "M", n = first$population))
  set.seed(seed)
  pop <- bralvin::make_initial_population(counts, open_width = 1,
                                          size = start_size)
  bralvin::write_opop(pop, file.path(dir, paste0(name, ".opop")))
  sup <- file.path(dir, paste0(name, ".sup"))
  bralvin::write_supfile(sup, rates, duration_years = 1, input_file = name,
                         burn_in = burn_in, segment_options = segment_options)
  list(dir = dir, sup = sup, name = name, given = given, rates = rates,
       start_size = as.numeric(start_size), growth = attr(start_size, "r"),
       pilot = pilot, year_window = year_window, burn_in = burn_in,
       calibration_seconds = calibration_seconds)
}
