#!/usr/bin/env bash
# While a long run holds the window, "Iteration läuft!" is already on the screen (the Start command
# repaints at once before it renders), and it is gone once the run has put its export on the
# clipboard. The busy notice is the only place in the window drawn in its green (#008000); the
# complex scheme has no entry of that colour.
. "$(dirname "$0")/lib.sh"

busy_green() { # FILE: how many pixels of the busy notice's green it holds
    "$CONVERT" "$1" -fill black +opaque '#008000' -fill white -opaque '#008000' -format '%[fx:int(mean*w*h+0.5)]' info:
}

# A view where many points escape only after tens of thousands of steps, at the highest limit, and an
# export sized from this machine's own speed so that the run lasts at least about five seconds on it:
# the command-line renderer (the same render and threads) times a 200 x 200 picture of the view first.
slow=(-0.750000009 -0.749999993 0.000065016 0.000065)
t0=$(date +%s%N)
"$RENDERER" --view "${slow[@]}" --limit 58000 --scheme complex --size 200 200 --out "$work/probe.png" >/dev/null ||
    fail "the command-line renderer failed on the probe"
probe_ms=$((($(date +%s%N) - t0) / 1000000))
# The run renders the 500 x 500 screen picture first, then the export.
side=$(python3 -c "import math; print(max(200, min(3000, int(math.sqrt(max(40000, 40000 * 5000 / max($probe_ms, 1) - 250000))))))")
log "probe 200 x 200 in ${probe_ms} ms: export ${side} x ${side}"

start_x
start_app LANG=C

press komplex
enable "Start!" "scroll bar"
focus_on "scroll bar"
keys End
type_number "x min" "${slow[0]}"
type_number "x max" "${slow[1]}"
type_number "y max" "${slow[2]}"
type_number "y min" "${slow[3]}"
press export
type_into "export width" "$side"
type_into "export height" "$side"
clear_clipboard

"$IMPORT" -window "$win" "$work/before.png"
[ "$(busy_green "$work/before.png")" = 0 ] || fail "the busy notice shows before any run"

press "Start!"
sleep 1
"$IMPORT" -window "$win" "$work/during.png"
clipboard_text_is "$CLIPBOARD_MARKER" || fail "the run ended within a second; no time to look at the window"
[ "$(busy_green "$work/during.png")" -gt 20 ] || fail "no busy notice on the screen during the run (see $work/during.png)"

clipboard_png_to "$work/export.png" "the ${side} x ${side} export"
[ "$(image_size "$work/export.png")" = "${side}x${side}" ] || fail "export size $(image_size "$work/export.png")"
busy_notice_gone() { "$IMPORT" -window "$win" "$work/after.png" && [ "$(busy_green "$work/after.png")" = 0 ]; }
wait_for 30 "the busy notice to go" busy_notice_gone

quit_via_menu
pass
