#!/usr/bin/env bash
# Example view 2 under "komplex", "Start!", then "Tiefer" twice and ">" before the next render:
# the pan shifts the zoomed view that the fields show by half its width; "Start!" then draws it. Runs under a comma locale, as the example texts carry commas.
# Usage: navigation.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"

require_locale de_DE.UTF-8
start_x
start_app LC_ALL=de_DE.UTF-8

# Renders with "Start!" and checks the picture area against the command-line renderer's picture.
render_and_check() { # SHOT VIEW-XMIN VIEW-XMAX VIEW-YMAX VIEW-YMIN
    press "Start!"
    take_screenshot "$work/$1.png"
    crop_picture "$work/$1.png" "$work/$1-picture.png"
    reference "$work/$1-reference.png" --view "$2" "$3" "$4" "$5" --limit 1000 --scheme complex
    expect_same_picture "$work/$1-picture.png" "$work/$1-reference.png" "picture area after $1"
}

press komplex
enable "Start!" "scroll bar"
choose_menu_item Beispiele 2
expect_bound_fields -0,78125 -0,7578125 0,1125 0,0875
render_and_check example-2 -0.78125 -0.7578125 0.1125 0.0875
enable Tiefer "^" "<" ">" v Weiter

# Two zooms halve the extents around the centre (-0.76953125, 0.1): x -0.7724609375 .. -0.7666015625,
# y 0.096875 .. 0.103125. The pan moves both zoomed x bounds by half their extent, 0.0029296875;
# the y fields keep their texts.
press Tiefer
press Tiefer
press ">"
expect_bound_fields -0,76953125 -0,763671875 0,103125 0,096875
render_and_check moved -0.76953125 -0.763671875 0.103125 0.096875
[ "$(pixels_differing "$work/example-2-picture.png" "$work/moved-picture.png")" != 0 ] ||
    fail "the picture did not change after zoom, pan and Start!"

quit_via_menu
pass
