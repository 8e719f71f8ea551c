#!/usr/bin/env bash
# Configures and builds the project into build/ (CF_BUILD_DIR), printing ninja's progress.
# CF_TESTS=ON also builds the tests and benchmarks; CF_ENGINE_PROFILE=OFF builds the TeX engine
# without its training run; the given arguments are ninja targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CF_BUILD_DIR:-$root/build}
tests=${CF_TESTS:-OFF}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CF_BUILD_TYPE:-RelWithDebInfo}" \
  -DCF_BUILD_TESTS="$tests" -DCF_BUILD_BENCH="$tests" \
  -DCF_ENGINE_PROFILE="${CF_ENGINE_PROFILE:-ON}" >/dev/null
exec ninja -C "$build" -j "${CF_JOBS:-$(nproc)}" "$@"
