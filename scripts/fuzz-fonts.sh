#!/bin/sh
# Fuzzes the font reader with libFuzzer under ASan and UBSan for SECONDS (default 300).
#   scripts/fuzz-fonts.sh [SECONDS]
# Builds font_fuzzer with clang in build-fuzz/, runs it on a copy of the seeds, and exits
# non-zero on a finding; the minimised input is then saved to orin_latex/fuzz/font_regressions/.
set -eu
seconds=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz-common.sh"
fuzz_build font_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seeds=$(grep -o '^CF_FONT_FUZZ_SEEDS:INTERNAL=.*' "$build/CMakeCache.txt" | cut -d= -f2- | tr ';' ' ')
largest=0
for seed in $seeds; do
  cp "$seed" "$work/"
  size=$(wc -c < "$seed")
  [ "$size" -gt "$largest" ] && largest=$size
done
fuzz_add_regressions "$root/orin_latex/fuzz/font_regressions" "$work"
fuzz_run font_fuzzer "$root/orin_latex/fuzz/font_regressions" "$seconds" "$work" -max_len=$((largest + 1024))
echo "font fuzzing: ${seconds}s without findings"
