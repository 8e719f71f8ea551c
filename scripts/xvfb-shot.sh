#!/bin/sh
# A picture of the whole program: build/clipforge under Xvfb (1400 × 920, room for the
# 1360 × 860 window and its frame) with its
# settings file, data folder and home inside a prepared folder, the screen saved with
# ImageMagick's import once the program has had time to draw. A small window manager
# (openbox) runs beside it, so a modal dialog is stacked above its parent as on a desktop.
#
# Usage: scripts/xvfb-shot.sh OUT.png [SECONDS]
#   CF_SHOT_FOLDER  the prepared folder (settings.ini, data/, home/); a fresh
#                   temporary one when unset, which is removed afterwards.
#   CF_SHOT_CLICK   "X Y": a left click there (xdotool) once the program has drawn,
#                   then two more seconds before the picture.
set -eu
[ $# -ge 1 ] || { echo "usage: $0 OUT.png [SECONDS]" >&2; exit 2; }
out=$(realpath -m "$1")
seconds=${2:-6}
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -n "${CF_SHOT_FOLDER:-}" ]; then
  folder=$CF_SHOT_FOLDER
else
  folder=$(mktemp -d)
  trap 'rm -rf "$folder"' EXIT
fi
mkdir -p "$folder/data" "$folder/home" "$(dirname "$out")"
export CF_SETTINGS_FILE="$folder/settings.ini" CF_DATA_DIR="$folder/data" HOME="$folder/home"
# The update check goes to a closed loopback port, so the picture sends nothing off this machine.
export CF_UPDATE_SITE="${CF_UPDATE_SITE:-http://127.0.0.1:9}"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1400x920x24" sh -c '
  wm=
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    sleep 0.5
  else
    echo "openbox is missing: a dialog may lie under the main window" >&2
  fi
  "$1/build/clipforge" &
  pid=$!
  sleep "$2"
  if [ -n "$4" ]; then
    xdotool mousemove $4 click 1
    sleep 2
  fi
  import -window root "$3"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
' sh "$root" "$seconds" "$out" "${CF_SHOT_CLICK:-}"
echo "$out"
