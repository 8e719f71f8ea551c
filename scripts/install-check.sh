#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed program there: it
# must find its library without the build tree and stay up until stopped. The install holds
# only what the program reads, stripped.
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/p" >/dev/null
for f in lib/clipforge/clipforge lib/clipforge/data/libapp.so \
    bin/clipforge share/applications/clipforge.desktop share/icons/hicolor/256x256/apps/clipforge.png; do
  [[ -e "$tmp/p/$f" ]] || { echo "missing $f" >&2; exit 1; }
done
[[ ! -e "$tmp/p/lib/clipforge/data/assets" ]] || { echo "the install holds data/assets, which nothing reads" >&2; exit 1; }
for f in lib/clipforge/clipforge lib/clipforge/data/libapp.so; do
  ! readelf -S "$tmp/p/$f" | grep -q '\.debug_info' || { echo "$f is not stripped" >&2; exit 1; }
done
desktop-file-validate "$tmp/p/share/applications/clipforge.desktop"
grep -qx "Exec=$tmp/p/bin/clipforge" "$tmp/p/share/applications/clipforge.desktop" \
  || { echo "the menu entry does not name $tmp/p/bin/clipforge" >&2; exit 1; }
mkdir -p "$tmp/home"
status=0
# The update check at start goes to a closed loopback port, never off the machine.
CF_UPDATE_SITE=http://127.0.0.1:9 HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config" XDG_DATA_HOME="$tmp/home/.local/share" \
  QT_QPA_PLATFORM=offscreen timeout 5 "$tmp/p/bin/clipforge" || status=$?
[[ $status -eq 124 ]] || { echo "the installed program ended with $status" >&2; exit 1; }
echo "installed program runs"
