# Writes a large initial population in the four population file formats
# (.opop, .omar, .otx, .opox), linked consistently: couples of founders, their
# unions, children with sibling chains, some transits and two extra variables.
#
#   Rscript bench/make_population.R [persons] [prefix]
#
# Defaults: 1,000,000 persons written to /tmp/tamrel_bench_pop.*
# Women carry non-zero fertility multipliers, so the files read back and
# written out again are byte-identical to these.

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.integer(args[1]) else 1000000L
prefix <- if (length(args) >= 2) args[2] else "/tmp/tamrel_bench_pop"
set.seed(20240101)

n_founders <- 2L * (n %/% 10L)  # one fifth of the population, in couples
n_couples <- n_founders %/% 2L
ids <- seq_len(n)
founder <- ids <= n_founders

sex <- ifelse(founder, (ids + 1L) %% 2L, sample(0:1, n, replace = TRUE))  # odd men, even women
group <- sample(1:3, n, replace = TRUE, prob = c(0.6, 0.3, 0.1))
birth <- ifelse(founder, sample(1:600, n, replace = TRUE), sample(700:1500, n, replace = TRUE))
dead <- runif(n) < 0.1
death <- ifelse(dead, birth + sample(1:400, n, replace = TRUE), 0L)
next_event <- sample(0:3, n, replace = TRUE)

# Children go to couples in turn; within a couple they are chained by id.
couple <- ifelse(founder, (ids + 1L) %/% 2L, ((ids - n_founders - 1L) %% n_couples) + 1L)
mother <- ifelse(founder, 0L, 2L * couple)
father <- ifelse(founder, 0L, 2L * couple - 1L)
elder_sib <- integer(n)
children <- which(!founder)
ord <- children[order(couple[children], children)]
same <- c(FALSE, couple[ord][-1] == couple[ord][-length(ord)])
elder_sib[ord] <- ifelse(same, c(0L, ord[-length(ord)]), 0L)
last_child_of_couple <- integer(n_couples)
last_child_of_couple[couple[ord]] <- ord  # the last assignment per couple wins
last_child <- ifelse(founder, last_child_of_couple[couple], 0L)
last_marriage <- ifelse(founder, couple, 0L)
mstatus <- ifelse(founder, 4L, 1L)
fmult <- ifelse(sex == 1L, round(runif(n, 0.05, 2.4), 6), 0)

con <- file(paste0(prefix, ".opop"), "wb")
writeLines(sprintf("%12d%3d%5d%5d%8d%13d%13d%13d%13d%13d%8d%3d%8d%10.6f",
                   ids, sex, group, next_event, birth, mother, father, elder_sib, elder_sib,
                   last_child, last_marriage, mstatus, death, fmult), con)
close(con)

cid <- seq_len(n_couples)
start <- pmax(birth[2L * cid], birth[2L * cid - 1L]) + 200L
con <- file(paste0(prefix, ".omar"), "wb")
writeLines(sprintf("%7d%13d%13d%8d%8d%4d%8d%8d ", cid, 2L * cid, 2L * cid - 1L, start, 0L, 16L,
                   0L, 0L), con)
close(con)

# Transits: a tenth of the persons, one to three each, most recent first.
movers <- sort(sample(ids, n %/% 10L))
k <- sample(1:3, length(movers), replace = TRUE)
pid <- rep(movers, k)
seqno <- -(sequence(k) - 1L)
month <- birth[pid] + 300L + 10L * seqno
from <- sample(1:3, length(pid), replace = TRUE)
to <- (from %% 3L) + 1L
con <- file(paste0(prefix, ".otx"), "wb")
writeLines(sprintf("%9d %8d %6d %6d  %4d", pid, month, from, to, seqno), con)
close(con)

# Extra values are single precision: multiples of 1/64 print back exactly.
con <- file(paste0(prefix, ".opox"), "wb")
writeLines(sprintf("%6d %f %f ", ids, round(runif(n, 0, 100) * 64) / 64, as.numeric(group)), con)
close(con)

cat(sprintf("wrote %d persons, %d unions, %d transits to %s.*\n", n, n_couples, length(pid),
            prefix))
