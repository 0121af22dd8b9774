#!/usr/bin/env bash
# A long run as a user meets it. After a quick run of the start view under "komplex" (the previous
# picture), a run of seconds: a view in the valley between the main cardioid and the period-2 bulb at
# the highest limit, where half the points escape only after some 31,000 steps.
#   - One second in, the window shows the picture partly drawn (the top rows new, the bottom rows
#     still the previous picture) and the caption carries the share done.
#   - Clicks on "Start!", "Tiefer" and the menu and keys during the run change nothing, then or after.
#   - Uncovered during the run, the window repaints; Esc stops the run: the rows done stay, the rest
#     is the previous picture, the busy notice is gone, the caption plain again.
#   - The close box during a second run ends the program with exit code 0.
# Printed, never judged: the time from an uncovering to the repaint and from Esc to the stopped
# state and from the close box to the end of the program.
# Usage: longrun.sh PROGRAM RENDERER X11PROBE
. "$(dirname "$0")/lib.sh"

PROBE=${1:-}
[ -n "$PROBE" ] && [ -x "$PROBE" ] || unavailable "tests/e2e/x11probe was not built (it needs libxcb1-dev)"
command -v xprop >/dev/null 2>&1 || unavailable "xprop is missing"

busy_green() { # FILE: how many pixels of the busy notice's green it holds
    "$CONVERT" "$1" -fill black +opaque '#008000' -fill white -opaque '#008000' -format '%[fx:int(mean*w*h+0.5)]' info:
}
now_ms() { echo $(($(date +%s%N) / 1000000)); }
figure() { log "FIGURE: $*"; }

# For each of the 500 rows of two pictures, 1 when they differ in that row, else 0, one per line.
rows_differing() { # A B
    "$CONVERT" "$1" "$2" -compose difference -composite -colorspace gray -threshold 0 -scale '1x500!' -depth 16 \
        txt:- | sed -n 's/^0,\([0-9]*\):.*gray(\([0-9.]*\)%\{0,1\}).*/\2/p' | awk '{ print ($1 > 0) ? 1 : 0 }'
}
# The picture of a grab of the whole window (menu bar included).
window_picture() { # GRAB OUT
    "$CONVERT" "$1" -crop "500x500+40+$((24 + menu_bar))" +repage "$2"
}
# Sets $drawn to the number of rows from the top that differ from the previous picture, and fails
# unless every row below them is the previous picture's row.
count_drawn_rows() { # PICTURE WHAT
    local flags
    flags=$(rows_differing "$1" "$work/previous-picture.png" | tr -d '\n')
    [ "${#flags}" = 500 ] || fail "test error: $2: cannot compare rows ($flags)"
    local rest=${flags#"${flags%%0*}"}
    drawn=$((500 - ${#rest}))
    [[ $rest != *1* ]] || fail "$2: below the $drawn new rows some rows are neither new nor the previous picture's (see $work)"
}

start_x
start_app LANG=C
eval "$(xdotool getwindowgeometry --shell "$win")"

# The client area is the window less its menu bar.
take_screenshot "$work/start.png"
IFS=x read -r _ shot_h <<<"$(image_size "$work/start.png")"
menu_bar=$((HEIGHT - shot_h))

# The previous picture.
press komplex
enable "Start!" "scroll bar"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/previous.png"
crop_picture "$work/previous.png" "$work/previous-picture.png"
reference "$work/previous-reference.png" --limit 50 --scheme complex
expect_same_picture "$work/previous-picture.png" "$work/previous-reference.png" "the previous picture"

# The long run.
focus_on "scroll bar"
keys End
slow_view=(-0.750000015 -0.749999985 0.00010003 0.0001)
type_number() { # CAPTION TEXT: as type_into; xdotool type would read a leading "-" as an option
    focus_on "$1"
    keys ctrl+a
    local text=$2
    if [[ $text == -* ]]; then keys minus; text=${text#-}; fi
    xdotool type --delay 60 "$text"
}
type_number "x min" "${slow_view[0]}"
type_number "x max" "${slow_view[1]}"
type_number "y max" "${slow_view[2]}"
type_number "y min" "${slow_view[3]}"
press "Start!"
wait_for 10 "a share in the caption" caption_has_share
sleep 1
# On a busy machine the first rows may take longer than a second.
first_rows_shown() {
    "$IMPORT" -window "$win" "$work/during.png" && window_picture "$work/during.png" "$work/during-picture.png" &&
        [ "$(rows_differing "$work/during-picture.png" "$work/previous-picture.png" | head -n 1)" = 1 ]
}
wait_for 60 "the first rows on the screen" first_rows_shown
during_caption=$(window_caption)
caption_has_share || fail "the caption during the run reads '$during_caption'"
count_drawn_rows "$work/during-picture.png" "during the run"
[ "$drawn" -lt 500 ] || fail "the run ended within a second; no time to look at it"
[ "$(busy_green "$work/during.png")" -gt 20 ] || fail "no busy notice during the run (see $work/during.png)"
log "during the run: caption '$during_caption', $drawn rows drawn"

# Clicks on "Start!", "Tiefer" and the menu "Programm", and keys, all thrown away.
xdotool mousemove --window "$win" 628 $((636 + menu_bar)) click 1
xdotool mousemove --window "$win" 648 $((180 + menu_bar)) click 1
xdotool mousemove --window "$win" "$MENU_TITLE_X_Programm" 8 click 1
keys Down Return Tab space
xdotool mousemove --window "$win" 720 $((700 + menu_bar)) # off the controls

# Uncovered, the window repaints while the run goes on: the lower part of the client area, which the
# run does not change.
uncover_ms=$("$PROBE" uncover "$win" 0 $((540 + menu_bar)) 736 150) || fail "the uncovered window was not repainted"
figure "uncovered to repainted during a run: $uncover_ms ms"
caption_has_share || fail "the run ended before Esc; choose a slower view"

before_esc=$(now_ms)
xdotool key Escape
until caption_is_plain; do
    [ $(($(now_ms) - before_esc)) -lt 30000 ] || fail "Esc did not stop the run within 30 s"
done
figure "Esc to the stopped state: $(($(now_ms) - before_esc)) ms"

"$IMPORT" -window "$win" "$work/stopped.png"
window_picture "$work/stopped.png" "$work/stopped-picture.png"
[ "$(busy_green "$work/stopped.png")" = 0 ] || fail "the busy notice is still shown after Esc (see $work/stopped.png)"
count_drawn_rows "$work/stopped-picture.png" "after Esc"
[ "$drawn" -gt 0 ] && [ "$drawn" -lt 500 ] || fail "after Esc $drawn rows are new"
log "stopped with $drawn rows drawn"

# Nothing of the input during the run acts later: no second run, no zoom, no menu.
sleep 2
caption_is_plain || fail "a run started after the stop: '$(window_caption)'"
"$IMPORT" -window "$win" "$work/later.png"
window_picture "$work/later.png" "$work/later-picture.png"
expect_same_picture "$work/later-picture.png" "$work/stopped-picture.png" "the picture two seconds after the stop"
expect_bound_fields "${slow_view[@]}"

# The close box during a run ends the program.
press "Start!"
wait_for 10 "a share in the caption" caption_has_share
sleep 0.5
quitting=1
before_close=$(now_ms)
"$PROBE" close "$win" || fail "could not send the close box's message"
until app_ended; do
    [ $(($(now_ms) - before_close)) -lt 30000 ] || fail "the program did not end within 30 s of the close box"
    sleep 0.01
done
figure "close box to the end of the program: $(($(now_ms) - before_close)) ms"
app_exit=0
wait "$app_pid" || app_exit=$?
[ "$app_exit" = 0 ] || fail "the program ended with exit code $app_exit after the close box, not 0"
pass
