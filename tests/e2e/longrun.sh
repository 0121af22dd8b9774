#!/usr/bin/env bash
# A long run as a user meets it. After a quick run of the start view under "komplex" (the previous
# picture), a run of seconds: a view in the valley between the main cardioid and the period-2 bulb at
# the highest limit, where some 40 % of the points escape only after about 48,000 steps.
#   - One second in, the window shows the picture partly drawn (the first rows new, the last ones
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
now_ms() { date +%s%3N; }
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
# Sets $drawn to the number of rows that differ from the previous picture: the rows finished. A
# stopped run also keeps rows its threads finished past a row they had not, so the new rows need
# not all be at the top; but the first row is always among them, and the last not yet.
count_drawn_rows() { # PICTURE WHAT
    local flags
    flags=$(rows_differing "$1" "$work/previous-picture.png" | tr -d '\n')
    [ "${#flags}" = 500 ] || fail "test error: $2: cannot compare rows ($flags)"
    local new=${flags//0/}
    drawn=${#new}
    [ "${flags:0:1}" = 1 ] || fail "$2: the first row is not drawn (see $work)"
    [ "${flags:499:1}" = 0 ] || fail "$2: the last row is drawn already; choose a slower view (see $work)"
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
slow_view=(-0.750000009 -0.749999993 0.000065016 0.000065)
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
[ "$(busy_green "$work/during.png")" -gt 20 ] || fail "no busy notice during the run (see $work/during.png)"
log "during the run: caption '$during_caption', $drawn rows drawn"

# Clicks on "Start!", "Tiefer" and the menu "Programm", and keys, all thrown away.
xdotool mousemove --window "$win" 628 $((636 + menu_bar)) click 1
xdotool mousemove --window "$win" 648 $((180 + menu_bar)) click 1
xdotool mousemove --window "$win" "$MENU_TITLE_X_Programm" 8 click 1
keys Down Return Tab space
xdotool mousemove --window "$win" 720 $((700 + menu_bar)) # off the controls

# Moved, the window shows its controls at the new place while the run goes on.
"$CONVERT" "$work/during.png" -crop "736x150+0+$((540 + menu_bar))" +repage "$work/lower.png"
xdotool windowmove --sync "$win" $((X + 40)) "$Y"
sleep 0.5
"$IMPORT" -window "$win" "$work/moved.png"
"$CONVERT" "$work/moved.png" -crop "736x150+0+$((540 + menu_bar))" +repage "$work/moved-lower.png"
expect_same_picture "$work/moved-lower.png" "$work/lower.png" "the lower part of the window after a move during the run"
xdotool windowmove --sync "$win" "$X" "$Y"

# Uncovered, the window repaints while the run goes on: the lower part of the client area, which the
# run does not change.
uncover_ms=$("$PROBE" uncover "$win" 0 $((540 + menu_bar)) 736 150) || fail "the uncovered window was not repainted"
figure "uncovered to repainted during a run: $uncover_ms ms"
caption_has_share || fail "the run ended before Esc; choose a slower view"

# The caption turns plain as the last step of a stopped run, after the readouts and the repaint.
esc_ms=$("$PROBE" esc "$win" "$WINDOW_TITLE") || fail "Esc did not stop the run within 30 s"
figure "Esc to the stopped state: $esc_ms ms"

"$IMPORT" -window "$win" "$work/stopped.png"
window_picture "$work/stopped.png" "$work/stopped-picture.png"
[ "$(busy_green "$work/stopped.png")" = 0 ] || fail "the busy notice is still shown after Esc (see $work/stopped.png)"
count_drawn_rows "$work/stopped-picture.png" "after Esc"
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
