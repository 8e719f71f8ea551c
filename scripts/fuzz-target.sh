#!/bin/sh
# Fuzzes one target of the markdown parser, the highlighter or the JSON reader with libFuzzer
# under ASan and UBSan for SECONDS (default 300); scripts/fuzz.sh hands these names here.
#   scripts/fuzz.sh markdown|highlight|json [SECONDS]
# Builds <target>_fuzzer with clang in build-fuzz/, runs it on a copy of the target's seeds
# and regressions, and exits non-zero on a finding (crash, hang, sanitizer report or broken
# property: work per code unit, growth per doubling, 256 KiB stack); the minimised input is
# then saved to the target's regressions/.
set -eu
target=$1
seconds=${2:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$target" in
  markdown) dir=rill_markdown/brindle/fuzz ;;
  highlight) dir=orin_highlight/tools/fuzz ;;
  json) dir=support/fuzz ;;
  *) echo "no fuzz target $target (markdown, highlight, json)" >&2; exit 2 ;;
esac
. "$root/scripts/fuzz-common.sh"
fuzz_build "${target}_fuzzer"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/$dir"/seeds/* "$work/"
fuzz_add_regressions "$root/$dir/regressions" "$work"
fuzz_run "${target}_fuzzer" "$root/$dir/regressions" "$seconds" "$work" -max_len=4096
echo "$target fuzzing: ${seconds}s without findings"
