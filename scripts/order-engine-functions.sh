#!/bin/sh
# Writes orin_latex/hot_functions.txt: the functions that parsing and laying out the engine's
# training formulas (orin_latex/training/formulas.txt, apart from the benchmarks' corpus)
# runs, hottest first, by their linker names. The linker places them side by side at the
# start of the program's code (see CMakeLists.txt), so that a formula walks a few dense pages
# of code instead of lines scattered over megabytes. Output never depends on it, and a name
# that no longer exists is passed over: a stale list costs only speed. Run it after large
# changes to the engine, on a build made as the program's is (the profile-guided engine
# names some functions apart, such as the cold parts it splits off).
#   scripts/order-engine-functions.sh [BUILD_DIR]   (default build/, with benchmarks built)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
bench="$build/latex_layout_bench"
[ -x "$bench" ] || { echo "no $bench: build with CF_TESTS=ON first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 2; }

list="$root/orin_latex/hot_functions.txt"
work=$(mktemp -d)
part=$(mktemp "$list.XXXXXX")  # beside the list, so that the move replaces it whole
trap 'rm -rf "$work" "$part"' EXIT
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/profile" \
  --toggle-collect='*passLayout*' "$bench" --pass layout 2 "$root/orin_latex/training/formulas.txt" >/dev/null 2>&1
# "  1,234 (0.1%)  file:name [binary]" for the functions of the benchmark binary, hottest
# first, less the benchmark's own (its file-local functions); recursion levels ("name'2") are
# one function.
callgrind_annotate --threshold=100 --auto=no "$work/profile" |
  grep -F "[$bench]" |
  sed -n 's/^ *[0-9,]* ([^)]*) *[^ ]*:\([^ ]*\) \[.*$/\1/p' |
  grep -v '^_ZN12_GLOBAL__N_1' |
  sed "s/'[0-9]*\$//" |
  awk '!seen[$0]++' >"$work/names"
[ -s "$work/names" ] || { echo "the profile named no functions" >&2; exit 1; }
cp "$work/names" "$part" && chmod 644 "$part" && mv "$part" "$list"
echo "$(wc -l <"$list") functions in orin_latex/hot_functions.txt (the next build links every binary with it)"
