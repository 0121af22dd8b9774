#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and window tests, the
# end-to-end test in a real X server, the sanitizer build and short fuzz runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

# The sanitizer and fuzz trees of scripts/extra-tests.sh build meanwhile at the lowest priority: they take
# only the processors the normal build and its tests leave idle, and extra-tests.sh waits for them.
extra_builds=''
if [ -x "$here/scripts/extra-tests.sh" ]; then
  mkdir -p "$here/build-asan"
  # A session of its own, to be stopped as a whole; where the kernel shares the processors out by
  # session (autogroup), that session's share is the lowest too, or nice alone would not hold.
  setsid bash -c 'echo 19 2>/dev/null >/proc/self/autogroup; exec nice -n 19 "$@"' extra-builds \
    "$here/scripts/extra-builds.sh" asan fuzz >"$here/build-asan/extra-builds.log" 2>&1 &
  extra_builds=$!
fi
stop_extra_builds() { [ -z "$extra_builds" ] || kill -- -"$extra_builds" 2>/dev/null || true; }
trap stop_extra_builds EXIT

echo "== format"
"$here/scripts/format-check.sh"

echo "== build and test"
# In CI no one reads the build's debugging information: line tables only (the same code, a quarter
# less compile time); a developer's build keeps all of it.
debug=()
[ "${CI:-}" = "true" ] && debug=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMANDELBROT_WERROR=$werror "${debug[@]}" >/dev/null
cmake --build "$here/build"
# As many tests at once as the processors this process may use; every test holds on a busy machine.
jobs=$(nproc)
ctest --test-dir "$here/build" --output-on-failure -j"$jobs"

echo "== Debian package"
"$here/scripts/package-tests.sh" "$here/build"

if [ -x "$here/scripts/extra-tests.sh" ]; then
  "$here/scripts/extra-tests.sh"
fi
