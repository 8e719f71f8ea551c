#!/usr/bin/env bash
# Builds the libraries' tests and fuzz replays with GCC under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (CF_BUILD_DIR) and runs them twice: on the
# default stack and with the stack limited to 256 KiB (the main thread's, and every thread's
# that takes the default size; scaled as below). Fails on a failing test or on any sanitizer
# report, also one that a test swallowed. Long (a sanitized build and two runs): kept out of
# .ci/run.
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CF_BUILD_DIR:-$root/build-asan}
jobs=${CF_JOBS:-$(nproc)}

targets=(
  support_tests json_fuzz_replay
  orin_latex_tests font_fuzz_replay parse_fuzz_replay
  boxes_tests orin_latex_view_tests
  orin_highlight_tests highlight_fuzz_replay orin_highlight_view_tests
  rill_markdown_brindle_tests rill_markdown_tests markdown_fuzz_replay
)

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
export CCACHE_BASEDIR="$(dirname "$root")" CCACHE_NOHASHDIR=1
# No profile-guided engine: its training run would be sanitized too, and it changes no result.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCF_BUILD_TESTS=ON -DCF_BUILD_BENCH=OFF -DCF_ENGINE_PROFILE=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"

# Every report also goes to a file of its own, so that one a test swallowed (a death test,
# a child process) still fails the run.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"
export QT_QPA_PLATFORM=offscreen
names="^($(IFS='|'; echo "${targets[*]}"))\$"

status=0
echo "== default stack"
(cd "$build" && ctest -R "$names" --output-on-failure -j "$jobs" "$@") || status=1
# The sanitizer's frames are about three times the build's own, and so are the stack the
# tests give small-stack work and the reserve the stack guard keeps (CF_STACK_FRAME_SCALE in
# support/stack_guard.h): the 256 KiB run is as much larger, the same stack in frames.
small=$((3 * 256))
echo "== 256 KiB stack (${small} KiB sanitized)"
# A subshell, so that the limit holds for the tests it starts and not for this script.
(ulimit -s "$small" && cd "$build" && ctest -R "$names" --output-on-failure -j "$jobs" "$@") || status=1

# A warning alone (such as the one every use of swapcontext prints) is no finding.
findings=$(grep -lE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$reports"/* 2>/dev/null || true)
if [ -n "$findings" ]; then
  echo "sanitizer reports:" >&2
  for report in $findings; do
    cat "$report" >&2
  done
  status=1
fi
[ "$status" -eq 0 ] && echo "sanitized tests: ok"
exit "$status"
