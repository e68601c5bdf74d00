# Words of supervisory file lines, as the engine's line scanner splits them:
# blanks and tabs separate words; `#` outside quotes ends the line; a double
# quote opens a quoted section (blanks and `#` included) that the next double
# quote closes; a backslash inside quotes takes the rest of the line as it
# stands. A line holds at most 1023 bytes: a longer one is read in pieces,
# each interpreted as a line of its own.

supfile_line_bytes <- 1023L

# The text that the scanner reads back as exactly `value`, one word: the value
# itself, quoted, or (for the last word of a line only) a quote and a
# backslash before it. NULL when no text gives the value.
supfile_word <- function(value, last = FALSE) {
  if (grepl("[[:cntrl:]]", gsub("\t", " ", value, fixed = TRUE))) {
    return(NULL)
  }
  if (nzchar(value) && !grepl("[ \t#\"]", value)) {
    return(value)
  }
  if (!grepl("[\"\\\\]", value)) {
    return(paste0("\"", value, "\""))
  }
  if (last) paste0("\"\\", value) else NULL
}

# A value written as the one word after a directive, or an error naming it.
supfile_value <- function(value, what) {
  if (!is.character(value) || length(value) != 1 || is.na(value)) {
    stop(sprintf("%s must be a single character string", what), call. = FALSE)
  }
  if (!nzchar(value)) {
    stop(sprintf("%s must not be empty", what), call. = FALSE)
  }
  word <- supfile_word(value, last = TRUE)
  if (is.null(word)) {
    stop(sprintf(paste0("%s \"%s\" holds a line break or another control character, ",
                        "which a line of a supervisory file cannot hold"),
                 what, encodeString(value)), call. = FALSE)
  }
  word
}

# Lines longer than the engine reads at once would be read as several lines.
check_line_lengths <- function(lines) {
  bytes <- nchar(lines, type = "bytes")
  # Comment lines are read to their end as one line, however long.
  long <- which(bytes > supfile_line_bytes & !grepl("^[ \t]*[*]", lines))
  if (length(long) > 0) {
    stop(sprintf(paste0("line %d of the supervisory file (%s ...) would be %d bytes ",
                        "long; the engine reads at most %d bytes a line"),
                 long[1], substr(lines[long[1]], 1, 40), bytes[long[1]],
                 supfile_line_bytes), call. = FALSE)
  }
  invisible(lines)
}

# The words of one line as the engine reads them.
supfile_line_words <- function(line) {
  if (!grepl("\"", line, fixed = TRUE)) {
    words <- strsplit(sub("#.*", "", line), "[ \t]+")[[1]]
    return(words[nzchar(words)])
  }
  chars <- strsplit(line, "", useBytes = TRUE)[[1]]
  words <- character()
  word <- NULL
  i <- 1L
  n <- length(chars)
  while (i <= n) {
    ch <- chars[i]
    if (ch %in% c(" ", "\t")) {
      if (!is.null(word)) words <- c(words, word)
      word <- NULL
    } else if (ch %in% c("#", "\n")) {
      break
    } else if (ch == "\"") {
      word <- word %||% ""
      i <- i + 1L
      while (i <= n && chars[i] != "\"") {
        if (chars[i] == "\\") {
          rest <- if (i < n) chars[(i + 1L):n] else character()
          rest <- rest[seq_len(match("\n", rest, nomatch = length(rest) + 1L) - 1L)]
          return(c(words, paste0(word, paste(rest, collapse = ""))))
        }
        word <- paste0(word, chars[i])
        i <- i + 1L
      }
    } else {
      word <- paste0(word %||% "", ch)
    }
    i <- i + 1L
  }
  if (!is.null(word)) words <- c(words, word)
  words
}
