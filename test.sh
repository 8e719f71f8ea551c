#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/scripts/packages-test.txt"
"$root/scripts/check-sources.sh"
# CI times nothing: its engine skips the profile's training build, a fifth of a clean build.
if [[ -n "${CI:-}" ]]; then export CF_ENGINE_PROFILE="${CF_ENGINE_PROFILE:-OFF}"; fi
CF_TESTS=ON "$root/scripts/build.sh"
cd "${CF_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${CF_JOBS:-$(nproc)}" "$@"
