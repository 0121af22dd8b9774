#!/usr/bin/env bash
# The panel "Farben einstellen …" as a user opens it: after "einfach" and "Start!", the last entry
# of the menu "Farbe" (reached from "Ansicht" with Right). A step of its offset slider (Tab to it,
# PageUp) re-colours the window's picture smoothly with offset 0.1, pixel for pixel the command
# line's --colouring smooth --offset 0.1 picture (the start view takes density 1 as given no
# options). "Farben durchlaufen" (three Tabs on, space) then changes the picture from one grab to
# the next until Esc, after which it holds still.
# Usage: colourpanel.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/deeplib.sh"

panel=''
find_panel() {
    panel=$(xdotool search --onlyvisible --name "^Farben einstellen$" 2>/dev/null | head -n 1)
    [ -n "$panel" ]
}
grab_differs_from() { # FILE: the picture grabbed now is not FILE's
    grab_picture "$work/now.png"
    [ "$(pixels_differing "$work/now.png" "$1")" != 0 ]
}

start_x
start_app LANG=C
press einfach
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/start.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
menu_bar=$((HEIGHT - $(image_size "$work/start.png" | cut -dx -f2)))
grab_picture "$work/bands.png"

# "Ansicht", Right to "Farbe", Up to its last entry.
xdotool mousemove --window "$win" "$MENU_TITLE_X_Ansicht" 8 click 1
sleep 0.3
keys Right Up Return
pointer_away
wait_for "$TIMEOUT_WINDOW" "the panel \"Farben einstellen\"" find_panel
# Beside the window, off its picture (there is no window manager to place it).
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool windowmove --sync "$panel" $((X + WIDTH + 10)) "$Y"
xdotool windowfocus --sync "$panel"
keys Tab Prior # the density slider has the focus first; the offset's, a tenth on
reference "$work/offset.png" --view "${start_bounds[@]}" --limit 50 --scheme simple --colouring smooth --offset 0.1
wait_for 20 "the picture to change" grab_differs_from "$work/bands.png"
grab_picture_equal_to "$work/shown.png" "$work/offset.png" "the picture at offset 0.1"
caption_is_plain || fail "a run while the panel re-coloured: $(window_caption)"
log "offset 0.1: the command line's smooth picture"

keys Tab Tab Tab space # the transfer slider, "automatisch", "Farben durchlaufen"
cp "$work/shown.png" "$work/before-cycling.png"
for i in 1 2 3; do
    cp "$work/shown.png" "$work/last.png"
    wait_for 20 "the cycling colours to change the picture ($i)" grab_differs_from "$work/last.png"
    cp "$work/now.png" "$work/shown.png"
done
log "cycling: the picture changed three times"
xdotool windowfocus --sync "$win"
keys Escape
sleep 0.5
grab_picture "$work/stopped-1.png"
sleep 1
grab_picture "$work/stopped-2.png"
expect_same_picture "$work/stopped-2.png" "$work/stopped-1.png" "the picture a second after Esc"
find_panel || fail "Esc in the window closed the panel"
log "Esc in the window: the cycling stopped, the panel stays"

xdotool windowfocus --sync "$win"
quit_via_menu
pass
