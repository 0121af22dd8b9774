#!/usr/bin/env bash
# "Programm-Screenshot" after a render: the clipboard holds the window's client area (the window
# without its menu bar) as the screen shows it, with the rendered picture at (40, 24).
# Usage: screenshot.sh PROGRAM RENDERER [COPY.png]   (COPY: where to keep the screenshot)
. "$(dirname "$0")/lib.sh"

copy=${1:-$PWD/e2e-screenshot.png}

start_x
start_app LANG=C

press einfach
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/shot.png"
cp "$work/shot.png" "$copy"
log "window screenshot kept in $copy"

# The size of the client area: the window's width, its height less a menu bar.
eval "$(xdotool getwindowgeometry --shell "$win")"
IFS=x read -r shot_w shot_h <<<"$(image_size "$work/shot.png")"
menu_bar=$((HEIGHT - shot_h))
[ "$shot_w" = "$WIDTH" ] || fail "screenshot width $shot_w, window width $WIDTH"
[ "$menu_bar" -gt 10 ] && [ "$menu_bar" -lt 60 ] ||
    fail "screenshot ${shot_w}x${shot_h} of a ${WIDTH}x${HEIGHT} window leaves no room for a menu bar"

# It is what the screen shows below the menu bar.
"$IMPORT" -window root "$work/root.png"
"$CONVERT" "$work/root.png" -crop "${shot_w}x${shot_h}+${X}+$((Y + menu_bar))" +repage "$work/screen.png"
expect_same_picture "$work/shot.png" "$work/screen.png" "screenshot against the screen below the menu bar"

# The picture control shows the start view rendered with "einfach".
crop_picture "$work/shot.png" "$work/picture.png"
reference "$work/reference.png" --size 500 500 --limit 50 --scheme simple
expect_same_picture "$work/picture.png" "$work/reference.png" "picture area of the screenshot"

quit_via_menu
pass
