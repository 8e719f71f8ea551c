#!/usr/bin/env bash
# Collects real markdown for the parser benchmark: every .md and .md.gz file that the
# project's Debian packages (scripts/packages*.txt and the packages they depend on) have
# installed on this machine, sorted by path, at most 256 KB a package and 5 MB in all.
# Writes them, uncompressed, into DIR (default: build/markdown-corpus) as 0001.md, 0002.md …
# with list.txt naming the source of each, one a line, in order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/markdown-corpus}
per_package=$((256 * 1024))
total_limit=$((5 * 1024 * 1024))

mapfile -t lists < <(grep -hv '^#' "$root/scripts/packages.txt" "$root/scripts/packages-test.txt" | grep .)
packages=$(apt-cache depends --recurse --installed --no-recommends --no-suggests --no-conflicts --no-breaks \
             --no-replaces --no-enhances "${lists[@]}" 2>/dev/null | grep -v '^ ' | sed 's/:.*//' | sort -u)

# "path<TAB>package" for every markdown file the packages installed, sorted by path (read
# from dpkg's own file lists).
candidates=$(for p in $packages; do
  for list in /var/lib/dpkg/info/"$p".list /var/lib/dpkg/info/"$p":*.list; do
    [[ -f "$list" ]] || continue
    grep -E '\.md(\.gz)?$' "$list" | while read -r f; do
      [[ -f "$f" ]] && printf '%s\t%s\n' "$f" "$p"
    done || true
  done
done | sort -u)

rm -rf "$out"
mkdir -p "$out"
declare -A used
total=0
n=0
while IFS=$'\t' read -r path package; do
  [[ -z "$path" ]] && continue
  if [[ "$path" == *.gz ]]; then bytes=$(gzip -dc "$path" | wc -c); else bytes=$(stat -c %s "$path"); fi
  (( ${used[$package]:-0} + bytes > per_package )) && continue
  (( total + bytes > total_limit )) && break
  n=$((n + 1))
  name=$(printf '%04d.md' "$n")
  if [[ "$path" == *.gz ]]; then gzip -dc "$path" > "$out/$name"; else cp "$path" "$out/$name"; fi
  printf '%s\n' "$path" >> "$out/list.txt"
  used[$package]=$(( ${used[$package]:-0} + bytes ))
  total=$((total + bytes))
done <<< "$candidates"
echo "markdown corpus: $n files, $total bytes in $out"
