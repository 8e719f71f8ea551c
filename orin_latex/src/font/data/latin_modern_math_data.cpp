// Latin Modern Math 1.959 (GUST Font License, assets/fonts/LICENSE-LatinModern-GUST.txt).
#include "orin_latex/src/font/data/embed_bytes.h"

CF_EMBED_FILE(cf_latin_modern_math, "latinmodern-math.otf");
