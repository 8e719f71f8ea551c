#!/usr/bin/env bash
# Runs the UI and library test binaries (every ctest entry that runs a gtest binary) round
# after round on loaded cores: busy loops spin beside them and each round shuffles the
# tests with a seed of its own. Reports each entry and test that failed in any round, with
# the seed that reproduces it, and exits non-zero then.
#
#   scripts/repeat-tests.sh [rounds]       (20 by default; build with CF_TESTS=ON first)
#
# CF_BUILD_DIR  the build folder (build/)
# CF_JOBS       entries run at once (nproc)
# CF_BUSY       busy loops beside them (nproc / 2)
# CF_REPEAT     repeats of each entry's tests within a round (1)
# CF_SEED       the first round's shuffle seed (random); round r uses CF_SEED + r - 1
# CF_ENTRIES    an extended regex narrowing the entries by name (all)
# CF_TIMEOUT    seconds an entry may run before it counts as failed (1500)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${CF_BUILD_DIR:-$root/build}
rounds=${1:-20}
jobs=${CF_JOBS:-$(nproc)}
busy=${CF_BUSY:-$(($(nproc) / 2))}
repeat=${CF_REPEAT:-1}
seed=${CF_SEED:-$((RANDOM % 50000 + 1))}
narrow=${CF_ENTRIES:-.}
timeout=${CF_TIMEOUT:-1500}

logs=$(mktemp -d "${TMPDIR:-/tmp}/repeat-tests.XXXXXX")
spinners=()
running=
stop() {
    [ ${#spinners[@]} -eq 0 ] || kill "${spinners[@]}" 2>/dev/null || true
    if [ -n "$running" ]; then # ctest, and the tests it runs, which outlive it otherwise
        pkill -TERM -P "$running" 2>/dev/null || true
        kill "$running" 2>/dev/null || true
    fi
}
trap stop EXIT
trap 'exit 130' INT TERM

cd "$build"
# The entries whose command runs a *_tests binary, directly or through a wrapper: ctest -N -V
# prints "<n>: Test command: ..." lines, then "Test #<n>: <name>".
mapfile -t entries < <(ctest -N -V | awk '
    match($0, /^[0-9]+: Test command: /) { n = $1 + 0; if ($0 ~ /\/[A-Za-z0-9_]+_tests("| |$)/) gtest[n] = 1; next }
    match($0, /^ *Test +#[0-9]+: /) { split($0, f, /#|: /); if (gtest[f[2] + 0]) print $3 }' | grep -E -- "$narrow" || true)
if [ ${#entries[@]} -eq 0 ]; then
    echo "no test entries in $build (built with CF_TESTS=ON?)" >&2
    exit 2
fi
pattern="^($(IFS='|'; echo "${entries[*]}"))\$"

for _ in $(seq "$busy"); do
    (while :; do :; done) &
    spinners+=($!)
done
echo "${#entries[@]} entries, $rounds rounds, $jobs at once beside $busy busy loops; logs in $logs"

# "entry<TAB>test" for each failure in a ctest log run with --output-on-failure: the gtest
# failures printed under the entry's line, or the entry's own status when none is (a crash,
# a timeout).
failures() {
    awk '
        match($0, /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: [^ ]+/) {
            split(substr($0, RSTART, RLENGTH), f, ": ")
            entry = f[2]
            if ($0 !~ / Passed +[0-9.]+ sec/) {
                status = $0
                sub(/^.*\*\*\*/, "", status)
                sub(/ +[0-9.]+ sec$/, "", status)
                pending[entry] = status
            }
            next
        }
        /^\[  FAILED  \] [^ ]+\.[^ ]+/ && entry != "" {
            print entry "\t" $4
            if ((entry in pending) && pending[entry] == "Failed")
                delete pending[entry] # its tests say what failed
        }
        END { for (e in pending) print e "\t(" pending[e] ")" }
    ' "$1" | sort -u
}

: >"$logs/failed"
started=$SECONDS
for round in $(seq "$rounds"); do
    s=$((seed + round - 1))
    log="$logs/round-$round.log"
    # In the background, so that an interrupt reaches the trap at once and ends ctest too.
    GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$s GTEST_REPEAT=$repeat QT_QPA_PLATFORM=offscreen \
        ctest -R "$pattern" -j "$jobs" --timeout "$timeout" --output-on-failure >"$log" 2>&1 &
    running=$!
    wait "$running" || true
    running=
    failures "$log" | sed "s/^/$round\t$s\t/" | tee -a "$logs/failed" | awk -F'\t' '{ print "  FAILED " $3 ": " $4 }'
    echo "round $round of $rounds (seed $s): $(failures "$log" | wc -l) failed, $((SECONDS - started)) s so far"
done

if [ ! -s "$logs/failed" ]; then
    echo "every entry passed $rounds rounds"
    exit 0
fi
echo "failed at least once (rounds failed, entry, test; reproduce with GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=<seed>):"
awk -F'\t' '{ key = $3 "\t" $4; n[key]++; seeds[key] = seeds[key] " " $2 }
    END { for (k in n) print n[k] "\t" k "\tseeds" seeds[k] }' "$logs/failed" | sort -rn
exit 1
