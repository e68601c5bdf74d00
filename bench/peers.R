# Person-years simulated per CPU second by bralvin's command-line program and
# by MicSim (from CRAN) on the same closed two-sex population: Gompertz
# mortality (0.00003 exp(0.1 age) a year), fertility by five-year age groups,
# no marriage, no migration. Each size runs both programs in turn, `repeats`
# times each; the figure per program is the median rate over the repeats.
#
#   Rscript bench/peers.R PEER_LIB TAMREL [repeats] [sizes]
#
# PEER_LIB: the library holding MicSim (make bench-peers installs it there);
# TAMREL: the command-line program. sizes: persons:years pairs, by default
# "1000:100 10000:50" (1,000 persons over 100 years, 10,000 over 50). MicSim runs in this R session (CPU time of the
# session); tamrel runs as a child process (CPU time of the child). Person-
# years are counted alike for both: every person's time alive inside the
# simulated span (MicSim: from its output; tamrel: the person-months logged by
# the engine).

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 2) stop("usage: Rscript bench/peers.R PEER_LIB TAMREL [repeats]")
peer_lib <- args[1]
tamrel <- normalizePath(args[2])
repeats <- if (length(args) >= 3) as.integer(args[3]) else 3L
sizes <- strsplit(if (length(args) >= 4) args[4] else "1000:100 10000:50", " +")[[1]]
sizes <- lapply(strsplit(sizes, ":"), as.numeric)
suppressPackageStartupMessages(library(MicSim, lib.loc = peer_lib))

gompertz <- function(age) 0.00003 * exp(0.1 * age)  # a year
asfr <- c(0.02, 0.08, 0.11, 0.09, 0.045, 0.01, 0.001)  # a year, ages 15-19 to 45-49
prop_male <- 0.5112

initial_ages <- function(n) {
  set.seed(20261215)
  data.frame(age = runif(n, 0, 80), male = runif(n) < prop_male)
}

# ---------------------------------------------------------------- MicSim
micsim_run <- function(start, years) {
  end_date <- (2000 + years - 1) * 10000 + 1231
  horizon <- c(startDate = 20000101, endDate = end_date)
  state_space <- expand.grid(sex = c("m", "f"), fert = c("0", "1", "2", "3", "4"))
  init <- data.frame(
    ID = seq_len(nrow(start)),
    birthDate = getInDateFormat(getInDays(20000101) - start$age * 365.25),
    initState = paste0(ifelse(start$male, "m", "f"), "/0")
  )
  # MicSim looks the rate functions up by name.
  assign("mortRates", function(age, calTime, duration) gompertz(age), envir = globalenv())
  assign("fertRates", function(age, calTime, duration) {
    band <- pmin(pmax(floor((age - 15) / 5) + 1, 1), length(asfr))
    ifelse(age >= 15 & age < 50, asfr[band], 0)
  }, envir = globalenv())
  births <- cbind(c("f/0->f/1", "f/1->f/2", "f/2->f/3", "f/3->f/4"), "fertRates")
  tm <- buildTransitionMatrix(allTransitions = births,
                              absTransitions = c("dead", "mortRates"),
                              stateSpace = state_space)
  pop <- NULL
  cpu <- system.time(invisible(capture.output(
    pop <- micSim(initPop = init, transitionMatrix = tm, absStates = "dead",
                  varInitStates = rbind(c("m", "0"), c("f", "0")),
                  initStatesProb = c(prop_male, 1 - prop_male), maxAge = 100,
                  simHorizon = horizon, fertTr = c("0->1", "1->2", "2->3", "3->4"))
  )))
  # Time alive inside the span: from the start or birth to death or the end.
  first <- getInDays(20000101)
  last <- getInDays(end_date) + 1
  person <- pop[!duplicated(pop$ID), c("ID", "birthDate")]
  deaths <- pop[!is.na(pop$To) & pop$To == "dead", c("ID", "transitionTime")]
  exit <- rep(last, nrow(person))
  at <- match(deaths$ID, person$ID)
  exit[at] <- getInDays(deaths$transitionTime)
  entry <- pmax(first, getInDays(person$birthDate))
  years <- sum(pmax(exit - entry, 0)) / 365.25
  list(cpu = cpu[["user.self"]] + cpu[["sys.self"]], person_years = years)
}

# ---------------------------------------------------------------- tamrel
tamrel_inputs <- function(start, years, dir) {
  start_month <- 1200L
  birthdate <- start_month - pmax(floor(start$age * 12), 1)
  pop <- data.frame(id = seq_len(nrow(start)), sex = ifelse(start$male, 0L, 1L),
                    group = 1L, birthdate = birthdate)
  suppressPackageStartupMessages(requireNamespace("bralvin"))
  bralvin::write_opop(pop, file.path(dir, "peer.opop"))
  file.create(file.path(dir, "peer.omar"))
  upper <- c(1, seq(5, 100, by = 5), 200)
  lower <- c(0, upper[-length(upper)])
  mid <- (lower + pmin(upper, 105)) / 2
  death <- sprintf("%d 0 %.8g", upper, gompertz(mid) / 12)
  fert_upper <- c(15, seq(20, 50, by = 5), 200)
  birth <- sprintf("%d 0 %.8g", fert_upper, c(0, asfr, 0) / 12)
  sup <- c("* peer comparison: closed population, Gompertz mortality, five-year fertility",
           "segments 1", "input_file peer", "firstyear 2000",
           sprintf("proportion_male %g", prop_male), "hetfert 0",
           sprintf("duration %d", 12L * years), "write_output 1",
           "death 1 M single", death, "death 1 F single", death,
           "birth 1 F single 0", birth, "run")
  writeLines(sup, file.path(dir, "peer.sup"))
}

tamrel_run <- function(dir, seed) {
  out <- file.path(dir, sprintf("sim_results_peer.sup_%d_", seed))
  unlink(out, recursive = TRUE)
  before <- proc.time()
  status <- system2(tamrel, c("-C", shQuote(dir), "--console-log-level", "50", "peer.sup", seed))
  after <- proc.time()
  if (status != 0) stop("tamrel failed")
  log <- readLines(file.path(out, "logfile.log"))
  work <- grep(" work: .* person-months", log, value = TRUE)
  months <- sum(as.numeric(sub(".* work: ([0-9]+) person-months.*", "\\1", work)))
  cpu <- (after - before)[["user.child"]] + (after - before)[["sys.child"]]
  list(cpu = cpu, person_years = months / 12)
}

# ---------------------------------------------------------------- both
load <- function() sub(" .*", "", readLines("/proc/loadavg", n = 1L))
cat(sprintf("Peer comparison, person-years per CPU second, %d runs of each, alternating\n",
            repeats))
cat(sprintf("%-22s %-8s %10s %8s %14s\n", "scenario", "program", "person-yrs", "cpu_s",
            "py_per_cpu_s"))
for (size in sizes) {
  n <- size[1]
  years <- size[2]
  start <- initial_ages(n)
  dir <- tempfile("bralvin-peers-")
  dir.create(dir)
  tamrel_inputs(start, years, dir)
  rates <- list(micsim = numeric(0), tamrel = numeric(0))
  loads <- character(0)
  for (r in seq_len(repeats)) {
    set.seed(r)
    m <- micsim_run(start, years)
    t <- tamrel_run(dir, r)
    loads <- c(loads, load())
    label <- sprintf("%s persons, %d y", format(n, big.mark = ","), years)
    for (x in list(list("MicSim", m), list("tamrel", t))) {
      cat(sprintf("%-22s %-8s %10.0f %8.3f %14.0f\n", label, x[[1]], x[[2]]$person_years,
                  x[[2]]$cpu, x[[2]]$person_years / x[[2]]$cpu))
    }
    rates$micsim <- c(rates$micsim, m$person_years / m$cpu)
    rates$tamrel <- c(rates$tamrel, t$person_years / max(t$cpu, 1e-3))
  }
  unlink(dir, recursive = TRUE)
  cat(sprintf("  median: MicSim %.0f, tamrel %.0f person-years per CPU second: tamrel %.0f times faster (load %s)\n",
              median(rates$micsim), median(rates$tamrel),
              median(rates$tamrel) / median(rates$micsim), paste(loads, collapse = " ")))
}
