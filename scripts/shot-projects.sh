#!/bin/sh
# A picture of the main window over three open projects: "Launch video" (the active tab)
# runs a set through a stand-in `claude` that works until the picture is taken, "Docs
# tour" has videos ready that nobody has looked at, "Release notes" has a finished set.
# The restored queue starts paused; a click on the agents badge (where it lies in the
# window framed by the window manager) resumes it. The projects lie in ~/Projects of a
# home folder made for the picture, as a user's would.
#
# Usage: scripts/shot-projects.sh OUT.png
set -eu
[ $# -ge 1 ] || { echo "usage: $0 OUT.png" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkdir -p "$folder/data" "$folder/home" "$folder/bin"
now=$(date +%s)000
projects=$folder/home/Projects

# project FOLDER NAME COLOUR: a project database with its name and colour.
project() {
  mkdir -p "$projects/$1/.clipforgenorvik/sets"
  sqlite3 "$projects/$1/.clipforgenorvik/project.db" "
    CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE sets(id TEXT PRIMARY KEY, grp TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL,
      template TEXT NOT NULL DEFAULT '', lang TEXT NOT NULL, wishes TEXT NOT NULL DEFAULT '',
      make TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL, agent TEXT NOT NULL DEFAULT '',
      model TEXT NOT NULL DEFAULT '', session_id TEXT NOT NULL DEFAULT '', started INTEGER, finished INTEGER,
      error TEXT NOT NULL DEFAULT '', result TEXT NOT NULL DEFAULT '', cost REAL NOT NULL DEFAULT 0,
      pid INTEGER NOT NULL DEFAULT 0, dir TEXT NOT NULL, summary TEXT NOT NULL DEFAULT '',
      title TEXT NOT NULL DEFAULT '');
    INSERT INTO meta VALUES('name', '$2'), ('color', '$3');"
}
# addset FOLDER ID STATUS TITLE
addset() {
  dir="$projects/$1/.clipforgenorvik/sets/$2"
  mkdir -p "$dir/work"
  sqlite3 "$projects/$1/.clipforgenorvik/project.db" "
    INSERT INTO sets(id, created, template, lang, status, agent, dir, title)
    VALUES('$2', $now, 'launch', 'en', '$3', 'claude', '$dir', '$4');"
}

project launch "Launch video" 7
project docs "Docs tour" 4
project notes "Release notes" 9
addset launch s1 queued ""
addset docs d1 done "Docs walkthrough"
addset notes n1 done "What is new in 2.0"
cat > "$folder/settings.ini" <<INI
[General]
wizard_done=true
lang=en
open_projects=$projects/launch, $projects/docs, $projects/notes
known_projects=$projects/launch, $projects/docs, $projects/notes
active_tab=0
ready_projects=$projects/docs
INI
cat > "$folder/data/queue.json" <<JSON
[{"project": "$projects/launch", "set": "s1", "mode": "full", "extra": "", "shorts": 0, "agent": "claude",
  "model": "", "after": "", "queued_at": "2026-01-01T10:00:00.000"}]
JSON
cat > "$folder/bin/claude" <<'SH'
#!/bin/sh
cat > /dev/null
echo '{"type":"system","subtype":"init","session_id":"shot","model":"claude-sonnet-4-5"}'
echo '{"type":"assistant","message":{"content":[{"type":"text","text":"Recording the product page"}]}}'
sleep 600
SH
chmod +x "$folder/bin/claude"
PATH="$folder/bin:$PATH" CF_SHOT_FOLDER="$folder" CF_SHOT_CLICK="${CF_SHOT_CLICK:-1252 71}" \
  "$root/scripts/xvfb-shot.sh" "$1" "${2:-12}"
