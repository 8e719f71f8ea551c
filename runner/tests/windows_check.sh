#!/usr/bin/env bash
# Cross-builds clipforge.exe with its resources, a self-test of the runner's Windows code
# and a stand-in app.dll, and runs them under Wine in a temporary prefix.
#   windows_check.sh SOURCE_DIR VERSION_TEXT
# Exit 77 (skipped) when the cross compiler or Wine is missing.
set -uo pipefail
src=$1 version=$2
cxx=x86_64-w64-mingw32-g++ windres=x86_64-w64-mingw32-windres wine=/usr/lib/wine/wine64
for tool in "$cxx" "$windres" "$wine"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

numbers=$(tr '.+' ',,' <<<"$version")
sed -e "s/@CF_VERSION_TEXT@/$version/" -e "s/@CF_VERSION_NUMBERS@/$numbers/" \
  "$src/runner/clipforge_version.h.in" >"$tmp/clipforge_version.h"
"$windres" -I"$tmp" -I"$src/runner" "$src/runner/clipforge.rc" -O coff -o "$tmp/resources.o" || fail windres
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -static -I"$src")
"$cxx" "${flags[@]}" -municode -mwindows "$src/runner/main.cpp" "$src/runner/app_loader.cpp" "$src/runner/windows_args.cpp" \
  "$src/runner/windows_console.cpp" "$tmp/resources.o" -o "$tmp/clipforge.exe" -lole32 -lshell32 || fail clipforge.exe
"$cxx" "${flags[@]}" "$src/runner/tests/windows_selftest.cpp" "$src/runner/windows_args.cpp" \
  "$src/runner/app_loader.cpp" "$src/app/core/platform/title_bar_theme_windows.cpp" \
  -o "$tmp/selftest.exe" -lshell32 -ldwmapi -ladvapi32 || fail selftest.exe
"$cxx" -std=c++20 -O2 -Wall -Wextra -Werror -shared -static "$src/runner/tests/stub_app.cpp" -o "$tmp/app.dll" \
  || fail app.dll

# The resources.
wide=$(strings -el "$tmp/clipforge.exe")
narrow=$(strings "$tmp/clipforge.exe")
grep -qx "$version" <<<"$wide" || fail "no version $version in the resources"
grep -qx "Clipforge" <<<"$wide" || fail "no product name in the resources"
grep -q "PerMonitorV2" <<<"$narrow" || fail "no PerMonitorV2 in the manifest"
grep -q "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" <<<"$narrow" || fail "no Windows 10 entry in the manifest"

export WINEPREFIX="$tmp/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 LC_ALL=C.UTF-8
"$wine" wineboot -i >/dev/null 2>&1
out=$("$wine" "$tmp/selftest.exe" 2>&1)
echo "$out"
grep -q "^[0-9]* passed, 0 failed" <<<"$out" || fail "the self-test"

# Loading `app` from a folder with a Cyrillic name, with the arguments as UTF-8.
dir="$tmp/Пользователь/Clipforge"
mkdir -p "$dir/data"
cp "$tmp/clipforge.exe" "$dir/"
cp "$tmp/app.dll" "$dir/data/"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
CF_STUB_ARGS=$(winpath "$tmp/args.json") "$wine" "$dir/clipforge.exe" a "" Привет
code=$?
[[ $code -eq 0 ]] || fail "clipforge.exe ended with $code"
[[ $(cat "$tmp/args.json") == '["a","","Привет"]' ]] || fail "the app got $(cat "$tmp/args.json")"

rm -r "$dir/data"
"$wine" "$dir/clipforge.exe" 2>"$tmp/stderr"
code=$?
[[ $code -eq 1 ]] || fail "without data clipforge.exe ended with $code"
grep -q 'Пользователь.*data.app\.dll' "$tmp/stderr" || fail "the message does not name the path: $(cat "$tmp/stderr")"
echo "windows runner checks passed"
