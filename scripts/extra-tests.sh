#!/usr/bin/env bash
# The long checks after the normal build and tests: the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (the deep oracle, plain arithmetic on big balls, on its small views
# only there), bounded libFuzzer runs of the conversions and the view readers, and the headless soak of
# the window with the largest export. Runs unattended; any failure ends it with a non-zero status.
#
#   MB_FUZZ_SECONDS   seconds per fuzz target (default 40)
#   MB_SOAK_ACTIONS   actions of the random soak (default 3000)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${MB_FUZZ_SECONDS:-40}
export QT_QPA_PLATFORM=offscreen

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

echo "== sanitizer build (ASan + UBSan) and tests"
# Waits for the same build started by scripts/test.sh, if it still runs.
"$here/scripts/extra-builds.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" -LE "e2e|oracle" --output-on-failure -j"$(nproc)"
# The deep oracle under the sanitizers too, on its small views: every arithmetic of the chain and a
# borrowed reference, each a few seconds there.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$here/build-asan" -L oracle --output-on-failure -j"$(nproc)" \
    -R 'EnginesCount/(i_1em20|seahorse_1em20|i_1em300|tip_1em300|double_1em20|wide_1em20|extended_1em300|quad_1em300|mpfr_1em300|reused_i_1em20|reused_i_1em300) '

echo "== fuzz build (clang, libFuzzer) and bounded runs of ${fuzz_seconds} s each"
"$here/scripts/extra-builds.sh" fuzz
fuzz_one() { # TARGET: one bounded run; its summary line on success, the failing input's place otherwise
  local target=$1
  # New inputs go into a working corpus in the build tree; the committed seeds stay as they are.
  local work="$here/build-fuzz/corpus/$target"
  local artifacts="$here/build-fuzz/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  local log="$here/build-fuzz/$target.log"
  if ! "$here/build-fuzz/fuzz/$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
       -artifact_prefix="$artifacts" "$work" "$here/fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target: FAILED; the input that failed is in $artifacts" >&2
    return 1
  fi
  local runs corpus
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  corpus=$(find "$work" -type f | wc -l)
  echo "$target: $runs executions in ${fuzz_seconds} s, no failure; working corpus $corpus inputs"
}
export -f fuzz_one
export here fuzz_seconds
# Each run takes one processor: as many at once as this process may use.
printf '%s\n' fuzz_strtofloat fuzz_strtoint fuzz_floattostr_roundtrip fuzz_png_view fuzz_png_strip fuzz_view_text \
  fuzz_view_bounds \
  fuzz_gradient | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one "$1"' _ {}

echo "== soak: random window actions, then the 20000 x 20000 export"
# The optimised build of scripts/test.sh; brought up to date here when run on its own.
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMANDELBROT_WERROR=$werror >/dev/null
cmake --build "$here/build" --target tst_soak
"$here/build/tests/soak/tst_soak"
