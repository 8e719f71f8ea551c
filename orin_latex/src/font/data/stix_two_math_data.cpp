// STIX Two Math 2.12 (SIL Open Font License, assets/fonts/LICENSE-STIXTwo-OFL.txt).
#include "orin_latex/src/font/data/embed_bytes.h"

CF_EMBED_FILE(cf_stix_two_math, "STIXTwoMath-Regular.otf");
