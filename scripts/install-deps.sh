#!/usr/bin/env bash
# Installs the Debian packages of the given lists (default: scripts/packages.txt) that are
# missing. Quiet when none is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[[ $# -eq 0 ]] && set -- "$here/packages.txt"
missing=()
for list in "$@"; do
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$list"
done
# Debian's nodejs may come from another source that already bundles npm.
if [[ " ${missing[*]} " == *" npm "* ]] && command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
read -ra missing <<< "${missing[*]}"
[[ ${#missing[@]} -eq 0 ]] && exit 0
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
