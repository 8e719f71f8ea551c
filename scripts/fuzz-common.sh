# Shared steps of the fuzz scripts (sourced by scripts/fuzz.sh and scripts/fuzz-fonts.sh).
# The caller sets `root` (the checkout) before sourcing.
#   fuzz_build TARGET          configures build-fuzz/ with clang, ASan, UBSan and libFuzzer
#                              instrumentation, then builds TARGET
#   fuzz_run TARGET REGRESSIONS SECONDS CORPUS [LIBFUZZER ARGS...]
#                              fuzzes on CORPUS (which the caller filled) for SECONDS; on a
#                              finding saves the minimised input to REGRESSIONS and exits with
#                              the fuzzer's status
build="$root/build-fuzz"

fuzz_build() {
  "$root/scripts/install-deps.sh" "$root/scripts/packages-fuzz.txt"
  export CCACHE_BASEDIR="$(dirname "$root")" CCACHE_NOHASHDIR=1
  # Configured every time, so that sources added since are globbed in.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCF_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  ninja -C "$build" -j"${CF_JOBS:-3}" "$1"
}

# Copies the regressions (not dot files) into a corpus folder.
fuzz_add_regressions() {
  for regression in "$1"/*; do
    [ -f "$regression" ] && cp "$regression" "$2/"
  done
  return 0
}

fuzz_run() {
  target=$1 regressions=$2 seconds=$3 corpus=$4
  shift 4
  findings=$(mktemp -d)
  status=0
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$target" "$corpus" "$@" -timeout=10 -rss_limit_mb=2048 -max_total_time="$seconds" \
    -artifact_prefix="$findings/" -print_final_stats=1 || status=$?
  if [ "$status" -ne 0 ]; then
    mkdir -p "$regressions"
    for finding in "$findings"/*; do
      [ -f "$finding" ] || continue
      name=$(basename "$finding")
      saved="$regressions/$name"
      case "$name" in
        timeout-*|oom-*|slow-*) ;;  # minimising these reruns the slow input for long
        *) timeout 300 "$build/$target" -minimize_crash=1 -runs=2000 -max_total_time=120 \
             -exact_artifact_path="$saved" "$finding" >/dev/null 2>&1 || true ;;
      esac
      [ -f "$saved" ] || cp "$finding" "$saved"
      echo "finding saved: ${saved#"$root"/}" >&2
    done
    rm -rf "$findings"
    exit "$status"
  fi
  rm -rf "$findings"
}
