#!/bin/bash
# Times the deep engine on the two benchmark views (bench/RESULTS.md, "Deep views"):
#   bench/deep-bench.sh BUILD_DIR [SCALE]
# SCALE 1 renders the full sizes (640 x 360 and 320 x 180), SCALE 10 a tenth of each side.
set -euo pipefail
build=${1:?build folder}
scale=${2:-1}
here=$(cd "$(dirname "$0")" && pwd)
render="$build/tools/mandelbrot-render"
run() { # name centre-file width W H limit
    local view
    view=$(python3 "$here/deep-view.py" "$here/$2" "$3" "$4" "$5")
    echo "== $1: $4 x $5, width $3, limit $6"
    # shellcheck disable=SC2086
    /usr/bin/time -f "%e s wall, %U s user, %S s system, %M KB peak" \
        "$render" --precision deep --view $view --size "$4" "$5" --limit "$6" --scheme complex --out "/tmp/deep-bench-$1.png"
}
run flake flake.txt 1.8e-157 $((640 / scale)) $((360 / scale)) 1000000
run m24-2 m24-2.txt 1e-1000 $((320 / scale)) $((180 / scale)) 100000
