#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and window tests, the
# end-to-end test in a real X server, the sanitizer build and short fuzz runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

echo "== format"
"$here/scripts/format-check.sh"

echo "== build and test"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMANDELBROT_WERROR=$werror >/dev/null
cmake --build "$here/build"
# As many tests at once as the processors this process may use; every test holds on a busy machine.
jobs=$(nproc)
ctest --test-dir "$here/build" --output-on-failure -j"$jobs"

echo "== Debian package"
"$here/scripts/package-tests.sh" "$here/build"

if [ -x "$here/scripts/extra-tests.sh" ]; then
  "$here/scripts/extra-tests.sh"
fi
