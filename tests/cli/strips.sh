#!/bin/bash
# Four strips rendered by GNU parallel and joined equal one run of the whole picture (the file byte
# for byte: pixels, view and total); a gap, an overlap and a foreign strip are refused, naming the
# strip; pngcheck finds nothing wrong in what the program writes.
set -euo pipefail
render=$1
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is missing"; exit 77; }
command -v pngcheck >/dev/null || { echo "SKIP: pngcheck is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

view=(--view -0.8 -0.4 0.3 -0.1 --limit 400 --scheme complex --size 640 480)
"$render" "${view[@]}" --out whole.png >whole.steps

# Bands of 480 rows on four jobs: rows 0-119, 120-239, 240-359, 360-479.
parallel --halt now,fail=1 -j 4 "$render" "${view[@]}" --rows {1} {2} --out strip-{1}.png '>' strip-{1}.steps \
    ::: 0 120 240 360 :::+ 119 239 359 479
"$render" --join strip-360.png strip-0.png strip-240.png strip-120.png --out joined.png >joined.steps
cmp whole.png joined.png || fail "the joined picture differs from one run"
cmp whole.steps joined.steps || fail "the joined total differs from one run: $(cat joined.steps) vs $(cat whole.steps)"
sum=$(cat strip-*.steps | awk '{ s += $2 } END { print s }')
[ "steps $sum" = "$(cat whole.steps)" ] || fail "the strips' totals add up to $sum, not $(cat whole.steps)"
pngcheck -q whole.png joined.png strip-*.png >/dev/null || fail "pngcheck: $(pngcheck whole.png joined.png strip-*.png)"

# Refusals: exit 1, the message names the strip, no total is printed and no output file appears.
refused() { # expected-message strips...
    local expected=$1
    shift
    if "$render" --join "$@" --out bad.png 2>err.txt >out.txt; then fail "joined: $*"; fi
    grep -qF -- "$expected" err.txt || fail "for $*: expected '$expected', got '$(cat err.txt)'"
    [ ! -s out.txt ] || fail "a refused join printed '$(cat out.txt)'"
    [ ! -e bad.png ] || fail "a refused join left bad.png"
}
refused "Es fehlt ein Streifen: Zeilen 120 bis 239 zwischen 'strip-0.png' und 'strip-240.png'" \
    strip-0.png strip-240.png strip-360.png
refused "Es fehlt ein Streifen: Zeilen 360 bis 479 nach 'strip-240.png'" strip-0.png strip-120.png strip-240.png
"$render" "${view[@]}" --rows 100 239 --out over.png >/dev/null
refused "Die Streifen 'strip-0.png' und 'over.png' überlappen sich in den Zeilen 100 bis 119" \
    strip-0.png over.png strip-120.png strip-240.png strip-360.png
"$render" --view -0.8 -0.4 0.3 -0.1 --limit 401 --scheme complex --size 640 480 --rows 120 239 --out foreign.png >/dev/null
refused "Der Streifen 'foreign.png' gehört nicht zum Bild von 'strip-0.png'" \
    strip-0.png foreign.png strip-240.png strip-360.png
refused "Der Streifen 'foreign.png' gehört nicht zum Bild von 'strip-0.png'" \
    foreign.png strip-0.png strip-120.png strip-240.png strip-360.png
# One row too few or too many at a strip's edge is the join's own finding, not the writer's.
"$render" "${view[@]}" --rows 121 239 --out short.png >/dev/null
refused "Es fehlt ein Streifen: Zeile 120 zwischen 'strip-0.png' und 'short.png'" \
    strip-0.png short.png strip-240.png strip-360.png
"$render" "${view[@]}" --rows 119 239 --out long.png >/dev/null
refused "Die Streifen 'strip-0.png' und 'long.png' überlappen sich in Zeile 119" \
    strip-0.png long.png strip-240.png strip-360.png
refused "Die Datei 'whole.png' ist kein Streifen" strip-0.png whole.png
echo "strips: joined equals one run ($(cat whole.steps)); gap, overlap and foreign strip refused"
