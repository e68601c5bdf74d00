# A tiny run: four persons, one segment of a year, death rates only.
tiny_sup <- c(
  "* a tiny run: one segment of a year, death rates only",
  "segments 1",
  "duration 12",
  "input_file tiny",
  "death 1 M single",
  "100 0 0.001",
  "200 0 0.5",
  "death 1 F single",
  "100 0 0.001",
  "200 0 0.5"
)
tiny_opop <- c(
  "1 0 1 0 900 0 0 0 0 0 0 1 0 0.0",
  "2 1 1 0 950 0 0 0 0 0 0 1 0 1.2",
  "3 1 1 0 1100 2 0 0 0 0 0 1 0 0.8",
  "4 0 1 0 1200 2 0 3 0 0 0 1 0 0.0"
)
