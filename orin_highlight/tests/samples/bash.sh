#!/bin/bash
# Copies the build into place.
set -euo pipefail
dest="${1:-/tmp/out}"
count=0
for f in *.txt; do
  if [ -f "$f" ]; then
    echo "copying \"$f\" to $dest" >&2
    cp -v -- "$f" "$dest/" || exit 1
    count=$((count + 1))
  fi
done
greet() { printf 'hi %s\n' "$(whoami)"; }
cat <<EOF
done: $count files
EOF
echo $'tab\there' `date`
