#!/bin/bash
# Times the deep engine side by side with other deep-zoom renderers in one run (bench/RESULTS.md,
# "Deep views"):
#   bench/deep-peers.sh BUILD_DIR PEERS_DIR [ROUNDS]
# PEERS_DIR holds the peers' run scripts (run-view.sh, run-f3.sh, ...) and their builds; a peer that is
# not built there is skipped with a note. Views: the Flake (640 x 360, limit 10^6) and M(24,2) at width
# 1e-1000 (320 x 180, limit 10^5); the naive per-pixel MPFR renderer only renders the Flake at 64 x 36
# (our engine too, for the ratio), and its time is extrapolated to 640 x 360 by pixel count.
# Each round runs every renderer once on each view, alternating; the first run of Fraktaler 3 on each
# view is made before the rounds and not counted (it is slower). The table gives the median over the
# rounds of CPU seconds (user + system) and wall seconds, and the largest peak RSS.
# Environment: OUT (folder for the pictures and the raw log, default /tmp/deep-peers).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
peers=$(cd "${2:?peers folder}" && pwd)
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
render="$build/tools/mandelbrot-render"
out=${OUT:-/tmp/deep-peers}
mkdir -p "$out"
log="$out/runs.tsv"
: > "$log"
[ -x "$render" ] || { echo "no $render: build mandelbrot-render first" >&2; exit 2; }
[ -x "$peers/run-view.sh" ] || { echo "no $peers/run-view.sh" >&2; exit 2; }

have_f3=0 have_dd=0 have_fn=0
if [ -x "$peers/f3/fraktaler-3-2.1.gcc" ]; then have_f3=1; else echo "note: Fraktaler 3 not built in $peers/f3, skipped"; fi
if [ -x "$peers/dd/build/deepdrill" ]; then have_dd=1; else echo "note: DeepDrill not built in $peers/dd/build, skipped"; fi
if command -v fractalnow > /dev/null; then have_fn=1; else echo "note: fractalnow not installed, skipped"; fi

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), rounds: $rounds"

# record NAME VIEW SIZE ROUND WALL USER SYS RSS_KB NOTE
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$log"; }

# ours VIEW CENTRE-FILE WIDTH W H LIMIT ROUND
ours() {
    local view png timefile res
    view=$(python3 "$here/deep-view.py" "$here/$2" "$3" "$4" "$5")
    png="$out/ours-$1-$4x$5.png"
    timefile="$out/ours.time"
    # shellcheck disable=SC2086
    res=$(/usr/bin/time -o "$timefile" -f "%e %U %S %M" "$render" --precision deep --view $view \
        --size "$4" "$5" --limit "$6" --scheme complex --out "$png")
    local steps undecided
    steps=$(sed -n 's/^steps //p' <<< "$res")
    undecided=$(sed -n 's/^undecided //p' <<< "$res")
    read -r wall user sys rss < "$timefile"
    record ours "$1" "$4x$5" "$7" "$wall" "$user" "$sys" "$rss" \
        "undecided $undecided, mean count $(python3 -c "print(f'{$steps / (($4 + 1) * ($5 + 1)):.1f}')")"
}

# peer PEER VIEW(a|b|c) NAME ROUND [W H]
peer() {
    local line note="" base
    # DeepDrill draws its picture after the timed part; once is enough
    line=$(DD_PICTURE=$([ "$4" -le 1 ] && echo 1 || echo 0) "$peers/run-view.sh" "$1" "$2" "${@:5}" | tail -n 1)
    local wall user sys rss
    wall=$(sed -n 's/.*wall_s=\([^ ]*\).*/\1/p' <<< "$line")
    user=$(sed -n 's/.*user_s=\([^ ]*\).*/\1/p' <<< "$line")
    sys=$(sed -n 's/.*sys_s=\([^ ]*\).*/\1/p' <<< "$line")
    rss=$(sed -n 's/.*maxrss_kb=\([^ ]*\).*/\1/p' <<< "$line")
    base="$peers/out/$1-$2${5:+-$5x$6}"
    case "$1" in
    f3)
        # counts from the raw EXR: pixels that did not escape and the mean count
        if [ -x "$peers/tools/f3stat" ]; then
            note=$("$peers/tools/f3stat" "$base.exr" | sed 's/.*unescaped=\([0-9]*\).*mean=\(.*\)/unescaped \1, mean count \2/')
        fi ;;
    deepdrill)
        note=$(sed -n 's/.*All rounds completed: \([0-9]*\) unresolved.*/unresolved \1 after the glitch rounds/p' "$base.dd.log" | tail -n 1) ;;
    fractalnow) note="MPFR per pixel, no perturbation" ;;
    esac
    local size
    size=${5:+$5x$6}
    [ -n "$size" ] || size=$(awk -F'|' -v v="$2" '$1 == v { print $6 "x" $7 }' "$peers/views.txt")
    [ -f "$base.png" ] && cp "$base.png" "$out/$3-$2-$size.png"
    record "$3" "$2" "$size" "$4" "$wall" "$user" "$sys" "$rss" "$note"
}

if [ "$have_f3" = 1 ]; then
    echo "warm-up: Fraktaler 3 on each view (not counted)"
    peer f3 b f3 0 > /dev/null
    peer f3 c f3 0 > /dev/null
fi

for r in $(seq 1 "$rounds"); do
    echo "round $r of $rounds (load $(cut -d' ' -f1 /proc/loadavg))"
    ours b flake.txt 1.8e-157 640 360 1000000 "$r"
    [ "$have_f3" = 0 ] || peer f3 b f3 "$r"
    [ "$have_dd" = 0 ] || peer deepdrill b deepdrill "$r"
    ours c m24-2.txt 1e-1000 320 180 100000 "$r"
    [ "$have_f3" = 0 ] || peer f3 c f3 "$r"
    [ "$have_dd" = 0 ] || peer deepdrill c deepdrill "$r"
    ours b flake.txt 1.8e-157 64 36 1000000 "$r"
    [ "$have_fn" = 0 ] || peer fractalnow b fractalnow "$r" 64 36
done

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "raw runs: $log, pictures: $out"
echo
python3 - "$log" <<'PY'
import statistics, sys
names = {"ours": "ours (deep engine)", "f3": "Fraktaler 3", "deepdrill": "DeepDrill", "fractalnow": "FractalNow -l mp"}
views = {"b": "Flake", "c": "M(24,2) 1e-1000"}
runs = {}
for line in open(sys.argv[1]):
    name, view, size, rnd, wall, user, sys_, rss, note = line.rstrip("\n").split("\t")
    if rnd == "0":
        continue
    r = runs.setdefault((view, size, name), {"cpu": [], "wall": [], "rss": [], "note": note})
    r["cpu"].append(float(user) + float(sys_))
    r["wall"].append(float(wall))
    r["rss"].append(int(rss))
    if note != r["note"]:
        r["note"] += " / " + note
cpu = {}
print("| view | size | renderer | CPU s (user + sys) | wall s | peak RSS | runs | notes |")
print("| --- | --- | --- | --- | --- | --- | --- | --- |")
for (view, size, name), r in sorted(runs.items(), key=lambda kv: (kv[0][0], -len(kv[0][1]), kv[0][1], list(names).index(kv[0][2]))):
    c = statistics.median(r["cpu"])
    cpu[(view, size, name)] = c
    print(f"| {views[view]} | {size.replace('x', ' x ')} | {names[name]} | {c:.2f} | {statistics.median(r['wall']):.2f} "
          f"| {max(r['rss']) / 1024:.0f} MB | {len(r['cpu'])} | {r['note']} |")
print()
for view, size in (("b", "640x360"), ("c", "320x180")):
    mine = cpu.get((view, size, "ours"))
    others = {n: c for (v, s, n), c in cpu.items() if v == view and s == size and n != "ours"}
    if mine and others:
        best = min(others, key=others.get)
        print(f"{views[view]} {size}: ours {mine:.2f} CPU s, fastest peer {names[best]} {others[best]:.2f} CPU s "
              f"(ours / fastest = {mine / others[best]:.2f}; target <= 1: {'met' if mine <= others[best] else 'not met'})")
small, big = cpu.get(("b", "64x36", "fractalnow")), cpu.get(("b", "640x360", "ours"))
if small and big:
    extrap = small * 100
    print(f"FractalNow Flake 64 x 36: {small:.1f} CPU s -> 640 x 360 by pixel count: {extrap:.0f} CPU s; "
          f"ours at 640 x 360 {big:.2f} CPU s: {extrap / big:.0f} x faster (target 2000 x: "
          f"{'met' if extrap / big >= 2000 else 'not met'})")
    mine_small = cpu.get(("b", "64x36", "ours"))
    if mine_small:
        print(f"At 64 x 36 directly: FractalNow {small:.1f} / ours {mine_small:.2f} CPU s = {small / mine_small:.0f} x")
PY

# The pictures side by side (ours first), for a look at the structures; colours and escape radii differ.
if [ -x /usr/bin/convert ]; then
    for set in "flake b-640x360" "m24-2 c-320x180" "flake-small b-64x36"; do
        read -r name tag <<< "$set"
        pics=()
        for who in ours f3 deepdrill fractalnow; do
            [ -f "$out/$who-$tag.png" ] && pics+=("$out/$who-$tag.png")
        done
        [ "${#pics[@]}" -lt 2 ] || /usr/bin/convert "${pics[@]}" +append "$out/side-$name.png"
    done
    echo "side by side: $out/side-*.png (left to right: ours, Fraktaler 3, DeepDrill, FractalNow as present)"
fi
