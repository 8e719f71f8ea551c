#!/usr/bin/env bash
# Every Debian-owned shared library the program and its library link, and every program it
# starts, comes from a package of scripts/packages.txt or from what those packages depend on,
# so a fresh machine that installed the list runs the program.
# Usage: packages_test.sh BUILD_DIR
set -uo pipefail
build=${1:?usage: packages_test.sh BUILD_DIR}
list=$(cd "$(dirname "$0")/.." && pwd)/packages.txt
# The programs the program starts (found on PATH or by the doctor).
programs=(ffmpeg ffprobe node npm chromium git xdg-open x-terminal-emulator)

mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$list")
# What the list's packages bring: the closure of their Depends and Pre-Depends over what is
# installed, virtual packages resolved through Provides.
declare -A provides closure
while read -r pkg prov; do
  provides[$pkg]+=" $pkg"
  IFS=',' read -ra names <<<"$prov"
  for n in "${names[@]}"; do
    n=$(sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/\s//g' <<<"$n")
    [[ -n $n ]] && provides[$n]+=" $pkg"
  done
done < <(dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Provides}\n' | sed -n 's/^ii *//p')
queue=("${wanted[@]}")
while ((${#queue[@]})); do
  pkg=${queue[0]}
  queue=("${queue[@]:1}")
  for real in ${provides[$pkg]:-}; do
    [[ -n ${closure[$real]:-} ]] && continue
    closure[$real]=1
    deps=$(dpkg-query -W -f='${Depends},${Pre-Depends}' "$real" 2>/dev/null)
    IFS=',|' read -ra names <<<"$deps"
    for n in "${names[@]}"; do
      n=$(sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/\s//g' <<<"$n")
      [[ -n $n ]] && queue+=("$n")
    done
  done
done

# Each file by the names dpkg may know it under: merged /usr makes /lib and /usr/lib one.
names=() candidates=()
add() {
  local real base dir
  real=$(realpath "$1") base=$(basename "$real") dir=$(dirname "$real")
  names+=("$base")
  candidates+=("$dir/$base" "${dir/#\/usr\/lib//lib}/$base" "${dir/#\/usr\/bin//bin}/$base")
}
for binary in "$build/clipforge" "$build/data/libapp.so"; do
  [[ -f $binary ]] || { echo "FAIL: $binary is not built"; exit 1; }
  while read -r path; do add "$path"; done < <(ldd "$binary" | sed -nE 's/.*=> (\/[^ ]+) .*/\1/p')
done
for program in "${programs[@]}"; do
  path=$(command -v "$program") || { echo "FAIL: the program starts $program, which is not installed"; exit 1; }
  add "$path"
done
declare -A owners
while IFS=: read -r who path; do
  owners[$(basename "${path# }")]+=" ${who//,/ }"
done < <(dpkg -S $(printf '%s\n' "${candidates[@]}" | sort -u) 2>/dev/null | grep -v '^diversion')
failed=0
for name in $(printf '%s\n' "${names[@]}" | sort -u); do
  [[ -z ${owners[$name]:-} ]] && continue # not Debian's: built here
  found=0
  for owner in ${owners[$name]}; do
    [[ -n ${closure[${owner%%:*}]:-} ]] && found=1
  done
  if ((!found)); then
    echo "FAIL: $name (of${owners[$name]}) comes from no package of packages.txt"
    failed=1
  fi
done
exit $failed
