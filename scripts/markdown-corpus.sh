#!/usr/bin/env bash
# Collects real markdown for the parser benchmark: the .md and .md.gz files that the
# documentation packages at the end of scripts/packages-test.txt installed (listed by dpkg),
# sorted by path, at most 2 MB a package, until at least 5 MB are gathered. The packages
# are pinned, so every machine that installed them gathers the same files.
# Writes them, uncompressed, into DIR (default: build/markdown-corpus) as 0001.md, 0002.md …
# with list.txt naming the source of each, one a line, in order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/markdown-corpus}
per_package=$((2 * 1024 * 1024))
wanted=$((5 * 1024 * 1024))

mapfile -t packages < <(sed -n '/^# Real markdown for the parser benchmark/,$p' "$root/scripts/packages-test.txt" \
                          | grep -v '^#' | grep .)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "markdown corpus: not installed: ${missing[*]} (run scripts/install-deps.sh scripts/packages-test.txt)" >&2
  exit 1
fi

# "path<TAB>package" for every markdown file the packages installed, sorted by path.
candidates=$(for p in "${packages[@]}"; do
  for list in /var/lib/dpkg/info/"$p".list /var/lib/dpkg/info/"$p":*.list; do
    [[ -f "$list" ]] || continue
    grep -E '\.md(\.gz)?$' "$list" | while read -r f; do
      [[ -f "$f" && ! -L "$f" ]] && printf '%s\t%s\n' "$f" "$p"
    done || true
  done
done | LC_ALL=C sort -u)

rm -rf "$out"
mkdir -p "$out"
declare -A used
total=0
n=0
while IFS=$'\t' read -r path package; do
  [[ -z "$path" ]] && continue
  (( total >= wanted )) && break
  if [[ "$path" == *.gz ]]; then bytes=$(gzip -dc "$path" | wc -c); else bytes=$(stat -c %s "$path"); fi
  (( ${used[$package]:-0} + bytes > per_package )) && continue
  n=$((n + 1))
  name=$(printf '%04d.md' "$n")
  if [[ "$path" == *.gz ]]; then gzip -dc "$path" > "$out/$name"; else cp "$path" "$out/$name"; fi
  printf '%s\n' "$path" >> "$out/list.txt"
  used[$package]=$(( ${used[$package]:-0} + bytes ))
  total=$((total + bytes))
done <<< "$candidates"
echo "markdown corpus: $n files, $total bytes in $out"
if (( total < wanted )); then
  echo "markdown corpus: under the $wanted bytes the benchmark needs" >&2
  exit 1
fi
