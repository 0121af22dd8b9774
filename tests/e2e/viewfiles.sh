#!/usr/bin/env bash
# A view as text, as a user passes it around: after "einfach" and "Start!", "Ansicht kopieren"
# puts the picture's view on the clipboard, read here by another program (xclip). The text is
# edited (bounds, limit, scheme) and put back; "Ansicht einfügen" fills the fields, the scheme and
# the limit without drawing; "Start!" then draws what the command-line renderer draws for it.
# Usage: viewfiles.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"

start_x
start_app LANG=C

# The menu "Ansicht" after "Programm" and "Beispiele"; opened by a click on its title, its last
# entries are reached from the bottom with Up, whatever "Zurück" and "Vor" allow.
MENU_TITLE_X_Ansicht=152
choose_from_bottom() { # TITLE N: the Nth entry from the bottom
    local var="MENU_TITLE_X_$1" ups=() i
    for ((i = 0; i < $2; i++)); do ups+=(Up); done
    xdotool mousemove --window "$win" "${!var}" 8 click 1
    sleep 0.3
    keys "${ups[@]}" Return
}

press einfach
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/start.png"

clear_clipboard
choose_from_bottom Ansicht 2 # "Ansicht kopieren"
wait_for 20 "the view's text on the clipboard" clipboard_has_new_text
view=$(xclip -selection clipboard -o)
log "copied: $view"
case "$view" in
mandelbrot-ansicht:*) ;;
*) fail "the clipboard holds '$view', not a view's text form" ;;
esac
for pair in xmin=-2.0 xmax=1 ymax=1.6 ymin=-1.6 sep=. limit=50 scheme=simple size=500x500; do
    [[ "&${view#mandelbrot-ansicht:}&" == *"&$pair&"* ]] || fail "the copied view lacks '$pair': $view"
done
[[ "$view" == *"&steps="* ]] || fail "the copied view has no step total: $view"

# The region of example 2 at limit 200 in the complex scheme, edited into the text.
edited=$(printf '%s' "$view" | sed -e 's/xmin=-2.0/xmin=-0.75/' -e 's/xmax=1&/xmax=-0.7\&/' \
    -e 's/ymax=1.6/ymax=0.125/' -e 's/ymin=-1.6/ymin=0.075/' -e 's/limit=50/limit=200/' \
    -e 's/scheme=simple/scheme=complex/')
printf '%s' "$edited" | xclip -selection clipboard -i >/dev/null 2>&1
wait_for 10 "the edited view on the clipboard" clipboard_text_is "$edited"
choose_from_bottom Ansicht 1 # "Ansicht einfügen"

expect_bound_fields -0.75 -0.7 0.125 0.075
# Nothing drawn yet: the picture is still the first one.
take_screenshot "$work/pasted.png"
crop_picture "$work/start.png" "$work/start-picture.png"
crop_picture "$work/pasted.png" "$work/pasted-picture.png"
expect_same_picture "$work/pasted-picture.png" "$work/start-picture.png" "picture after the paste"

press "Start!"
take_screenshot "$work/drawn.png"
crop_picture "$work/drawn.png" "$work/drawn-picture.png"
reference "$work/reference.png" --view -0.75 -0.7 0.125 0.075 --limit 200 --scheme complex
expect_same_picture "$work/drawn-picture.png" "$work/reference.png" "picture of the pasted view"

quit_via_menu
pass
