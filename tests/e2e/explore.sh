#!/usr/bin/env bash
# Exploring as a new user would: after "einfach" and "Start!", two drags with the mouse reach the
# region of example 2; every picture on the way equals the command-line renderer's picture for the
# texts in the fields. Alt+Left, the mouse's back button and Alt+Right walk the history, each
# picture returning pixel for pixel. Then a wheel notch, a double click, the scroll bar's arrow
# keys with F5, and Return on a focused button. The window has its icon.
# Usage: explore.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"

command -v xprop >/dev/null 2>&1 || unavailable "xprop (x11-utils) is missing"

start_x
start_app LANG=C

xprop -id "$win" _NET_WM_ICON >"$work/icon.txt"
grep -q 'Icon (' "$work/icon.txt" || fail "the window has no icon (_NET_WM_ICON: $(head -c 80 "$work/icon.txt"))"

menu_bar=''
# The window position of a pixel of the picture control at client (40, 24).
picture_x() { echo $((40 + $1)); }
picture_y() { echo $((menu_bar + 24 + $1)); }

# Moves the pointer off the picture, so that its tooltip is gone before a screenshot.
pointer_away() {
    xdotool mousemove --window "$win" 720 $((menu_bar + 10))
    sleep 0.6
}

# Takes a screenshot, cuts out the picture and compares it with the renderer's picture of the
# fields' texts (which the caller has checked with expect_bound_fields).
check_picture() { # NAME LIMIT XMIN XMAX YMAX YMIN
    pointer_away
    take_screenshot "$work/$1.png"
    crop_picture "$work/$1.png" "$work/$1-picture.png"
    reference "$work/$1-reference.png" --view "$3" "$4" "$5" "$6" --limit "$2" --scheme simple
    expect_same_picture "$work/$1-picture.png" "$work/$1-reference.png" "picture after $1"
}

# The picture now shown must be the one kept under NAME.
expect_picture_again() { # NAME WHAT
    pointer_away
    take_screenshot "$work/again.png"
    crop_picture "$work/again.png" "$work/again-picture.png"
    expect_same_picture "$work/again-picture.png" "$work/$1-picture.png" "$2"
}

drag() { # FROM-X FROM-Y TO-X TO-Y (picture pixels)
    xdotool mousemove --window "$win" "$(picture_x "$1")" "$(picture_y "$2")" mousedown 1
    sleep 0.2
    xdotool mousemove --window "$win" "$(picture_x $((($1 + $3) / 2)))" "$(picture_y $((($2 + $4) / 2)))"
    sleep 0.2
    xdotool mousemove --window "$win" "$(picture_x "$3")" "$(picture_y "$4")"
    sleep 0.2
    xdotool mouseup 1
}

press einfach
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/start.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
menu_bar=$((HEIGHT - $(image_size "$work/start.png" | cut -dx -f2)))
check_picture start 50 -2 1 1.6 -1.6

# While the button is held, the rubber band is drawn over the picture; the bitmap stays as it was.
xdotool mousemove --window "$win" "$(picture_x 195)" "$(picture_y 220)" mousedown 1
sleep 0.2
xdotool mousemove --window "$win" "$(picture_x 245)" "$(picture_y 260)"
sleep 0.5
"$IMPORT" -window "$win" "$work/rubber-band.png"
"$CONVERT" "$work/rubber-band.png" -crop "500x500+40+$((menu_bar + 24))" +repage "$work/rubber-band-picture.png"
[ "$(pixels_differing "$work/rubber-band-picture.png" "$work/start-picture.png")" != 0 ] ||
    fail "no rubber band on the screen during the drag (see $work/rubber-band.png)"
xdotool mousemove --window "$win" "$(picture_x 245)" "$(picture_y 270)"
sleep 0.2
xdotool mouseup 1

# The square from pixel (195, 220) to (245, 270): x = -2 + column * 0.006, y = 1.6 - row * 0.0064.
expect_bound_fields -0.83 -0.53 0.192 -0.128
check_picture first-drag 50 -0.83 -0.53 0.192 -0.128

# From (81, 124) to (121, 164) of that view: the region of example 2.
drag 81 124 121 164
expect_bound_fields -0.7814 -0.7574 0.11264 0.08704
check_picture second-drag 50 -0.7814 -0.7574 0.11264 0.08704

keys alt+Left
expect_picture_again first-drag "Alt+Left after the second drag"
expect_bound_fields -0.83 -0.53 0.192 -0.128
xdotool mousemove --window "$win" 720 $((menu_bar + 10)) click 8 # the mouse's back button
expect_picture_again start "the mouse's back button"
expect_bound_fields -2.0 1 1.6 -1.6
keys alt+Right
expect_picture_again first-drag "Alt+Right"
keys alt+Left
expect_picture_again start "Alt+Left back to the start"

# A wheel notch forward at the middle halves the view about (-0.5, 0): what "Tiefer" writes.
xdotool mousemove --window "$win" "$(picture_x 250)" "$(picture_y 250)" click 4
sleep 1
expect_bound_fields -1.25 0.25 0.8 -0.8
check_picture wheel 50 -1.25 0.25 0.8 -0.8

# A double click on pixel (100, 100), the point (-1.4, 0.96), centres the view of the same size.
keys alt+Left
expect_picture_again start "Alt+Left after the wheel"
xdotool mousemove --window "$win" "$(picture_x 100)" "$(picture_y 100)" click --repeat 2 --delay 80 1
expect_bound_fields -2.9 0.1 2.56 -0.64
check_picture double-click 50 -2.9 0.1 2.56 -0.64

# The scroll bar's Left lowers the limit and Right raises it; F5 runs "Start!".
focus_on "scroll bar"
keys Left F5
check_picture limit-49 49 -2.9 0.1 2.56 -0.64
focus_on "scroll bar"
keys Right Right F5
check_picture limit-51 51 -2.9 0.1 2.56 -0.64
[ "$(pixels_differing "$work/limit-49-picture.png" "$work/limit-51-picture.png")" != 0 ] ||
    fail "the limits 49 and 51 give the same picture; the arrow keys are not tested"

# Return presses the focused button: "Tiefer" halves the view around (-1.4, 0.96).
focus_on Tiefer
keys Return
expect_bound_fields -2.15 -0.65 1.76 0.16

quit_via_menu
pass
