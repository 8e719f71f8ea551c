#!/usr/bin/env bash
# Runs the node tools' own tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tests="$root/assets/tools/tests"
shopt -s nullglob
files=("$tests"/*.test.mjs)
[[ ${#files[@]} -eq 0 ]] && exit 0
node --test "${files[@]}"
