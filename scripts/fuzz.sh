#!/bin/sh
# Fuzzes the formula parser with libFuzzer under ASan and UBSan for SECONDS (default 300).
#   scripts/fuzz.sh [SECONDS]
# Builds parse_fuzzer with clang in build-fuzz/, runs it with the TeX token dictionary on a
# copy of the seeds and regressions, and exits non-zero on a finding (crash, hang, sanitizer
# report or broken property); the minimised input is then saved to orin_latex/fuzz/regressions/.
set -eu
# The targets of the markdown parser, the highlighter and the JSON reader:
#   scripts/fuzz.sh markdown|highlight|json [SECONDS]   (scripts/fuzz-target.sh)
case "${1:-}" in
  markdown|highlight|json) exec "$(dirname "$0")/fuzz-target.sh" "$@" ;;
esac
seconds=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/fuzz-common.sh"
fuzz_build parse_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root"/orin_latex/fuzz/seeds/* "$work/"
fuzz_add_regressions "$root/orin_latex/fuzz/regressions" "$work"
fuzz_run parse_fuzzer "$root/orin_latex/fuzz/regressions" "$seconds" "$work" \
  -dict="$root/orin_latex/fuzz/parse.dict" -max_len=4096
echo "parser fuzzing: ${seconds}s without findings"
