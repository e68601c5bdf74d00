# Generates the bundled example: inst/extdata/example.sup (rates and
# directives for two segments of 50 years), example.opop and example.omar (an
# initial population of about 5,000 living persons in two groups).
#
# Run from the package root:  Rscript data-raw/make_example.R
# The script is deterministic (fixed seed) and uses only base R and the
# package's own writers.

source("R/popfiles.R")
source("R/supfile.R")

set.seed(20240501)
out_dir <- "inst/extdata"
last_month <- 1200 # month of the latest event in the initial files

# ---------------------------------------------------------------------------
# Mortality: Siler hazards (per year), by sex; marital status and group
# multipliers. Group 1 has a life expectancy at birth near 80 years.
siler <- function(x, a1, b1, a2, a3, b3) {
  a1 * exp(-b1 * x) + a2 + a3 * exp(b3 * x)
}
siler_par <- list(
  M = c(a1 = 0.005, b1 = 2.5, a2 = 2.5e-4, a3 = 3e-5, b3 = 0.094),
  F = c(a1 = 0.004, b1 = 2.5, a2 = 2e-4, a3 = 1.6e-5, b3 = 0.100)
)
hazard <- function(x, sex) do.call(siler, c(list(x), as.list(siler_par[[sex]])))

# Life expectancy at birth of a Siler schedule, by numerical integration.
life_expectancy <- function(sex, mult = 1) {
  x <- seq(0, 130, by = 1 / 120)
  h <- mult * hazard(x, sex)
  cum <- cumsum(c(0, (h[-1] + h[-length(h)]) / 2 * diff(x)))
  sum(exp(-cum)) * (1 / 120)
}
e0 <- c(M = life_expectancy("M"), F = life_expectancy("F"))
message(sprintf("e0 of the base schedule: men %.1f, women %.1f",
                e0["M"], e0["F"]))

death_upper <- c(1, seq(5, 105, 5), 200)
mstatus_mult <- c(single = 1.15, divorced = 1.20, widowed = 1.10,
                  married = 0.88, cohabiting = 0.95)
group_death_mult <- c(1, 1.25)

# Mean monthly probability of dying within an age interval.
interval_probability <- function(lower, upper, sex, mult) {
  vapply(seq_along(upper), function(i) {
    hi <- min(upper[i], 115)
    x <- seq(lower[i], hi, length.out = 50)
    mu <- mean(mult * hazard(x, sex))
    min(1 - exp(-mu / 12), 0.5)
  }, numeric(1))
}

rates <- list()
add_rates <- function(df) rates[[length(rates) + 1]] <<- df

for (g in 1:2) {
  for (sex in c("M", "F")) {
    for (ms in names(mstatus_mult)) {
      lower <- c(0, death_upper[-length(death_upper)])
      add_rates(data.frame(
        event = "death", group = g, sex = sex, mstatus = ms, parity = NA,
        to = NA, age = death_upper,
        rate = interval_probability(lower, death_upper, sex,
                                    group_death_mult[g] * mstatus_mult[[ms]])
      ))
    }
  }
}

# ---------------------------------------------------------------------------
# Unions. The marriage market has two queues: a person whose marriage event
# comes searches the other sex's queue and, when it finds nobody fitting,
# waits on its own queue without further marriage events. Each sex is given
# the intended union formation rate. A divorce comes from the event of either
# partner, so each sex is given half the intended divorce rate.
annual_to_monthly <- function(q) 1 - (1 - q)^(1 / 12)
# effective annual first-union rates by the woman's upper age
union_upper <- c(16, 18, 20, 22, 25, 30, 35, 40, 45, 55, 65, 200)
union_women <- c(0, 0.02, 0.05, 0.09, 0.13, 0.14, 0.10, 0.07, 0.05, 0.03,
                 0.015, 0.005)
# men two years later
union_men_upper <- union_upper + c(rep(2, length(union_upper) - 1), 0)
marriage_sched <- list(
  single = list(F = union_women, M = union_women),
  divorced = list(F = pmin(union_women * 1.4, 0.12),
                  M = pmin(union_women * 1.6, 0.14)),
  widowed = list(F = union_women * 0.3, M = union_women * 0.6),
  # a cohabiting couple turns its union into a marriage
  cohabiting = list(F = c(0, 0, 0.06, 0.1, 0.12, 0.12, 0.1, 0.08, 0.06, 0.04,
                          0.02, 0.01),
                    M = c(0, 0, 0.06, 0.1, 0.12, 0.12, 0.1, 0.08, 0.06, 0.04,
                          0.02, 0.01))
)
for (g in 1:2) {
  for (ms in names(marriage_sched)) {
    for (sex in c("F", "M")) {
      add_rates(data.frame(
        event = "marriage", group = g, sex = sex, mstatus = ms, parity = NA,
        to = NA, age = if (sex == "F") union_upper else union_men_upper,
        rate = annual_to_monthly(marriage_sched[[ms]][[sex]])
      ))
    }
  }
}

# Divorce and dissolution: the clock is the duration of the union (years).
divorce_upper <- c(2, 5, 10, 20, 30, 200)
divorce_sched <- list(
  married = c(0.010, 0.016, 0.014, 0.009, 0.005, 0.002),
  cohabiting = c(0.06, 0.07, 0.05, 0.03, 0.02, 0.01)
)
for (g in 1:2) {
  for (ms in names(divorce_sched)) {
    for (sex in c("F", "M")) {
      add_rates(data.frame(
        event = "divorce", group = g, sex = sex, mstatus = ms, parity = NA,
        to = NA, age = divorce_upper,
        rate = annual_to_monthly(divorce_sched[[ms]] / 2)
      ))
    }
  }
}

# Share of new unions that are cohabitations, by age at union.
cohab_upper <- c(25, 35, 50, 200)
for (g in 1:2) {
  for (sex in c("F", "M")) {
    add_rates(data.frame(
      event = "cohab_prob", group = g, sex = sex, mstatus = NA, parity = NA,
      to = NA, age = cohab_upper,
      rate = c(0.65, 0.50, 0.35, 0.20) * if (g == 2) 0.8 else 1
    ))
  }
}

# ---------------------------------------------------------------------------
# Fertility: monthly hazards by age, marital status and parity.
birth_upper <- c(15, 20, 25, 30, 35, 40, 45, 50, 200)
birth_shape <- c(0, 0.20, 0.65, 1.00, 0.85, 0.42, 0.10, 0.01, 0)
parity_mult <- c(1.00, 0.90, 0.30, 0.22, 0.15)
status_mult <- c(single = 0.07, divorced = 0.10, widowed = 0.04,
                 married = 1.00, cohabiting = 0.65)

# Total fertility implied by the rates: expected births of a woman from 15
# to 50 years, following her union status (single, cohabiting, married,
# divorced) and parity month by month with the effective rates above, all
# women surviving. Widowhood and the birth interval are neglected.
tfr_of <- function(level) {
  states <- c("single", "cohabiting", "married", "divorced")
  p <- matrix(0, 4, 5, dimnames = list(states, NULL))
  p["single", 1] <- 1
  births <- 0
  band <- function(age, upper) findInterval(age, upper, left.open = TRUE) + 1
  for (m in (15 * 12):(50 * 12 - 1)) {
    age <- (m + 0.5) / 12
    b <- band(age, birth_upper)
    u <- band(age, union_upper)
    c <- band(age, cohab_upper)
    form <- annual_to_monthly(union_women[u]) # own and partners' events
    reform <- annual_to_monthly(pmin(union_women[u] * 1.5, 0.13))
    cohab <- c(0.65, 0.50, 0.35, 0.20)[c]
    to_married <- annual_to_monthly(marriage_sched$cohabiting$F[u])
    dissolve <- annual_to_monthly(0.05)
    divorce <- annual_to_monthly(0.012)
    h <- level * birth_shape[b] * outer(
      status_mult[c("single", "cohabiting", "married", "divorced")],
      parity_mult
    )
    new_births <- p * h
    births <- births + sum(new_births)
    p <- p - new_births + cbind(0, new_births[, 1:4]) +
      cbind(matrix(0, 4, 4), new_births[, 5])
    q <- p
    q["single", ] <- p["single", ] * (1 - form)
    q["cohabiting", ] <- p["cohabiting", ] * (1 - to_married - dissolve) +
      (p["single", ] * form + p["divorced", ] * reform) * cohab
    q["married", ] <- p["married", ] * (1 - divorce) +
      p["cohabiting", ] * to_married +
      (p["single", ] * form + p["divorced", ] * reform) * (1 - cohab)
    q["divorced", ] <- p["divorced", ] * (1 - reform) +
      p["married", ] * divorce + p["cohabiting", ] * dissolve
    p <- q
  }
  births
}
level <- stats::uniroot(function(l) tfr_of(l) - 1.8, c(1e-4, 0.1))$root
message(sprintf("married parity-0 peak hazard %.5f a month gives TFR %.2f",
                level, tfr_of(level)))
group_birth_mult <- c(1, 1.15)

for (g in 1:2) {
  for (ms in names(status_mult)) {
    for (parity in 0:4) {
      add_rates(data.frame(
        event = "birth", group = g, sex = "F", mstatus = ms, parity = parity,
        to = NA, age = birth_upper,
        rate = signif(level * group_birth_mult[g] * status_mult[[ms]] *
                        parity_mult[parity + 1] * birth_shape, 6)
      ))
    }
  }
}

# ---------------------------------------------------------------------------
# Moves between the groups, mostly of young adults; married and cohabiting
# persons move less.
transit_upper <- c(15, 18, 25, 35, 50, 65, 200)
transit_annual <- list(
  "1" = c(0.002, 0.004, 0.012, 0.010, 0.005, 0.003, 0.002),
  "2" = c(0.003, 0.005, 0.016, 0.012, 0.006, 0.004, 0.003)
)
transit_status <- c(single = 1, divorced = 1, widowed = 0.7, married = 0.6,
                    cohabiting = 0.8)
for (from in 1:2) {
  for (sex in c("F", "M")) {
    for (ms in names(transit_status)) {
      add_rates(data.frame(
        event = "transit", group = from, sex = sex, mstatus = ms,
        parity = NA, to = 3 - from, age = transit_upper,
        rate = annual_to_monthly(transit_annual[[as.character(from)]] *
                                   transit_status[[ms]])
      ))
    }
  }
}

rates <- do.call(rbind, rates)

write_supfile(
  file.path(out_dir, "example.sup"),
  rates = rates,
  duration = c(600, 600),
  input_file = "example",
  options = list(
    firstyear = 2000,
    proportion_male = 0.5112,
    bint = 9,
    hetfert = 1,
    marriage_queues = 2,
    random_father = 1,
    child_inherits_group = "from_mother"
  ),
  segment_options = list(take_census = 1, write_output = 1),
  title = paste("bralvin example: two groups, 100 years in two segments;",
                "generated by data-raw/make_example.R")
)

# ---------------------------------------------------------------------------
# Initial population: 3,000 living persons in group 1 and 2,000 in group 2,
# ages from a slowly growing population with the base mortality.
n_group <- c(3000, 2000)
age_months <- 0:1199
survival <- exp(-cumsum(hazard(age_months / 12, "F") / 12))
age_weight <- survival * exp(-0.004 * age_months / 12)

persons <- do.call(rbind, lapply(1:2, function(g) {
  data.frame(
    group = g,
    sex = as.integer(stats::runif(n_group[g]) < 0.5),
    age = sample(age_months, n_group[g], replace = TRUE, prob = age_weight)
  )
}))
persons$age[1] <- 0 # the latest birth falls in the last month of the data
persons$id <- seq_len(nrow(persons))
persons$birthdate <- last_month - persons$age
persons$mstatus <- 1L
persons$last_marriage <- 0L
persons$deathdate <- 0L
persons$fmult <- 0 # the engine draws each woman's fertility multiplier

unions <- data.frame(id = integer(), wife = integer(), husband = integer(),
                     start_date = integer(), end_date = integer(),
                     reason_end = integer())
dead <- persons[0, ]
next_union <- 1L
next_id <- nrow(persons) + 1L

# Status of each woman aged 18 or more at the last month, by age in years.
state_probs <- function(a) {
  in_union <- stats::plogis((a - 26) / 3) * (1 - pmax(a - 70, 0) / 40)
  widowed <- pmin(stats::plogis((a - 78) / 6), 0.6)
  divorced <- ifelse(a >= 30, 0.08, 0.02)
  single <- pmax(1 - in_union - widowed - divorced, 0.02)
  cbind(union = in_union, widowed = widowed, divorced = divorced,
        single = single)
}

women <- which(persons$sex == 1 & persons$age >= 18 * 12)
women <- women[sample.int(length(women))]
free_men <- persons$sex == 0 & persons$age >= 18 * 12
for (w in women) {
  a <- persons$age[w] / 12
  pr <- state_probs(a)
  state <- sample(colnames(pr), 1, prob = pr[1, ])
  if (state == "single") next
  g <- persons$group[w]
  if (state == "widowed") {
    # the husband died before the data's last month
    husband <- nrow(persons) + nrow(dead) + 1L
    start <- min(persons$birthdate[w] + sample(20:30, 1) * 12, last_month - 25)
    death <- sample(seq(min(start + 24, last_month - 1), last_month - 1), 1)
    dead <- rbind(dead, data.frame(
      group = g, sex = 0L, age = persons$age[w] + 24, id = husband,
      birthdate = max(persons$birthdate[w] - 24, 1), mstatus = 4L,
      last_marriage = next_union, deathdate = death, fmult = 0
    ))
    unions <- rbind(unions, data.frame(
      id = next_union, wife = persons$id[w], husband = husband,
      start_date = start, end_date = death, reason_end = 3L
    ))
    persons$mstatus[w] <- 3L
    persons$last_marriage[w] <- next_union
    next_union <- next_union + 1L
    next
  }
  # a living man of the same group, two years older on average
  diff <- (persons$age - persons$age[w]) / 12
  candidates <- which(free_men & persons$group == g & abs(diff - 2) <= 6)
  if (length(candidates) == 0) next
  m <- candidates[which.min(abs(diff[candidates] - 2 - stats::rnorm(1, 0, 2)))]
  free_men[m] <- FALSE
  young <- max(persons$birthdate[c(w, m)])
  start <- young + round(12 * stats::runif(1, 18, max(18.5, min(a, 32))))
  start <- min(start, last_month)
  if (state == "union") {
    cohab_share <- if (a < 30) 0.4 else if (a < 45) 0.2 else 0.08
    status <- if (stats::runif(1) < cohab_share) 5L else 4L
    unions <- rbind(unions, data.frame(
      id = next_union, wife = persons$id[w], husband = persons$id[m],
      start_date = start, end_date = 0L, reason_end = 16L
    ))
  } else {
    status <- 2L
    end <- sample(seq(min(start + 12, last_month), last_month), 1)
    unions <- rbind(unions, data.frame(
      id = next_union, wife = persons$id[w], husband = persons$id[m],
      start_date = start, end_date = end, reason_end = 2L
    ))
  }
  persons$mstatus[c(w, m)] <- status
  persons$last_marriage[c(w, m)] <- next_union
  next_union <- next_union + 1L
}

persons <- rbind(persons, dead)
persons$age <- NULL
write_opop(persons, file.path(out_dir, "example.opop"))
write_omar(unions, file.path(out_dir, "example.omar"))

message(sprintf(
  "%d persons (%d living), %d unions; statuses of the living: %s",
  nrow(persons), sum(persons$deathdate == 0), nrow(unions),
  paste(names(table(persons$mstatus[persons$deathdate == 0])),
        table(persons$mstatus[persons$deathdate == 0]),
        sep = ":", collapse = " ")
))
