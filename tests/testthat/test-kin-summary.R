# Kin of focal person 7 (female, born 720), seen at month 1000 (age 23):
#   18 (f, died 500)                       -> 2
#   1 (m, died 900) + 2 (f), union ended by 1's death at 900
#                                       -> 3 (f, 400), 4 (m, 420), 14 (m, 450)
#   4 + 5 (f), married 680, divorced 850   -> 6 (m, 700), 7 (f, 720),
#                                             17 (m, 730, died 800)
#   4 + 10 (f), union from 900             -> 11 (f, 980)
#   8 (m) + 3                              -> 9 (m, 690)
#   14, no union                           -> 15 (f, 760)
#   6 + 13 (f)                             -> 12 (m, 990)
#   7 + 19 (m), married 990                -> 16 (f, 1010)
kin_family <- function() {
  opop <- data.frame(
    id = 1:19,
    sex = c(0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0),
    group = c(rep(1, 10), rep(2, 9)),
    birthdate = c(100, 110, 400, 420, 430, 700, 720, 390, 690, 600, 980, 990,
                  705, 450, 760, 1010, 730, 10, 700),
    mother = c(0, 18, 2, 2, 0, 5, 5, 0, 3, 0, 10, 13, 0, 2, 0, 7, 5, 0, 0),
    father = c(0, 0, 1, 1, 0, 4, 4, 0, 8, 0, 4, 6, 0, 1, 14, 19, 4, 0, 0),
    deathdate = c(900, rep(0, 15), 800, 500, 0)
  )
  omar <- data.frame(
    id = 1:5, wife = c(2, 3, 5, 10, 7), husband = c(1, 8, 4, 4, 19),
    start_date = c(90, 660, 680, 900, 990), end_date = c(900, 0, 850, 0, 0),
    reason_end = c(3, 16, 2, 16, 16)
  )
  list(opop = opop, omar = omar)
}

# The mean number of kin of `type` in the cell of focal age and sex, which
# holds one person in the fixture's cases.
kin_of <- function(type, age, sex, month = 1000, alive = TRUE) {
  f <- kin_family()
  ks <- kin_summary(f$opop, month = month, types = type, alive = alive,
                    omar = f$omar, focal_age = age, focal_sex = sex)
  expect_equal(ks$n_focal, 1L, info = type)
  ks$mean
}

test_that("kin_summary() counts each type of kin once, living or dead", {
  # focal 7 at month 1000: living kin, then kin living or dead
  cases <- data.frame(
    type = c("m", "f", "gm", "ggm", "d", "gd", "ggd", "os", "ys", "s", "fs",
             "hs", "oa", "ya", "a", "coa", "cya", "c", "nos", "nys", "n",
             "sp", "pa"),
    living = c(1, 1, 1, 0, 0, 0, 0, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 2, 1, 0, 1,
               1, 1),
    all = c(1, 1, 2, 1, 0, 0, 0, 1, 2, 3, 2, 1, 1, 1, 2, 1, 1, 2, 1, 0, 1, 1,
            1)
  )
  for (i in seq_len(nrow(cases))) {
    expect_equal(kin_of(cases$type[i], 23, "female"), cases$living[i],
                 info = cases$type[i])
    expect_equal(kin_of(cases$type[i], 23, "female", alive = FALSE),
                 cases$all[i], info = cases$type[i])
  }
  # the daughter born in month 1010 counts from then on
  expect_equal(kin_of("d", 25, "female", month = 1020), 1)
})

test_that("kin_summary() counts kin once when a parent is recorded twice", {
  # 1 is recorded as both mother and father of 2; 3 is 1's daughter too
  opop <- data.frame(id = 1:3, sex = c(1, 0, 1), group = 1,
                     birthdate = c(100, 400, 420), mother = c(0, 1, 1),
                     father = c(0, 1, 0), deathdate = 0)
  ks <- kin_summary(opop, month = 500, types = c("d", "s", "ys", "hs"))
  mean_of <- function(type, age) ks$mean[ks$kin == type & ks$focal_age == age]
  expect_equal(mean_of("d", 33), 2)
  expect_equal(mean_of("s", 8), 1)
  expect_equal(mean_of("ys", 8), 1)
  expect_equal(mean_of("hs", 8), 1)
})

test_that("kin_summary() takes the unions in force at the reference month", {
  cases <- data.frame(
    who = c("4 with 5", "4 between unions", "4 with 10", "5 divorced",
            "2 widowed", "2 widowed, dead kin"),
    age = c(31, 37, 48, 47, 74, 74), sex = c("male", "male", "male", "female",
                                             "female", "female"),
    month = c(800, 870, 1000, 1000, 1000, 1000),
    alive = c(TRUE, TRUE, TRUE, TRUE, TRUE, FALSE),
    expected = c(1, 0, 1, 0, 0, 1)
  )
  for (i in seq_len(nrow(cases))) {
    expect_equal(kin_of("sp", cases$age[i], cases$sex[i], cases$month[i],
                        cases$alive[i]),
                 cases$expected[i], info = cases$who[i])
  }
})

test_that("kin_summary() summarises by focal age and sex, with shares", {
  f <- kin_family()
  ks <- kin_summary(f$opop, month = 1000, types = c("d", "s"), omar = f$omar)
  living <- with(f$opop, birthdate <= 1000 &
                   (deathdate == 0 | deathdate > 1000))
  expect_equal(sum(ks$n_focal[ks$kin == "d"]), sum(living))
  expect_equal(names(ks), c("month", "kin", "focal_age", "focal_sex",
                            "n_focal", "mean", "var", "share_0", "share_1",
                            "share_2", "share_3plus", "mean_age", "sd_age",
                            "count_dead", "count_cum_dead", "mean_age_lost"))
  expect_s3_class(ks$focal_sex, "factor")
  # 2 (female, 74) has three living children, 3, 4 and 14; her siblings are
  # not recorded
  two <- ks[ks$focal_age == 74 & ks$focal_sex == "female", ]
  expect_equal(two$mean, c(3, 0))
  expect_equal(two$share_3plus, c(1, 0))
  expect_equal(two$share_0, c(0, 1))
  # the cell of men aged 48 holds 4 alone, with living children 6, 7, 11
  four <- ks[ks$kin == "d" & ks$focal_age == 48 & ks$focal_sex == "male", ]
  expect_equal(c(four$mean, four$var, four$share_3plus), c(3, 0, 1))
  # women aged 20 to 29: 7 (a living full brother and a half-sister), 15
  # (her father 14 has no other child) and 13 (no parents recorded)
  s <- kin_summary(f$opop, month = 1000, types = "s", focal_sex = "female",
                   focal_age = 20:29)
  pooled <- sum(s$mean * s$n_focal) / sum(s$n_focal)
  expect_equal(pooled, 2 / 3)
  g <- kin_summary(f$opop, month = 1000, types = "s", group = 1)
  expect_equal(sum(g$n_focal), sum(living & f$opop$group == 1))
})

test_that("kin_summary() variance and shares describe unequal counts", {
  # two women aged 30 with 0 and 2 living children, one aged 31 with 4; the
  # variance is divided by n, so counts 0 and 2 give 1
  opop <- data.frame(
    id = 1:9, sex = c(1, 1, 1, 0, 0, 1, 1, 0, 1), group = 1,
    birthdate = c(640, 640, 628, 900, 910, 900, 910, 920, 930),
    mother = c(0, 0, 0, 2, 2, 3, 3, 3, 3), father = 0, deathdate = 0
  )
  ks <- kin_summary(opop, month = 1000, types = "d", focal_age = 30:31)
  expect_equal(ks$n_focal, c(2, 1))
  expect_equal(ks$mean, c(1, 4))
  expect_equal(ks$var, c(1, 0))
  expect_equal(unname(as.matrix(ks[, c("share_0", "share_1", "share_2",
                                       "share_3plus")])),
               rbind(c(0.5, 0, 0.5, 0), c(0, 0, 0, 1)))
  # female kin only: 3 has three daughters and a son
  expect_equal(kin_summary(opop, month = 1000, types = "d", focal_age = 31,
                           kin_sex = "female")$mean, 3)
})

test_that("kin_summary() without a unions table leaves spouses out", {
  f <- kin_family()
  expect_message(ks <- kin_summary(f$opop, month = 1000),
                 "No unions table: spouses and partners \\(\"sp\", \"pa\"\\)")
  expect_false(any(c("sp", "pa") %in% ks$kin))
  expect_true(all(c("m", "gm", "coa", "nys") %in% ks$kin))
  expect_message(k <- kin(f$opop, ego = 7), "No unions table")
  expect_false(any(k$type %in% c("sp", "pa")))
  expect_equal(k$kin[k$type %in% c("m", "f")], c(5, 4))
})

test_that("kin_summary() checks its arguments", {
  f <- kin_family()
  opop <- f$opop
  cases <- list(
    list(quote(kin_summary(opop, types = "x")), "types must be kin codes"),
    list(quote(kin_summary(opop, types = "sp")),
         "spouses and partners \\(\"sp\", \"pa\"\\) need the unions table"),
    list(quote(kin_summary(opop, alive = NA)), "alive must be TRUE or FALSE"),
    list(quote(kin_summary(opop, month = 1.5)), "month must hold whole numbers"),
    list(quote(kin_summary(opop, month = c(900, NA))),
         "month must hold whole numbers, not 900, NA"),
    list(quote(kin_summary(opop, layout = "wide")), "should be one of"),
    list(quote(kin_summary(opop, year = 2000)), "year needs a run"),
    list(quote(kin_summary(opop, focal_age = "old")), "focal_age must hold"),
    list(quote(kin_summary(opop, kin_sex = "both")), "should be one of"),
    list(quote(kin_summary(list(1))), "x must be a run"),
    list(quote(kin_summary(opop[, -6])), "father")
  )
  for (case in cases) {
    expect_error(suppressMessages(eval(case[[1]])), case[[2]])
  }
})

# Living kin of each focal person, found with chain_kin() and chains of its
# results: an independent count of every type of kin_summary().
recount_kin <- function(opop, omar, month, focal) {
  k <- function(ego, type, alive = TRUE) {
    chain_kin(opop, omar, ego, type, alive, month)
  }
  birth <- stats::setNames(opop$birthdate, opop$id)
  born <- function(id) birth[as.character(id)]
  # kin of `type` of the kin in `first`; `via` is the kin of `first`
  then <- function(first, type) {
    first <- data.frame(ego = first$ego, via = first$kin)
    nxt <- k(unique(first$via), type)
    m <- merge(first, data.frame(via = nxt$ego, kin = nxt$kin), by = "via")
    m[m$kin != m$ego, ]
  }
  lists <- list()
  par <- k(focal, "parents")
  lists$m <- par[par$sex == "female", ]
  lists$f <- par[par$sex == "male", ]
  lists$gm <- k(focal, "grandparents")
  lists$ggm <- then(k(focal, "grandparents", FALSE), "parents")
  lists$d <- k(focal, "children")
  lists$gd <- k(focal, "grandchildren")
  lists$ggd <- then(k(focal, "grandchildren", FALSE), "children")
  sib <- k(focal, "siblings")
  older <- born(sib$kin) < born(sib$ego)
  lists$os <- sib[older, ]
  lists$ys <- sib[!older, ]
  lists$s <- sib
  row <- function(id) match(id, opop$id)
  same <- function(a, b) a == b
  full <- same(opop$mother[row(sib$kin)], opop$mother[row(sib$ego)]) &
    same(opop$father[row(sib$kin)], opop$father[row(sib$ego)])
  lists$fs <- sib[full, ]
  lists$hs <- sib[!full, ]
  aunts <- then(k(focal, "parents", FALSE), "siblings")
  aunts$older <- born(aunts$kin) < born(aunts$via)
  lists$oa <- aunts[aunts$older, ]
  lists$ya <- aunts[!aunts$older, ]
  lists$a <- k(focal, "aunts_uncles")
  # aunts and uncles living or dead, then their living children
  parents <- k(focal, "parents", FALSE)
  au <- merge(data.frame(ego = parents$ego, parent = parents$kin),
              with(k(unique(parents$kin), "siblings", FALSE),
                   data.frame(parent = ego, kin = kin)), by = "parent")
  older_aunt <- born(au$kin) < born(au$parent)
  lists$coa <- then(au[older_aunt, ], "children")
  lists$cya <- then(au[!older_aunt, ], "children")
  lists$c <- k(focal, "cousins")
  all_sib <- k(focal, "siblings", FALSE)
  sib_older <- born(all_sib$kin) < born(all_sib$ego)
  lists$nos <- then(all_sib[sib_older, ], "children")
  lists$nys <- then(all_sib[!sib_older, ], "children")
  lists$n <- then(all_sib, "children")
  lists$sp <- k(focal, "spouses")
  lists$pa <- k(focal, "partners")
  vapply(lists, function(l) {
    l <- unique(l[c("ego", "kin")])
    tabulate(match(l$ego, focal), length(focal))
  }, numeric(length(focal)))
}

test_that("kin_summary() of the bundled example agrees with a recount", {
  skip_without_engine()
  d <- short_example(1200)
  run <- tamrel("short.sup", seed = 11, workdir = d)
  res <- read_results(run)
  for (month in c(2000L, res$end_month)) {
    opop <- res$opop
    living <- opop$birthdate <= month &
      (opop$deathdate == 0 | opop$deathdate > month)
    focal <- opop$id[living]
    counts <- recount_kin(opop, res$omar, month, focal)
    at <- match(focal, opop$id)
    age <- (month - opop$birthdate[at]) %/% 12
    sex <- as.character(sex_factor(opop$sex[at]))
    ks <- kin_summary(res, month = month)
    expect_setequal(unique(ks$kin), colnames(counts))
    for (type in colnames(counts)) {
      mine <- ks[ks$kin == type, ]
      cell <- paste(mine$focal_age, mine$focal_sex)
      n <- table(paste(age, sex))[cell]
      mean <- tapply(counts[, type], paste(age, sex), mean)[cell]
      none <- tapply(counts[, type] == 0, paste(age, sex), mean)[cell]
      expect_equal(mine$n_focal, as.vector(n), info = type)
      expect_equal(mine$mean, as.vector(mean), info = paste(type, month))
      expect_equal(mine$share_0, as.vector(none), info = paste(type, month))
    }
  }
  # the run itself reads the same tables, at the end of the run by default
  expect_equal(kin_summary(run, types = c("m", "sp")),
               kin_summary(res, types = c("m", "sp")))
  # year Y is the start of its January, the census's moment
  expect_equal(kin_summary(res, year = 2050, types = "gm"),
               kin_summary(res, month = year_to_month(2050, res) - 1L,
                           types = "gm"))
  # several years in one call, each as if alone
  both <- kin_summary(run, year = c(2100, 2050), types = c("gm", "sp"))
  expect_equal(unique(both$year), c(2100L, 2050L))
  for (y in c(2050, 2100)) {
    alone <- kin_summary(res, year = y, types = c("gm", "sp"))
    mine <- both[both$year == y, ]
    rownames(mine) <- NULL
    expect_equal(mine, alone, info = y)
  }
  # only what the run simulated: its start (the end of the month before the
  # first) to its end
  cases <- list(
    list(quote(kin_summary(run, year = c(2050, 2300))),
         "year must be from 2000 to 2200, the years this run simulated, not 2300"),
    list(quote(kin_summary(res, year = 1999)), "year must be from 2000 to 2200"),
    list(quote(kin_summary(run, month = 99999)),
         "month must be from December 1999 \\(month 1200\\) to December 2199 \\(month 3600\\)"),
    list(quote(kin_summary(res, month = 1199)), "month must be from December 1999")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
  expect_equal(unique(kin_summary(run, year = 2000, types = "m")$month),
               1200L)
  # DemoKin's columns, with the calendar
  dk <- kin_summary(res, year = 2050, types = "m", layout = "demokin",
                    focal_sex = "female")
  expect_equal(unique(dk$year), 2050L)
  expect_equal(dk$cohort, 2049L - dk$age_focal)
})

test_that("kin_summary() gives the ages of living kin and the kin lost", {
  # Hand counts on kin_family(), whose data end in month 1010. Each case's
  # cell holds one focal person.
  #   7 at 890 (age 14): grandfather 1 dies in 900, within the year; great-
  #     grandmother 18 died in 500, before 7 was born, so 7 never lost her;
  #     brother 17 died in 800, at 7's age 6.
  #   4 at 790 (age 30): his son 17 dies in 800, at his age 31.
  #   2 at 890 (age 65): her husband 1 dies in 900 in their union.
  cases <- data.frame(
    who = c("7: gm", "7: ggm", "7: s", "4: d", "2: sp", "2: pa"),
    type = c("gm", "ggm", "s", "d", "sp", "pa"),
    month = c(890, 890, 890, 790, 890, 890),
    age = c(14, 14, 14, 30, 65, 65),
    sex = c("female", "female", "female", "male", "female", "female"),
    mean = c(2, 0, 1, 3, 1, 1),
    # living grandparents 1 and 2 are both 65; 4's children are 7, 5, 5
    mean_age = c(65, NA, 15, 17 / 3, 65, 65),
    sd_age = c(0, NA, 0, sqrt(33 - (17 / 3)^2), 0, 0),
    count_dead = c(1, 0, 0, 1, 1, 1),
    count_cum_dead = c(1, 0, 1, 1, 1, 1),
    mean_age_lost = c(15, NA, 6, 31, 65, 65)
  )
  f <- kin_family()
  for (i in seq_len(nrow(cases))) {
    ks <- kin_summary(f$opop, month = cases$month[i], types = cases$type[i],
                      omar = f$omar, focal_age = cases$age[i],
                      focal_sex = cases$sex[i])
    expect_equal(ks$n_focal, 1L, info = cases$who[i])
    for (col in c("mean", "mean_age", "sd_age", "count_dead",
                  "count_cum_dead", "mean_age_lost")) {
      expect_equal(ks[[col]], cases[[col]][i], info = paste(cases$who[i], col))
    }
  }
  # dead kin counted too: the ages are still those of the living
  ks <- kin_summary(f$opop, month = 890, types = "gm", alive = FALSE,
                    focal_age = 14, focal_sex = "female")
  expect_equal(c(ks$mean, ks$mean_age), c(2, 65))
  # the data end before the year is over: losses unknown
  ks <- kin_summary(f$opop, month = 1000, types = c("m", "d"), omar = f$omar)
  expect_true(all(is.na(ks[c("count_dead", "count_cum_dead",
                             "mean_age_lost")])))
  expect_false(anyNA(ks$mean))
})

test_that("kin_summary() takes several months at once", {
  # months at uneven steps, and whole years apart (where the ages of kin
  # step by years), living kin or all
  f <- kin_family()
  cases <- list(list(months = c(1000, 790, 890), alive = TRUE),
                list(months = c(1010, 770, 890), alive = TRUE),
                list(months = c(770, 890, 1010), alive = FALSE))
  for (case in cases) {
    months <- case$months
    together <- kin_summary(f$opop, month = months, omar = f$omar,
                            alive = case$alive)
    one_by_one <- do.call(rbind, lapply(months, function(m) {
      kin_summary(f$opop, month = m, omar = f$omar, alive = case$alive)
    }))
    expect_equal(together, one_by_one, info = paste(months, collapse = " "))
    expect_equal(unique(together$month), as.integer(months))
  }
  # months before anyone was born: no rows, and nothing to warn about
  expect_silent(none <- kin_summary(f$opop, month = c(2, 5),
                                    types = c("m", "d", "s")))
  expect_equal(nrow(none), 0L)
})

test_that("kin_summary() of many types gives each as if counted alone", {
  # Parents 3 and 5 are brother and sister, children of 1 and 2: for their
  # son 6, uncle 4 is younger than his mother and older than his father, so
  # he is both an older and a younger uncle, and 4's son 7 a cousin through
  # both; for 4, 6 is a nephew through an older and a younger sister.
  opop <- data.frame(
    id = 1:8, sex = c(0, 1, 1, 0, 0, 0, 0, 1), group = 1,
    birthdate = c(100, 110, 300, 400, 500, 700, 720, 410),
    mother = c(0, 0, 2, 2, 2, 3, 8, 0), father = c(0, 0, 1, 1, 1, 5, 4, 0),
    deathdate = c(750, 0, 0, 0, 0, 0, 0, 900)
  )
  split <- kin_summary(opop, month = 760, types = c("a", "oa", "ya"),
                       focal_age = 5, focal_sex = "male")
  expect_equal(split$mean, c(3, 2, 2))
  types <- setdiff(names(kin_types), c("sp", "pa"))
  months <- c(760, 730)
  together <- kin_summary(opop, month = months, types = types)
  for (type in types) {
    mine <- together[together$kin == type, ]
    rownames(mine) <- NULL
    expect_equal(mine, kin_summary(opop, month = months, types = type),
                 info = type)
  }
})

test_that("kin_summary(layout = \"demokin\") gives DemoKin's columns", {
  f <- kin_family()
  dk <- kin_summary(f$opop, month = c(790, 890), types = c("d", "s"),
                    layout = "demokin")
  expect_equal(names(dk), c("age_focal", "kin", "year", "cohort",
                            "count_living", "mean_age", "sd_age",
                            "count_dead", "count_cum_dead", "mean_age_lost"))
  # the sexes pooled: at 890, 6 (male) and 19 (male) are 15, 13 (female)
  # is 15 too; their siblings: 6 has 7 living, 19 and 13 none recorded
  both <- kin_summary(f$opop, month = 890, types = "s", focal_age = 15)
  pooled <- dk[dk$kin == "s" & dk$age_focal == 15, ]
  expect_equal(pooled$count_living[2],
               sum(both$mean * both$n_focal) / sum(both$n_focal))
  # a table knows no calendar
  expect_true(all(is.na(dk$year) & is.na(dk$cohort)))
})

test_that("kin() finds the kin that kin_summary() counts, by code", {
  f <- kin_family()
  types <- names(kin_types)
  k <- kin(f$opop, f$omar, ego = c(7, 4), month = 1000)
  expect_equal(levels(k$type), types)
  ks <- kin_summary(f$opop, month = 1000, omar = f$omar,
                    focal_age = c(23, 48), focal_sex = c("female", "male"))
  for (ego in c(7, 4)) {
    cell <- if (ego == 7) ks$focal_age == 23 else ks$focal_age == 48
    counted <- stats::setNames(ks$mean[cell], ks$kin[cell])
    found <- table(factor(k$type[k$ego == ego], levels = types))
    expect_equal(as.vector(found), as.vector(counted[types]), info = ego)
  }
  expect_error(kin(f$opop, f$omar, ego = 7, types = "parents"),
               "for \"parents\" use \"m\" and \"f\"")
  expect_error(kin(f$opop, f$omar, ego = 7, types = "x"),
               "types must be kin codes .*; not x")
})

test_that("kin sums by cell agree whether tabulated or sorted", {
  # cell_sums() tabulates cells by value when there are more values than
  # cells times values (one month of a large population), else sorts; the
  # bound on the values given may be above the largest
  set.seed(3)
  for (n_all in c(3L, 400L)) for (most in c(6L, 40L)) {
    cell <- sample.int(n_all, 200, replace = TRUE)
    cell[cell == 2L] <- 1L
    x <- sample(0:6, 200, replace = TRUE)
    sums <- bralvin:::cell_sums(cell, x, n_all, tabulate(cell, n_all), most)
    by_cell <- factor(cell, levels = seq_len(n_all))
    expect_identical(sums$sum,
                     as.double(tapply(x, by_cell, sum, default = 0)))
    expect_identical(sums$squares,
                     as.double(tapply(x^2, by_cell, sum, default = 0)))
  }
})
