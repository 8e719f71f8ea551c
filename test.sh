#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh" "$root/scripts/packages.txt" "$root/scripts/packages-test.txt"
"$root/scripts/check-sources.sh"
CF_TESTS=ON "$root/scripts/build.sh"
cd "${CF_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "${CF_JOBS:-$(nproc)}" "$@"
