#!/usr/bin/env bash
# Configures and builds the trees of scripts/extra-tests.sh: build-asan (AddressSanitizer and
# UndefinedBehaviorSanitizer) and build-fuzz (clang, libFuzzer). Each tree is built under a lock of
# its own, so a second run started while the first still builds waits for it and then finds the
# tree up to date: scripts/test.sh starts this at the lowest priority beside the normal build and
# its tests, to use the processors they leave idle, and scripts/extra-tests.sh runs it again.
#
#   scripts/extra-builds.sh [asan] [fuzz]      (default: both, in that order)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

locked() { # DIR COMMAND...: runs COMMAND while holding DIR's build lock
  local dir=$1
  shift
  mkdir -p "$dir"
  (
    flock 9
    "$@"
  ) 9>"$dir/.build-lock"
}

asan() {
  # Only what the sanitizer tests run: no benchmarks. Optimised a little and with line tables only:
  # the reports still name file and line, and the build takes half the time of -O2 -g.
  locked "$here/build-asan" cmake -S "$here" -B "$here/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DMANDELBROT_BENCH=OFF \
    -DMANDELBROT_SANITIZE=ON -DMANDELBROT_WERROR=$werror >/dev/null
  locked "$here/build-asan" cmake --build "$here/build-asan"
}

fuzz() {
  CC=clang CXX=clang++ locked "$here/build-fuzz" cmake -S "$here" -B "$here/build-fuzz" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DMANDELBROT_FUZZ=ON -DMANDELBROT_APP=OFF -DMANDELBROT_BENCH=OFF >/dev/null
  locked "$here/build-fuzz" cmake --build "$here/build-fuzz" --target fuzzers
}

[ "$#" -gt 0 ] || set -- asan fuzz
for tree in "$@"; do
  case $tree in
    asan | fuzz) "$tree" ;;
    *) echo "unknown tree: $tree (asan or fuzz)" >&2; exit 2 ;;
  esac
done
