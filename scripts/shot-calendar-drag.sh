#!/bin/sh
# Pictures of a placement dragged to another day on the publishing calendar: one known
# project ("Launch video", a YouTube channel, a video planned for tomorrow at 18:00, or today
# on a Sunday) shows in the week grid of the home tab; xdotool presses on its chip, moves the
# pointer two day columns on (back, late in the week) in small steps and lets go. The screen is saved before and after,
# and the placement's stored time is printed both times.
#
# Usage: scripts/shot-calendar-drag.sh BEFORE.png AFTER.png
#   CF_DRAG_FROM  "X Y" where the chip lies on the screen (default 780 246)
#   CF_DRAG_DAYS  day columns to move right (default 2)
set -eu
[ $# -ge 2 ] || { echo "usage: $0 BEFORE.png AFTER.png" >&2; exit 2; }
before=$(realpath -m "$1")
after=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/data" "$folder/home/launch/.clipforgenorvik/sets/s1" "$(dirname "$before")" "$(dirname "$after")"

db="$folder/home/launch/.clipforgenorvik/project.db"
# The program's own schema, so the store opens the file as one of its own.
sed -n '/R"sql(/,/)sql"/p' "$root/app/data/schema.cpp" | sed '1d;$d' | sqlite3 "$db"
day=tomorrow
[ "$(date +%u)" -eq 7 ] && day=today
planned=$(date -d "$day 18:00" +%s)000
# Week columns, Monday first, are about 158 px wide from x 234 in the framed 1360 px window.
column=$(($(date -d "$day" +%u) - 1))
x=$((234 + column * 158 + 70))
days=2
[ "$column" -ge 5 ] && days=-2
now=$(date +%s)000
sqlite3 "$db" "
  INSERT INTO meta VALUES('name', 'Launch video'), ('color', '7');
  INSERT INTO channels(id, platform, name) VALUES('c1', 'youtube', 'Orin Studio');
  INSERT INTO sets(id, created, template, lang, status, dir, title)
    VALUES('s1', $now, 'launch', 'en', 'done', '$folder/home/launch/.clipforgenorvik/sets/s1', 'Launch');
  INSERT INTO videos(set_id, vid, kind, title) VALUES('s1', 'v1', 'video', 'Meet Clipforge');
  INSERT INTO placements(id, set_id, vid, channel_id, at) VALUES('p1', 's1', 'v1', 'c1', $planned);"
cat > "$folder/settings.ini" <<INI
[General]
wizard_done=true
lang=en
known_projects=$folder/home/launch
INI

stored() { sqlite3 "$db" "SELECT datetime(at / 1000, 'unixepoch', 'localtime') FROM placements WHERE id = 'p1'"; }
echo "planned at $(stored)"

export CF_SETTINGS_FILE="$folder/settings.ini" CF_DATA_DIR="$folder/data" HOME="$folder/home"
export CF_UPDATE_SITE="http://127.0.0.1:9"
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1400x920x24" sh -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
  "$1/build/clipforge" &
  pid=$!
  sleep 6
  import -window root "$2"
  x=$5; y=246
  to=$((x + $4 * 158))
  move=12
  [ "$to" -lt "$x" ] && move=-12
  xdotool mousemove "$x" "$y" mousedown 1
  step=$x
  while [ $(((to - step) * move)) -gt 0 ]; do
    step=$((step + move))
    xdotool mousemove "$step" "$y"
    sleep 0.03
  done
  xdotool mousemove "$to" "$y"
  sleep 0.3
  xdotool mouseup 1
  sleep 2.5
  import -window root "$3"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
' sh "$root" "$before" "$after" "$days" "$x"
echo "moved to $(stored)"
echo "$before"
echo "$after"
