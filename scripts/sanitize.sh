#!/usr/bin/env bash
# Builds the libraries' tests and fuzz replays with GCC under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (CF_BUILD_DIR) and runs them twice: on the
# default stack and with the main thread's stack limited to 256 KiB. Fails on a failing
# test or any sanitizer report. Long (a sanitized build and run): kept out of .ci/run.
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
# No profile-guided engine: its training run would be sanitized too, and it changes no result.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCF_BUILD_TESTS=ON -DCF_BUILD_BENCH=OFF -DCF_ENGINE_PROFILE=OFF \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
ninja -C "$build" -j "$jobs" "${targets[@]}"

# Every report goes to a file of its own as well as to the output, so that one a test
# swallowed (a death test, a child process) still fails the run.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports/asan:log_exe_name=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize-suppressions.txt:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

names=$(IFS='|'; echo "${targets[*]}")
status=0
run() {
  echo "== $1"
  (cd "$build" && ctest -R "^($names)\$" --output-on-failure -j "$jobs" "${@:2}") || status=1
}
run "default stack" "$@"
# A new shell, so that the limit holds for the tests it starts and not for this script.
echo "== 256 KiB stack"
(ulimit -s 256 && cd "$build" && ctest -R "^($names)\$" --output-on-failure -j "$jobs" "$@") || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitizer reports:" >&2
  cat "$reports"/* >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "sanitized tests: ok"
exit "$status"
