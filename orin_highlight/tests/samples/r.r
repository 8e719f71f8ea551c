# Summarises data.
#' Roxygen documentation
summarise <- function(x, na.rm = TRUE) {
  stopifnot(is.numeric(x))
  m <- mean(x, na.rm = na.rm)
  cat("mean:", m, "\n")
  invisible(m)
}

values <- c(1.5, 2L, 0x1F, NA)
if (length(values) > 3 && !is.null(values)) summarise(values) else NULL
result <- values %>% sum
