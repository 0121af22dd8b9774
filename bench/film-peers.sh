#!/bin/bash
# Times a zoom film side by side with DeepDrill's keyframe chain on the same zoom (bench/RESULTS.md,
# "Zoom films"):
#   bench/film-peers.sh BUILD_DIR [PEERS_DIR] [FRAMES]
# The zoom: from the start view to a view 1e-30 wide about i (the Misiurewicz point), 640 x 360,
# limit 10000, FRAMES frames (300). Ours: the film of exact frames into PNGs, and with --keyframes
# (103 keyframes at 1280 x 720, the frames scaled from them). DeepDrill (PEERS_DIR holds its build,
# dd/build/deepdrill, as /work/shared/peers-deep/build-deepdrill.sh makes it; skipped with a note
# when it is not there): deepmake writes the keyframes 2^0 .. 2^103 of the zoom about i (its zoom
# is 4 / the view's height), each drilled into a map of 1280 x 720 at depth 10000, JOBS at a time
# (its drill is single-threaded, so the chain runs keyframes side by side as its Makefile does), with
# its period and attractor checks off (run-deepdrill.sh says why); then, when deepzoom is built,
# deepzoom assembles the video (timed apart: it scales on the GPU, here Mesa's software one), at 30
# frames per second and 10.3 keyframes a second, so the 103 keyframes make the same 300 frames.
# Each line gives CPU seconds (user + system, children included), wall seconds and peak RSS.
# Environment: OUT (work folder, default /tmp/film-peers-bench), JOBS (DeepDrill's keyframes at a
# time, default the number of processors).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
peers=${2:-}
frames=${3:-300}
render="$build/tools/mandelbrot-render"
out=${OUT:-/tmp/film-peers-bench}
jobs=${JOBS:-$(nproc)}
[ -x "$render" ] || { echo "no $render: build mandelbrot-render first" >&2; exit 2; }
rm -rf "$out"
mkdir -p "$out/exact" "$out/keyframes"

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores), $frames frames"

view=(--view -0.0000000000000000000000000000005 0.0000000000000000000000000000005
      1.00000000000000000000000000000028125 0.99999999999999999999999999999971875
      --size 640 360 --limit 10000 --scheme complex --film "$frames")

# timed NAME COMMAND...: one line "NAME cpu_s=… wall_s=… maxrss_kb=…" on the script's standard
# output (descriptor 3), whatever the command's output is redirected to.
exec 3>&1
timed() {
    local name=$1
    shift
    local status=0
    /usr/bin/time -q -o "$out/$name.time" -f "%e %U %S %M" "$@" || status=$?
    local wall user sys rss
    read -r wall user sys rss < "$out/$name.time"
    printf '%-22s cpu_s=%-8s wall_s=%-8s maxrss_kb=%s\n' "$name" "$(echo "$user + $sys" | bc)" "$wall" "$rss" >&3
    return "$status"
}

timed ours-exact "$render" "${view[@]}" --out "$out/exact/f-%05d.png" > "$out/exact.lines"
timed ours-keyframes "$render" "${view[@]}" --keyframes --out "$out/keyframes/f-%05d.png" > "$out/keyframes.lines"
echo "  ours: $(grep -c ' undecided ' "$out/exact.lines" || true) deep frames of $frames;" \
    "$(grep -c '^keyframe ' "$out/keyframes.lines") keyframes"

if [ -z "$peers" ] || [ ! -x "$peers/dd/build/deepdrill" ]; then
    echo "note: DeepDrill not built in ${peers:-(no PEERS_DIR)}/dd/build, skipped"
    exit 0
fi
dd=$peers/dd/build
mkdir -p "$out/dd/project"
cat > "$out/dd/zoom.ini" <<EOF
[location]
real = 0.0
imag = 1.0
zoom = 7.1111111111111111111111111111111e30
depth = 10000

[image]
width = 640
height = 360

[map]
width = 1280
height = 720

[video]
framerate = 30
velocity = 10.3

[periodcheck]
enable = no

[attractorcheck]
enable = no
EOF
echo y | "$dd/deepmake" "$out/dd/zoom.ini" -o "$out/dd/project" > "$out/dd/deepmake.log"
# DeepDrill opens an X display even for maps: one Xvfb on a free display for the whole chain.
xvfb_pid=''
if [ -z "${DISPLAY:-}" ]; then
    n=$((300 + $$ % 300))
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset > "$out/dd/xvfb.log" 2>&1 &
    xvfb_pid=$!
    trap '[ -z "$xvfb_pid" ] || kill "$xvfb_pid"' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.2; done
fi
cd "$out/dd/project"
keyframes=$(ls keyframe_*.ini | wc -l)
# shellcheck disable=SC2016
timed deepdrill-keyframes sh -c 'ls keyframe_*.ini | sed "s/\.ini$//" |
    xargs -P "$1" -I{} sh -c "$2 -b -o {}.map {}.ini > {}.log 2>&1"' - "$jobs" "$dd/deepdrill"
echo "  deepdrill: $keyframes keyframes of 1280 x 720, $jobs at a time"
if [ -x "$dd/deepzoom" ]; then
    # deepzoom reads one map past the last keyframe deepmake writes and ends with that error once
    # the video is written; the frames it wrote are counted.
    timed deepzoom-assembly "$dd/deepzoom" . -o "$out/dd/deepzoom.mov" > "$out/dd/deepzoom.log" 2>&1 || true
    echo "  deepzoom: $(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
        stream=nb_read_frames,width,height -of csv=p=0 "$out/dd/deepzoom.mov" 2>/dev/null || echo none)" \
        "(width, height, frames)"
else
    echo "note: deepzoom not built, the video's assembly not timed"
fi
