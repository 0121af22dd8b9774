#!/bin/bash
# The deep engine's memory per reference step (bench/RESULTS.md, "Memory per reference step"):
#   bench/deep-memory.sh BUILD_DIR [LIMITS...]
# A 4 x 4 view of width 1e-32 about c = -0.1 + 0.1i, inside the main cardioid and far from any
# nucleus: its reference never escapes and is not cut at a period, so it is computed to the limit,
# and every point reaches the limit in double. Renders it at limit 1000 (the program without a
# reference to speak of) and at each limit (default 10^6 and 10^7; 10^8 takes a few minutes and
# about 4 GB), and prints the peak resident size, it divided by the limit, and the growth over
# limit 1000 divided by the limit's steps (the reference's own share).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shift
limits=("$@")
[ ${#limits[@]} -gt 0 ] || limits=(1000000 10000000)
render="$build/tools/mandelbrot-render"
[ -x "$render" ] || { echo "no $render: build mandelbrot-render first" >&2; exit 2; }
view="-0.100000000000000000000000000000005 -0.099999999999999999999999999999995 0.100000000000000000000000000000005 0.099999999999999999999999999999995"
out=${OUT:-/tmp/deep-memory}
mkdir -p "$out"
peak() { # limit -> "KB wall"
    # shellcheck disable=SC2086
    /usr/bin/time -o "$out/time" -f "%M %e" "$render" --precision deep --view $view --size 4 4 --limit "$1" \
        --scheme complex --out "$out/view.png" > "$out/steps"
    cat "$out/time"
}
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
read -r base _ <<< "$(peak 1000)"
printf '%-10s %12s %10s %14s %16s\n' limit "peak KB" "wall s" "peak B/step" "growth B/step"
printf '%-10s %12s\n' 1000 "$base"
for limit in "${limits[@]}"; do
    read -r kb wall <<< "$(peak "$limit")"
    printf '%-10s %12s %10s %14.1f %16.1f\n' "$limit" "$kb" "$wall" \
        "$(bc -l <<< "$kb * 1024 / $limit")" "$(bc -l <<< "($kb - $base) * 1024 / $limit")"
done
