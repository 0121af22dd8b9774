#!/usr/bin/env bash
# While a long run holds the window, "Iteration läuft!" is already on the screen (the Start command
# repaints at once before it renders), and it is gone once the run has put its export on the
# clipboard. The busy notice is the only place in the window drawn in its green (#008000); the
# complex scheme has no entry of that colour.
. "$(dirname "$0")/lib.sh"

busy_green() { # FILE: how many pixels of the busy notice's green it holds
    "$CONVERT" "$1" -fill black +opaque '#008000' -fill white -opaque '#008000' -format '%[fx:int(mean*w*h+0.5)]' info:
}

start_x
start_app LANG=C

press komplex
enable "Start!" "scroll bar"
# The highest limit and a large export keep the run busy for a few seconds.
focus_on "scroll bar"
keys End
press export
type_into "export width" 3000
type_into "export height" 3000
clear_clipboard

"$IMPORT" -window "$win" "$work/before.png"
[ "$(busy_green "$work/before.png")" = 0 ] || fail "the busy notice shows before any run"

press "Start!"
sleep 1
"$IMPORT" -window "$win" "$work/during.png"
clipboard_text_is "$CLIPBOARD_MARKER" || fail "the run ended within a second; no time to look at the window"
[ "$(busy_green "$work/during.png")" -gt 20 ] || fail "no busy notice on the screen during the run (see $work/during.png)"

clipboard_png_to "$work/export.png" "the 3000 x 3000 export"
[ "$(image_size "$work/export.png")" = 3000x3000 ] || fail "export size $(image_size "$work/export.png")"
busy_notice_gone() { "$IMPORT" -window "$win" "$work/after.png" && [ "$(busy_green "$work/after.png")" = 0 ]; }
wait_for 30 "the busy notice to go" busy_notice_gone

quit_via_menu
pass
