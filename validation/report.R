# Writes the markdown report of a validation run.

fmt <- function(x) formatC(x, digits = 5, format = "g")

write_report <- function(file, r, notes, errors, seed, elapsed, general = character()) {
  checks <- unique(r$check)
  status <- vapply(checks, function(ch) all(r$pass[r$check == ch]), logical(1))
  info <- vapply(checks, function(ch) any(r$info[r$check == ch]), logical(1))
  verdict <- function(ch) {
    if (info[[ch]]) {
      sprintf("informational (%d of %d within tolerance)",
              sum(r$pass[r$check == ch]), sum(r$check == ch))
    } else if (status[[ch]]) {
      "pass"
    } else {
      "**FAIL**"
    }
  }
  L <- c("# bralvin validation report", "",
         sprintf("Produced by `make validate` (validation/run.R), seed %d, R %s, %s; run time %.0f s.",
                 seed, getRversion(), format(Sys.Date()), elapsed), "",
         paste("Each check compares simulated quantities with their exact expectation under",
               "the rates given to the engine. The standard error (SE) of each comparison",
               "comes from the number of trials or persons behind it (binomial for",
               "probabilities, the sample variance or the analytic variance for means, a",
               "cluster-robust SE where kin share an ancestor). A check with m compared",
               "values passes when every |simulated - expected| is within z SE, with",
               sprintf("z = qnorm(1 - %.4f / (2m)) (3 SE for m = 1): a false alarm", FAMILY_ALPHA),
               "rate of 0.27% per check. Consistency checks between two counts of the",
               "same thing must agree exactly. Rows marked informational are computed the",
               "same way but do not decide the outcome: they show figures that explain a",
               "check."), "")
  if (length(general)) L <- c(L, paste("Note:", general), "")
  L <- c(L, "## Summary", "", "| check | values | result |", "|---|---|---|")
  for (ch in checks) {
    L <- c(L, sprintf("| %s | %d | %s |", ch, sum(r$check == ch), verdict(ch)))
  }
  if (length(errors)) {
    L <- c(L, "", "## Errors", "")
    for (nm in names(errors)) L <- c(L, sprintf("- %s: %s", nm, errors[[nm]]))
  }
  L <- c(L, "", "## Details", "")
  for (ch in checks) {
    d <- r[r$check == ch, ]
    L <- c(L, sprintf("### %s", ch), "",
           sprintf("Unit: %s. Critical value: %.2f SE.", d$unit[1],
                   d$tolerance[1] / d$se[1]), "",
           "| item | expected | simulated | SE | tolerance | z | result |",
           "|---|---|---|---|---|---|---|")
    L <- c(L, sprintf("| %s | %s | %s | %s | %s | %.2f | %s |", d$item, fmt(d$expected),
                      fmt(d$observed), fmt(d$se), fmt(d$tolerance), d$z,
                      ifelse(d$info, ifelse(d$pass, "within (info)", "outside (info)"),
                             ifelse(d$pass, "pass", "**FAIL**"))))
    for (nn in names(notes)) {
      if (startsWith(ch, nn)) L <- c(L, "", paste("Note:", notes[[nn]]))
    }
    L <- c(L, "")
  }
  L <- c(L, "## Plots", "",
         "![mortality](mortality.png)", "", "![fertility](fertility.png)", "",
         "![unions](unions.png)", "", "![Lee-Carter](leecarter.png)", "",
         "![kin](kin.png)", "", "![kin through time](kin_time.png)", "",
         "![Sweden 1900-2018](sweden_century.png)", "")
  writeLines(L, file)
}
