#!/bin/bash
# The deep engine's memory per reference step (bench/RESULTS.md, "Memory per reference step"):
#   [WIDTHS="32 300 5000"] bench/deep-memory.sh BUILD_DIR [LIMITS...]
# A 4 x 4 view of width 1e-32 about c = -0.1 + 0.1i, inside the main cardioid and far from any
# nucleus: its reference never escapes and is not cut at a period, so it is computed to the limit,
# and every point reaches the limit in double. The same view of width 1e-300 has its offsets start
# in x87, of width 1e-5000 in the wide type (WIDTHS: the exponents k of the widths 1e-k). Renders
# each at limit 1000 (the program without a reference to speak of) and at each limit (default 10^6
# and 10^7; 10^8 takes a few minutes and about 4 GB, at 1e-5000 far longer for the reference's
# precision), and prints the peak resident size, it divided by the limit, the growth over limit
# 1000 divided by the limit's steps (the reference's own share).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
shift
limits=("$@")
[ ${#limits[@]} -gt 0 ] || limits=(1000000 10000000)
render="$build/tools/mandelbrot-render"
[ -x "$render" ] || { echo "no $render: build mandelbrot-render first" >&2; exit 2; }
widths=(${WIDTHS:-32 300 5000})
out=${OUT:-/tmp/deep-memory}
mkdir -p "$out"
view() { # k -> the view's bounds at width 1e-k about -0.1 + 0.1i
    local k=$1 zeros nines
    zeros=$(printf '0%.0s' $(seq 2 "$k"))
    nines=$(printf '9%.0s' $(seq 2 "$k"))
    echo "-0.1${zeros}5 -0.0${nines}5 0.1${zeros}5 0.0${nines}5"
}
peak() { # k limit -> "KB wall"
    # shellcheck disable=SC2046
    /usr/bin/time -o "$out/time" -f "%M %e" "$render" --precision deep --view $(view "$1") --size 4 4 \
        --limit "$2" --scheme complex --out "$out/view-$1-$2.png" > "$out/steps"
    cat "$out/time"
}
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
printf '%-8s %-10s %12s %10s %14s %16s %s\n' width limit "peak KB" "wall s" "peak B/step" "growth B/step" steps
for k in "${widths[@]}"; do
    read -r base _ <<< "$(peak "$k" 1000)"
    printf '%-8s %-10s %12s %10s %14s %16s %s\n' "1e-$k" 1000 "$base" "" "" "" "$(head -1 "$out/steps")"
    for limit in "${limits[@]}"; do
        read -r kb wall <<< "$(peak "$k" "$limit")"
        printf '%-8s %-10s %12s %10s %14.1f %16.1f %s\n' "1e-$k" "$limit" "$kb" "$wall" \
            "$(bc -l <<< "$kb * 1024 / $limit")" "$(bc -l <<< "($kb - $base) * 1024 / $limit")" "$(head -1 "$out/steps")"
    done
done
