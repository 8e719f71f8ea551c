#!/usr/bin/env bash
# Installs what is missing, builds and starts Clipforge.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" clipforge app
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$root/build/clipforge" "$@"
fi
exec "$root/build/clipforge" "$@"
