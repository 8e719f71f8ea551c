#!/usr/bin/env bash
# The runner's exit codes on Linux: 1 when Qt's platform cannot start, and 1 with the
# library's path on standard error when `data` is not beside the program.
#   linux_check.sh BUILD_DIR
set -uo pipefail
build=$1

# Inside Xvfb: the window's size in pixels with QT_SCALE_FACTOR=1.5, and the exit code
# once the window system destroys the window.
if [[ ${2:-} == --window-size ]]; then
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=1.5 "$build/clipforge" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --name '^Clipforge$' 2>/dev/null | head -1)
    [[ -n $window ]] && break
    sleep 0.2
  done
  sleep 1
  [[ -n ${window:-} ]] && xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {printf "%sx%s ", w, h}'
  xdotool search --onlyvisible --name '^Clipforge$' windowclose
  ( sleep 30; kill "$pid" 2>/dev/null ) >/dev/null 2>&1 &
  watchdog=$!
  wait "$pid"
  code=$?
  kill "$watchdog" 2>/dev/null
  echo "exit=$code"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  XDG_CACHE_HOME="$tmp/home/.cache" CF_UPDATE_SITE=http://127.0.0.1:9
mkdir -p "$HOME"
QT_QPA_PLATFORM=nosuch timeout 60 "$build/clipforge" 2>/dev/null
code=$?
[[ $code -eq 1 ]] || fail "with no platform plugin the program ended with $code"
mkdir -p "$tmp/alone"
cp "$build/clipforge" "$tmp/alone/"
QT_QPA_PLATFORM=offscreen timeout 60 "$tmp/alone/clipforge" 2>"$tmp/stderr"
code=$?
[[ $code -eq 1 ]] || fail "without data the program ended with $code"
grep -q "$tmp/alone/data/libapp.so" "$tmp/stderr" || fail "the message does not name the library: $(cat "$tmp/stderr")"
if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xwininfo >/dev/null; then
  size=$(timeout 120 xvfb-run -a -s "-screen 0 2560x1600x24" "$0" "$build" --window-size)
  [[ $size == "2040x1290 exit=0" ]] || fail "at scale 1.5, closed by the window system: $size (wanted 2040x1290 exit=0)"
fi
echo "linux runner checks passed"
