#!/usr/bin/env bash
# The big view as a user opens it: after "einfach" and "Start!", "Große Ansicht" in the menu
# "Ansicht". Sized to 1280 x 720 it shows, pixel for pixel, the command line's --aspect fit picture
# of the fields' view at that size; F11 fills the screen and draws the view at the screen's size;
# a wheel notch there writes its view into the window's fields (read back with "Ansicht
# kopieren"), and the big view then shows the --aspect fit picture of that view; F11 again leaves
# full screen. "Kantenglättung" on the right click draws the --supersample picture.
# Usage: bigview.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/deeplib.sh"

MENU_TITLE_X_Ansicht=152
big=''
find_big() {
    big=$(xdotool search --onlyvisible --name "Ansicht$" 2>/dev/null | head -n 1)
    [ -n "$big" ]
}
big_caption_is_plain() {
    [ "$(LC_ALL=C.UTF-8 xprop -id "$big" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME([^)]*) = "\(.*\)"$/\1/p')" = \
        "Mandelbrot-Mengen – Große Ansicht" ]
}
big_shows() { # EXPECTED: the big window's picture equals it
    big_caption_is_plain || return 1
    "$IMPORT" -window "$big" "$work/big.png" 2>/dev/null || return 1
    [ "$(image_size "$work/big.png")" = "$(image_size "$1")" ] && [ "$(pixels_differing "$work/big.png" "$1")" = 0 ]
}
big_size() { eval "$(xdotool getwindowgeometry --shell "$big")"; echo "${WIDTH}x${HEIGHT}"; }

start_x
start_app LANG=C
press einfach
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
wait_for_run_end

choose_menu_item Ansicht 1 # "Große Ansicht": "Zurück" and "Vor" have nothing to go to yet
wait_for "$TIMEOUT_WINDOW" "the big view's window" find_big
xdotool windowsize --sync "$big" 1280 720
reference "$work/fit-1280x720.png" --view -2.0 1 1.6 -1.6 --limit 50 --scheme simple --size 1280 720 --aspect fit
wait_for 60 "the big view at 1280 x 720 to show the --aspect fit picture" big_shows "$work/fit-1280x720.png"
log "1280 x 720: the --aspect fit picture"

# A right click offers "Kantenglättung" first, above the finder's entries: "2 × 2" (the second
# entry of it, below "Aus") draws the picture again as --supersample 2 does; "Aus" gives the plain
# picture back.
choose_smoothing() { # ENTRY: 1 "Aus", 2 "2 × 2", ...
    xdotool mousemove --window "$big" 300 200 click 3
    sleep 0.5
    keys Down Right # the submenu opens on its first entry
    sleep 0.3
    local downs=()
    for ((i = 1; i < $1; ++i)); do downs+=(Down); done
    keys "${downs[@]}" Return
}
choose_smoothing 2
reference "$work/aa-1280x720.png" --view -2.0 1 1.6 -1.6 --limit 50 --scheme simple --size 1280 720 --aspect fit \
    --supersample 2
wait_for 60 "the big view to show the --supersample 2 picture" big_shows "$work/aa-1280x720.png"
log "Kantenglättung 2 × 2: the --supersample 2 picture"
choose_smoothing 1
wait_for 60 "the big view to show the plain picture again" big_shows "$work/fit-1280x720.png"

screen=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
xdotool windowfocus --sync "$big"
keys F11
wait_for 20 "the big view to fill the screen ($screen)" test "$(big_size)" = "$screen"
reference "$work/fit-screen.png" --view -2.0 1 1.6 -1.6 --limit 50 --scheme simple --size ${screen/x/ } --aspect fit
wait_for 60 "the full-screen big view to show the --aspect fit picture" big_shows "$work/fit-screen.png"
log "full screen $screen: the --aspect fit picture"

# A notch forward at a point off the centre: the window's fields take its view, the window draws
# it, and the big view shows it at its own shape.
xdotool mousemove --window "$big" 900 300 click 4
wait_for 20 "the notch's view in the window" test "$(xdotool getwindowname "$win")" = "$WINDOW_TITLE"
sleep 1
wait_for_run_end
view=''
xdotool windowraise "$win" windowfocus --sync "$win" # the full-screen big view lies over it
copy_view
xdotool windowraise "$big"
log "after the notch: $view"
[ "$(field xmin)" != -2.0 ] || fail "the notch left the fields as they were: $view"
reference "$work/fit-notch.png" --view "$(field xmin)" "$(field xmax)" "$(field ymax)" "$(field ymin)" \
    --limit 50 --scheme simple --size ${screen/x/ } --aspect fit
wait_for 60 "the big view to show the notch's view" big_shows "$work/fit-notch.png"

xdotool windowfocus --sync "$big"
keys F11
wait_for 20 "the big view to leave full screen" test "$(big_size)" != "$screen"

# The big view, back at its own size, may lie over the window's menu bar, where the menu is clicked:
# out of its way first.
xdotool windowmove "$big" 600 500 || true
sleep 0.3
xdotool windowraise "$win" windowfocus --sync "$win"
quit_via_menu
pass
