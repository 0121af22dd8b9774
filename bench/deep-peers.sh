#!/bin/bash
# Times the deep engine side by side with other deep-zoom renderers in one run (bench/RESULTS.md,
# "Deep views" and "Deep views on two cores and on all"):
#   bench/deep-peers.sh BUILD_DIR PEERS_DIR [ROUNDS]
# PEERS_DIR holds the peers' run scripts (run-view.sh, run-f3.sh, ...), their views.txt and their
# builds; a peer that is not built there is skipped with a note. Views (the letters of views.txt):
#   a the seahorse valley at width 0.05 (500 x 500, limit 1000: shallow, the deep engine on a view
#   double could draw), b the Flake (640 x 360, limit 10^6), B the Flake at 1920 x 1080,
#   c M(24,2) at width 1e-1000 (320 x 180, limit 10^5), d M(4,1) at width 1e-5000 (320 x 180, limit
#   10^5: its 16735-bit reference is most of the time), e the period-6402 minibrot at width 3e-29
#   (80 x 45, limit 10^6), f the spiral at width 1e-50 (1280 x 720, limit 20000); the naive per-pixel
#   MPFR renderer only renders the Flake at 64 x 36 (our engine too, for the ratio), and its time is
#   extrapolated to 640 x 360 by pixel count.
# Every view runs on two cores (taskset -c 0,1; Fraktaler 3, which counts the cores with get_nprocs()
# and ignores the mask, gets a preloaded get_nprocs() of 2) and on all cores. Each round runs every
# renderer once on each view in each setting, alternating; the first run of Fraktaler 3 on each view
# is made before the rounds and not counted (it is slower). DeepDrill renders on one thread, takes
# about 100 s on the Flake and renders no picture narrower than 256 pixels: it leaves out the Flake
# unless DD_FLAKE=1 and the minibrot unless DD_MINIBROT=1 (then at 256 x 144, which takes minutes).
# A peer's run that fails is noted in the raw log and left out of the table. The table gives the median
# over the rounds of CPU seconds (user + system) and wall seconds, and the largest peak RSS.
# Environment: OUT (folder for the pictures and the raw log, default /tmp/deep-peers), VIEWS (the
# letters to run, default "a b B c d e f"), CORES (the settings, default "2 all").
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
peers=$(cd "${2:?peers folder}" && pwd)
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
render="$build/tools/mandelbrot-render"
out=${OUT:-/tmp/deep-peers}
views=${VIEWS:-a b B c d e f}
settings=${CORES:-2 all}
mkdir -p "$out"
log="$out/runs.tsv"
: > "$log"
[ -x "$render" ] || { echo "no $render: build mandelbrot-render first" >&2; exit 2; }
[ -x "$peers/run-view.sh" ] || { echo "no $peers/run-view.sh" >&2; exit 2; }

have_f3=0 have_dd=0 have_fn=0
if [ -x "$peers/f3/fraktaler-3-2.1.gcc" ]; then have_f3=1; else echo "note: Fraktaler 3 not built in $peers/f3, skipped"; fi
if [ -x "$peers/dd/build/deepdrill" ]; then have_dd=1; else echo "note: DeepDrill not built in $peers/dd/build, skipped"; fi
if command -v fractalnow > /dev/null; then have_fn=1; else echo "note: fractalnow not installed, skipped"; fi

# Fraktaler 3 on two cores: a get_nprocs() that answers 2, preloaded.
nprocs2="$out/nprocs2.so"
if [ "$have_f3" = 1 ] && [[ " $settings " == *" 2 "* ]]; then
    printf 'int get_nprocs(void) { return 2; }\nint get_nprocs_conf(void) { return 2; }\n' > "$out/nprocs2.c"
    cc -O2 -shared -fPIC -o "$nprocs2" "$out/nprocs2.c"
fi

# The views: letter, centre file (ours), width, size, limit, and the peers' view letter with the size
# it is rendered at there. The centres of a, d, e and f come from the peers' views.txt, which our run
# reads as well; B is the Flake (b) at 1920 x 1080.
declare -A centre width size limit peerview
centre[b]="$here/flake.txt" width[b]=1.8e-157 size[b]="640 360" limit[b]=1000000
centre[B]="$here/flake.txt" width[B]=1.8e-157 size[B]="1920 1080" limit[B]=1000000
centre[c]="$here/m24-2.txt" width[c]=1e-1000 size[c]="320 180" limit[c]=100000
size[a]="500 500" size[d]="320 180" size[e]="80 45" size[f]="1280 720"
for v in a d e f; do
    IFS='|' read -r _ re im w n _ _ < <(grep "^$v|" "$peers/views.txt")
    printf '%s\n%s\n' "$re" "$im" > "$out/centre-$v.txt"
    centre[$v]="$out/centre-$v.txt" width[$v]=$w limit[$v]=$n
done
for v in a b B c d e f; do peerview[$v]=$v; done
peerview[B]=b

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), rounds: $rounds"

# record NAME VIEW SIZE CORES ROUND WALL USER SYS RSS_KB NOTE
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> "$log"; }
# pin CORES COMMAND...: the command on cores 0 and 1, or on all
pin() {
    local c=$1
    shift
    if [ "$c" = 2 ]; then taskset -c 0,1 "$@"; else "$@"; fi
}

# ours VIEW CORES ROUND [W H]
ours() {
    local v=$1 cores=$2 rnd=$3 w h view png timefile res
    if [ -n "${4:-}" ]; then w=$4 h=$5; else read -r w h <<< "${size[$v]}"; fi
    view=$(python3 "$here/deep-view.py" "${centre[$v]}" "${width[$v]}" "$w" "$h")
    png="$out/ours-$v-${w}x$h.png"
    timefile="$out/ours.time"
    # shellcheck disable=SC2086
    res=$(pin "$cores" /usr/bin/time -o "$timefile" -f "%e %U %S %M" "$render" --precision deep --view $view \
        --size "$w" "$h" --limit "${limit[$v]}" --scheme complex --out "$png")
    local steps undecided
    steps=$(sed -n 's/^steps //p' <<< "$res")
    undecided=$(sed -n 's/^undecided //p' <<< "$res")
    read -r wall user sys rss < "$timefile"
    record ours "$v" "${w}x$h" "$cores" "$rnd" "$wall" "$user" "$sys" "$rss" \
        "undecided $undecided, mean count $(python3 -c "print(f'{$steps / (($w + 1) * ($h + 1)):.1f}')")"
}

# peer PEER VIEW NAME CORES ROUND [W H]
peer() {
    local line note="" base cores=$4 w h
    if [ -n "${6:-}" ]; then w=$6 h=$7; else read -r w h <<< "${size[$2]}"; fi
    local pv=${peerview[$2]}
    local pre=()
    [ "$1" != f3 ] || [ "$cores" != 2 ] || pre=(env LD_PRELOAD="$nprocs2")
    # DeepDrill draws its picture after the timed part; once is enough
    if ! line=$(DD_PICTURE=$([ "$5" -le 1 ] && echo 1 || echo 0) pin "$cores" "${pre[@]}" "$peers/run-view.sh" "$1" \
        "$pv" "$w" "$h" | tail -n 1) || [ -z "$line" ]; then
        echo "$1 failed on view $2 at ${w}x$h (see $peers/out)" | tee -a "$out/failures.txt"
        return 0
    fi
    local wall user sys rss
    wall=$(sed -n 's/.*wall_s=\([^ ]*\).*/\1/p' <<< "$line")
    user=$(sed -n 's/.*user_s=\([^ ]*\).*/\1/p' <<< "$line")
    sys=$(sed -n 's/.*sys_s=\([^ ]*\).*/\1/p' <<< "$line")
    rss=$(sed -n 's/.*maxrss_kb=\([^ ]*\).*/\1/p' <<< "$line")
    base="$peers/out/$1-$pv-${w}x$h"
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
    [ -f "$base.png" ] && cp "$base.png" "$out/$3-$2-${w}x$h.png"
    record "$3" "$2" "${w}x$h" "$cores" "$5" "$wall" "$user" "$sys" "$rss" "$note"
}

if [ "$have_f3" = 1 ]; then
    echo "warm-up: Fraktaler 3 on each view (not counted)"
    for v in $views; do peer f3 "$v" f3 all 0 > /dev/null; done
fi

for r in $(seq 1 "$rounds"); do
    for cores in $settings; do
        echo "round $r of $rounds, cores: $cores (load $(cut -d' ' -f1 /proc/loadavg))"
        for v in $views; do
            ours "$v" "$cores" "$r"
            [ "$have_f3" = 0 ] || peer f3 "$v" f3 "$cores" "$r"
            if [ "$have_dd" = 1 ]; then
                if [ "$v" = e ]; then
                    [ "${DD_MINIBROT:-0}" != 1 ] || peer deepdrill e deepdrill "$cores" "$r" 256 144
                elif { [ "$v" != b ] && [ "$v" != B ]; } || [ "${DD_FLAKE:-0}" = 1 ]; then
                    peer deepdrill "$v" deepdrill "$cores" "$r"
                fi
            fi
        done
        if [ "$have_fn" = 1 ] && [[ " $views " == *" b "* ]]; then
            ours b "$cores" "$r" 64 36
            peer fractalnow b fractalnow "$cores" "$r" 64 36
        fi
    done
done

echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "raw runs: $log, pictures: $out"
echo
python3 - "$log" <<'PY2'
import statistics, sys
names = {"ours": "ours (deep engine)", "f3": "Fraktaler 3", "deepdrill": "DeepDrill", "fractalnow": "FractalNow -l mp"}
views = {"a": "seahorse 0.05", "b": "Flake", "B": "Flake", "c": "M(24,2) 1e-1000", "d": "M(4,1) 1e-5000",
         "e": "minibrot 3e-29", "f": "spiral 1e-50"}
runs = {}
for line in open(sys.argv[1]):
    name, view, size, cores, rnd, wall, user, sys_, rss, note = line.rstrip("\n").split("\t")
    if rnd == "0":
        continue
    r = runs.setdefault((view, size, cores, name), {"cpu": [], "wall": [], "rss": [], "note": note})
    r["cpu"].append(float(user) + float(sys_))
    r["wall"].append(float(wall))
    r["rss"].append(int(rss))
    if note != r["note"] and note not in r["note"].split(" / "):
        r["note"] += " / " + note
cpu, wall = {}, {}
print("| view | size | cores | renderer | CPU s (user + sys) | wall s | peak RSS | runs | notes |")
print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
order = lambda kv: (kv[0][0].lower(), -len(kv[0][1]), kv[0][1], kv[0][2] != "2", list(names).index(kv[0][3]))
for (view, size, cores, name), r in sorted(runs.items(), key=order):
    c, w = statistics.median(r["cpu"]), statistics.median(r["wall"])
    cpu[(view, size, cores, name)], wall[(view, size, cores, name)] = c, w
    print(f"| {views[view]} | {size.replace('x', ' x ')} | {cores} | {names[name]} | {c:.2f} | {w:.2f} "
          f"| {max(r['rss']) / 1024:.0f} MB | {len(r['cpu'])} | {r['note']} |")
print()
for (view, size, cores, name) in sorted(cpu):
    if name != "ours" or size == "64x36":
        continue
    mine = cpu[(view, size, cores, name)]
    others = {n: c for (v, s, k, n), c in cpu.items() if (v, s, k) == (view, size, cores) and n != "ours"}
    if not others:
        continue
    best = min(others, key=others.get)
    line = (f"{views[view]} {size}, cores {cores}: ours {mine:.2f} CPU s, fastest peer {names[best]} {others[best]:.2f} "
            f"(ours / fastest = {mine / others[best]:.2f})")
    f3 = wall.get((view, size, cores, "f3"))
    if f3:
        line += f"; wall ours {wall[(view, size, cores, 'ours')]:.2f} s / Fraktaler 3 {f3:.2f} s = {wall[(view, size, cores, 'ours')] / f3:.2f}"
    print(line)
for cores in ("2", "all"):
    small, big = cpu.get(("b", "64x36", cores, "fractalnow")), cpu.get(("b", "640x360", cores, "ours"))
    if small and big:
        print(f"FractalNow Flake 64 x 36, cores {cores}: {small:.1f} CPU s -> 640 x 360 by pixel count: {small * 100:.0f} CPU s; "
              f"ours at 640 x 360 {big:.2f} CPU s: {small * 100 / big:.0f} x faster")
PY2

# The pictures side by side (ours first), for a look at the structures; colours and escape radii differ.
if [ -x /usr/bin/convert ]; then
    for v in $views; do
        read -r w h <<< "${size[$v]}"
        pics=()
        for who in ours f3 deepdrill fractalnow; do
            [ -f "$out/$who-$v-${w}x$h.png" ] && pics+=("$out/$who-$v-${w}x$h.png")
        done
        [ "${#pics[@]}" -lt 2 ] || /usr/bin/convert "${pics[@]}" +append "$out/side-$v.png"
    done
    echo "side by side: $out/side-*.png (left to right: ours, Fraktaler 3, DeepDrill, FractalNow as present)"
fi
