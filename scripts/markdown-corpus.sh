#!/usr/bin/env bash
# Collects real markdown for the parser benchmark from what is already on this machine: the
# .md and .md.gz files of the installed documentation (/usr/share/doc) and of the Node.js
# packages Debian ships (/usr/share/nodejs), regular files only, sorted by path, at most
# 2 MB from one package folder, until 5 MB are gathered. Says so when the machine holds
# less; the benchmark then runs on what there is.
# Writes them, uncompressed, into DIR (default: build/markdown-corpus) as 0001.md, 0002.md …
# with list.txt naming the source of each, one a line, in order.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/markdown-corpus}
per_package=$((2 * 1024 * 1024))
wanted=$((5 * 1024 * 1024))

# "path<TAB>package folder" for every markdown file found, sorted by path.
candidates=$(for top in /usr/share/doc /usr/share/nodejs; do
  [[ -d "$top" ]] || continue
  find "$top" -type f \( -name '*.md' -o -name '*.md.gz' \) -size -4M 2>/dev/null \
    | while read -r f; do rest=${f#"$top"/}; printf '%s\t%s\n' "$f" "$top/${rest%%/*}"; done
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
  (( bytes == 0 || ${used[$package]:-0} + bytes > per_package )) && continue
  n=$((n + 1))
  name=$(printf '%04d.md' "$n")
  if [[ "$path" == *.gz ]]; then gzip -dc "$path" > "$out/$name"; else cp "$path" "$out/$name"; fi
  printf '%s\n' "$path" >> "$out/list.txt"
  used[$package]=$(( ${used[$package]:-0} + bytes ))
  total=$((total + bytes))
done <<< "$candidates"
echo "markdown corpus: $n files, $total bytes in $out"
if (( total < wanted )); then
  echo "markdown corpus: thin — this machine holds $total bytes of markdown, under the $wanted the row is meant for" >&2
fi
