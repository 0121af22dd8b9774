#!/usr/bin/env bash
# Installs what is missing, builds the window and the command-line renderer (build/tools/
# mandelbrot-render) and starts the window.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target mandelbrot mandelbrot-render
exec "$here/build/mandelbrot" "$@"
