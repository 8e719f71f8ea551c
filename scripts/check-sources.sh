#!/usr/bin/env bash
# Checks the compiler cannot make: GCC 12 miscompiles `co_await` inside a condition
# (see app/core/child_process.h), so none may stand in an if, while or negation; it
# destroys a braced temporary handed to a coroutine twice, so none may stand in the
# arguments of an awaited call; and the grammars' patterns are raw strings, so no string
# literal under orin_highlight/languages/ doubles a backslash.
# Usage: check-sources.sh [ROOT] (default: this checkout).
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
sources=("$root/app" "$root/support" "$root/boxes" "$root/orin_latex" "$root/orin_latex_view" "$root/orin_highlight"
  "$root/orin_highlight_view" "$root/rill_markdown" "$root/runner" "$root/testing")
braced='\bco_await\b[^;]*\([^;]*\b[A-Za-z_][A-Za-z0-9_:]*\s*\{'
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$braced" "${sources[@]}" 2>/dev/null); then
  echo "co_await on a call with a braced temporary argument (GCC 12 destroys it twice); name it first:" >&2
  echo "$found" >&2
  exit 1
fi
pattern='(\b(if|while)\s*\(.*\bco_await\b)|(!\s*\(?\s*co_await\b)'
if found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "${sources[@]}" 2>/dev/null); then
  echo "co_await inside a condition (GCC 12 miscompiles it); await into a variable first:" >&2
  echo "$found" >&2
  exit 1
fi
grammars="$root/orin_highlight/languages"
if [[ -d "$grammars" ]]; then
  # Comments and raw strings dropped, then every ordinary string literal that escapes a backslash.
  doubled=$(find "$grammars" -name '*.cpp' -o -name '*.h' | sort | xargs -r perl -0777 -ne '
    s{//[^\n]*}{}g; s{R"([^(\s]*)\((.*?)\)\1"}{R""}gs;
    while (/(?<![A-Za-z0-9_])"((?:[^"\\\n]|\\.)*)"/g) { my $s = $1; print "$ARGV: \"$s\"\n" if $s =~ /\\\\/ }')
  if [[ -n "$doubled" ]]; then
    echo "grammar patterns with a doubled backslash; write them as raw strings R\"(...)\":" >&2
    echo "$doubled" >&2
    exit 1
  fi
fi
