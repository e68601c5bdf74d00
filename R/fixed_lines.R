# Lines of fixed-width fields, as the engine writes its population files,
# formatted in R.
#
# A million lines of a dozen fields must be written in a second or so, which
# formatting each field as a string cannot do (every string costs a few
# hundred nanoseconds). So the usual lines are laid out byte by byte: every
# field of such a line has its fixed place, its digits are looked up four at
# a time in a table of the numbers 0 to 9999, and the bytes of all lines are
# written at once. The lines that do not fit that layout (a value that fills
# or overflows its field, a number with no exact short decimal form, fields
# of no fixed width) are formatted by sprintf(), which follows the C
# library's printf as the engine does.

# Writes one line per row of the columns (integer or double vectors): each
# field is its prefix, then the value right-aligned in its width (doubles
# with six decimals); `tail` ends the line. A value that fills a field without
# prefix gets a blank before it (except at the start of the line), so that it
# stays separate from the value before it.
write_fields <- function(file, columns, widths, prefixes = rep("", length(columns)),
                         tail = "\n") {
  if (!is.character(file) || length(file) != 1 || is.na(file)) {
    stop("file must be the path of a file: a single character string",
         call. = FALSE)
  }
  columns <- unname(columns)
  widths <- as.integer(widths)
  prefixes <- as.character(prefixes)
  if (length(widths) != length(columns) || length(prefixes) != length(columns)) {
    stop("one width and one prefix are needed per column", call. = FALSE)
  }
  n <- if (length(columns) == 0) 0L else length(columns[[1]])
  if (any(lengths(columns) != n)) stop("columns differ in length", call. = FALSE)
  for (j in seq_along(columns)) {
    if (!is.integer(columns[[j]]) && !is.double(columns[[j]])) {
      stop(sprintf("column %d is neither integer nor double", j), call. = FALSE)
    }
  }
  layout <- list(columns = columns, widths = widths, prefixes = prefixes,
                 tail = tail, separate = seq_along(columns) > 1 & !nzchar(prefixes))
  con <- file(path.expand(file), open = "wb")
  on.exit(close(con))
  write_lines_to(con, layout, n)
  invisible(file)
}

# Writes the lines in blocks of rows, which keeps the bytes of a block in
# the processor's cache: the usual lines laid out in place, the others
# formatted by sprintf() and written between them.
write_lines_to <- function(con, layout, n) {
  if (n == 0) {
    return(invisible())
  }
  odd <- if (any(layout$widths < 1)) seq_len(n) else odd_rows(layout)
  # Many lines out of the layout are formatted together.
  if (length(odd) > max(1000, n / 10)) {
    writeLines(sprintf_lines(layout, seq_len(n)), con, sep = "", useBytes = TRUE)
    return(invisible())
  }
  block <- 65536L
  for (from in seq(1L, n, by = block)) {
    rows <- from:min(n, from + block - 1L)
    odd_here <- odd[odd %in% rows]
    if (length(odd_here) == 0) {
      writeBin(laid_out_lines(layout, rows), con)
      next
    }
    # Regular rows up to each odd line, then the line itself.
    text <- sprintf_lines(layout, odd_here)
    start <- from
    for (k in seq_along(odd_here)) {
      if (odd_here[k] > start) writeBin(laid_out_lines(layout, start:(odd_here[k] - 1L)), con)
      writeChar(text[k], con, eos = NULL, useBytes = TRUE)
      start <- odd_here[k] + 1L
    }
    if (start <= max(rows)) writeBin(laid_out_lines(layout, start:max(rows)), con)
  }
  invisible()
}

# Rows with a value that does not fit the layout: it fills its field (and
# needs a blank before it) or overflows it, or it is a double whose six
# decimals are not certain from arithmetic on doubles.
odd_rows <- function(layout) {
  odd <- lapply(seq_along(layout$columns), function(j) {
    x <- layout$columns[[j]]
    room <- layout$widths[j] - layout$separate[j]
    if (is.integer(x)) {
      # Digits and sign must take at most `room` characters.
      span <- range(x, 0L)
      if (span[2] < 10^room && span[1] > -10^(room - 1)) {
        integer()
      } else {
        which(x >= 10^room | x <= -10^(room - 1))
      }
    } else {
      which(!decimal_fits(x, room))
    }
  })
  sort(unique(unlist(odd)))
}

# Doubles whose "%.6f" text has at most `room` characters and is known
# exactly from the rounded value in millionths: non-negative (no "-0"),
# below a million, and not within a thousandth of a millionth of a half,
# where the error of x * 1e6 could change the rounding.
decimal_fits <- function(x, room) {
  v <- x * 1e6
  frac <- v - floor(v)
  ok <- is.finite(x) & x >= 0 & x < 1e6 & abs(frac - 0.5) > 1e-3
  ok[ok & x == 0] <- 1 / x[ok & x == 0] > 0
  whole <- floor(v + 0.5) %/% 1e6
  ok & number_width(whole) + 7L <= room
}

number_width <- function(x) {
  1L + (x >= 10) + (x >= 100) + (x >= 1e3) + (x >= 1e4) + (x >= 1e5) +
    (x >= 1e6) + (x >= 1e7) + (x >= 1e8) + (x >= 1e9)
}

sprintf_lines <- function(layout, rows) {
  escape <- function(x) gsub("%", "%%", x, fixed = TRUE)
  columns <- lapply(layout$columns, `[`, rows)
  pieces <- vapply(seq_along(columns), function(j) {
    spec <- if (is.integer(columns[[j]])) "%%%dd" else "%%%d.6f"
    paste0(escape(layout$prefixes[j]), sprintf(spec, layout$widths[j]))
  }, "")
  pieces[length(pieces)] <- paste0(pieces[length(pieces)], escape(layout$tail))
  # sprintf() takes at most 100 arguments: wide tables go in chunks.
  chunks <- split(seq_along(columns), (seq_along(columns) - 1L) %/% 90L)
  text <- lapply(chunks, function(js) {
    format <- rep(paste(pieces[js], collapse = ""), length(rows))
    # A value that fills its field is set apart by a blank.
    full <- matrix(FALSE, length(rows), length(js))
    for (k in which(layout$separate[js])) {
      x <- columns[[js[k]]]
      full[, k] <- nchar(sprintf(if (is.integer(x)) "%d" else "%.6f", x)) >=
        layout$widths[js[k]]
    }
    special <- which(rowSums(full) > 0)
    if (length(special) > 0) {
      blanks <- ifelse(full[special, , drop = FALSE], " ", "")
      format[special] <- do.call(paste0, lapply(seq_along(js), function(k) {
        paste0(blanks[, k], pieces[js[k]])
      }))
    }
    do.call(sprintf, c(list(format), columns[js]))
  })
  if (length(text) == 1) text[[1]] else do.call(paste0, unname(text))
}

# The bytes of the given rows laid out in fixed places, line after line.
laid_out_lines <- function(layout, rows) {
  prefixes <- lapply(layout$prefixes, charToRaw)
  tail <- charToRaw(layout$tail)
  starts <- cumsum(c(0L, lengths(prefixes) + layout$widths))
  line_length <- starts[length(starts)] + length(tail)
  # Lines are built as the columns of the transposed matrix: each byte
  # position of all lines is then one contiguous run.
  m <- matrix(as.raw(32L), length(rows), line_length)
  for (j in seq_along(layout$columns)) {
    at <- starts[j]
    if (length(prefixes[[j]]) > 0) {
      for (b in seq_along(prefixes[[j]])) m[, at + b] <- prefixes[[j]][b]
      at <- at + length(prefixes[[j]])
    }
    x <- layout$columns[[j]][rows]
    last <- at + layout$widths[j]
    bytes <- if (is.integer(x)) {
      number_bytes(abs(x), last, at)
    } else {
      millionths <- floor(x * 1e6 + 0.5)
      whole <- millionths %/% 1e6
      c(number_bytes(millionths - whole * 1e6, last, last - 6L, zeros = TRUE),
        number_bytes(whole, last - 7L, at))
    }
    for (b in bytes) m[, b$column] <- b$bytes
    if (is.double(x)) m[, last - 6L] <- charToRaw(".")
    negative <- which(x < 0)
    if (length(negative) > 0) {
      m[cbind(negative, last - number_width(-as.double(x[negative])))] <- charToRaw("-")
    }
  }
  for (b in seq_along(tail)) m[, line_length - length(tail) + b] <- tail[b]
  m <- t(m)
  dim(m) <- NULL
  m
}

# The bytes of non-negative numbers x right-aligned so that the last digit is
# in column `last`, in the columns after `first`: blanks before the number,
# or zeros that fill the columns with `zeros`. A list of the columns' bytes.
number_bytes <- function(x, last, first, zeros = FALSE) {
  tables <- digit_tables()
  out <- list()
  # Columns left of the largest number's digits stay blank.
  digits <- if (zeros) last - first else number_width(max(x, 0))
  q <- x
  col <- last
  while (col > first && col > last - digits) {
    high <- q %/% 10000L
    group <- q - high * 10000L
    index <- if (zeros) {
      group + 1L
    } else if (col == last) {
      # a leading group is blank-padded
      group + 1L + 10000L * (high == 0)
    } else {
      # above the number, all blank
      group + 1L + 10000L * (high == 0) + 10000L * (q == 0)
    }
    for (b in 4:1) {
      if (col - 4L + b > max(first, last - digits)) {
        out[[length(out) + 1]] <- list(column = col - 4L + b, bytes = tables[[b]][index])
      }
    }
    q <- high
    col <- col - 4L
  }
  out
}

# Byte b of the four-character texts of 0 to 9999: zero-padded (entries 1
# to 10000), blank-padded (10001 to 20000) and four blanks (20001).
digit_tables <- local({
  tables <- NULL
  function() {
    if (is.null(tables)) {
      text <- c(sprintf("%04d", 0:9999), sprintf("%4d", 0:9999), "    ")
      all <- matrix(charToRaw(paste(text, collapse = "")), nrow = 4)
      tables <<- lapply(1:4, function(b) all[b, ])
    }
    tables
  }
})
