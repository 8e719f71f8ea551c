#!/bin/sh
# Fuzzes the font reader with libFuzzer under ASan and UBSan for SECONDS (default 300).
#   scripts/fuzz-fonts.sh [SECONDS]
# Builds font_fuzzer with clang in build-fuzz/, runs it on a copy of the seeds, and exits
# non-zero on a finding; the minimised input is then saved to orin_latex/fuzz/font_regressions/.
set -eu
seconds=${1:-300}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
"$root/scripts/install-deps.sh" "$root/scripts/packages-fuzz.txt"
export CCACHE_BASEDIR="$(dirname "$root")" CCACHE_NOHASHDIR=1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCF_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
ninja -C "$build" -j"${CF_JOBS:-3}" font_fuzzer

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
seeds=$(grep -o '^CF_FONT_FUZZ_SEEDS:INTERNAL=.*' "$build/CMakeCache.txt" | cut -d= -f2- | tr ';' ' ')
largest=0
for seed in $seeds; do
  cp "$seed" "$work/corpus/"
  size=$(wc -c < "$seed")
  [ "$size" -gt "$largest" ] && largest=$size
done
for regression in "$root"/orin_latex/fuzz/font_regressions/*; do
  [ -f "$regression" ] && [ "$(basename "$regression")" != .gitkeep ] && cp "$regression" "$work/corpus/"
done

status=0
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/font_fuzzer" "$work/corpus" -max_len=$((largest + 1024)) -timeout=10 -rss_limit_mb=2048 \
  -max_total_time="$seconds" -artifact_prefix="$work/findings/" -print_final_stats=1 || status=$?
if [ "$status" -ne 0 ]; then
  for finding in "$work"/findings/*; do
    [ -f "$finding" ] || continue
    name=$(basename "$finding")
    target="$root/orin_latex/fuzz/font_regressions/$name"
    case "$name" in
      timeout-*|oom-*|slow-*) ;;  # minimising these reruns the slow input for long
      *) timeout 300 "$build/font_fuzzer" -minimize_crash=1 -runs=2000 -max_total_time=120 \
           -exact_artifact_path="$target" "$finding" >/dev/null 2>&1 || true ;;
    esac
    [ -f "$target" ] || cp "$finding" "$target"
    echo "finding saved: orin_latex/fuzz/font_regressions/$name" >&2
  done
  exit "$status"
fi
echo "font fuzzing: ${seconds}s without findings"
