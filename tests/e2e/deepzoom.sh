#!/usr/bin/env bash
# Deep views as a user goes deep: "Beliebige Genauigkeit" switched on in the menu "Ansicht", then
# wheel notches at the middle of the picture into the period-66 minibrot on the real axis at
# c = -1.74900359028950634607290941340..., down to a view about 1.2e-17 wide where the minibrot
# fills the picture: far past the extended format's depth. Every picture on the way down equals
# the command-line renderer's `--precision deep` picture of the view the window copies with
# "Ansicht kopieren" (its texts, limit and scheme), with the same step total; then Alt+Left walks
# back to the first view, each picture pixel for pixel the one drawn on the way down.
#
# Why not 60 notches from the start view: every notch costs three deep renders of 500 x 500 points
# (the window on the way down, the command line, the window on the way back) at limit 1000 (views
# on the real axis in its chaotic part hold many points that run on to the limit, and the
# minibrot's neighbourhood needs that limit to show its structure), and keys, clipboard and screen
# grabs: about 6.5 seconds a notch on this two-core machine, more for the shallow views, so 60
# notches would take seven minutes or more. So the walk starts at a view 2e-13 wide on the same
# centre, 2^46 times narrower than the start view, and takes 14 notches (about 100 seconds in
# all), crossing the extended format's end (a sample spacing of 2^-60 of the bounds' magnitude, a
# view about 8e-16 wide) at the ninth.
#
# Usage: deepzoom.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"

notches=14
limit=1000
# The start view: the square 2e-13 wide about the minibrot's nucleus, in exact texts.
start_bounds=(-1.749003590289606346072909413403138997 -1.749003590289406346072909413403138997
              0.0000000000001 -0.0000000000001)

start_x
start_app LANG=C

menu_bar=''
picture_x() { echo $((40 + $1)); }
picture_y() { echo $((menu_bar + 24 + $1)); }
away_x=720

# The menu "Ansicht" after "Programm" and "Beispiele"; its last entries are reached from the bottom
# with Up, whatever "Zurück" and "Vor" allow: "Ansicht einfügen", "Ansicht kopieren" (once a
# picture is drawn), "Ansicht öffnen …", then (past the separator) "Beliebige Genauigkeit".
MENU_TITLE_X_Ansicht=152
choose_from_bottom() { # TITLE N: the Nth entry from the bottom
    local var="MENU_TITLE_X_$1" ups=() i
    for ((i = 0; i < $2; i++)); do ups+=(Up); done
    xdotool mousemove --window "$win" "${!var}" 8 click 1
    sleep 0.3
    keys "${ups[@]}" Return
    xdotool mousemove --window "$win" "$away_x" $((menu_bar + 10))
}

# The picture as the screen shows it, cut out of the window once two grabs agree (the caption turns
# plain at the end of a run, maybe before the last rows reach the screen).
grab_picture() { # OUT
    "$IMPORT" -window "$win" "$work/grab.png"
    "$CONVERT" "$work/grab.png" -crop "500x500+40+$((menu_bar + 24))" +repage "$1"
    local tries
    for ((tries = 0; tries < 20; tries++)); do
        sleep 0.1
        "$IMPORT" -window "$win" "$work/grab.png"
        "$CONVERT" "$work/grab.png" -crop "500x500+40+$((menu_bar + 24))" +repage "$work/again.png"
        [ "$(pixels_differing "$1" "$work/again.png")" != 0 ] || return 0
        mv "$work/again.png" "$1"
    done
    fail "the picture on the screen does not settle (see $1)"
}

# Sets $view to the text form of the view shown, from "Ansicht kopieren" (each view's text differs
# from the one before, which is still on the clipboard).
view=''
clipboard_has_other_view() {
    local t
    t=$(xclip -selection clipboard -o 2>/dev/null) && [[ $t == mandelbrot-ansicht:* ]] && [ "$t" != "$view" ]
}
copy_view() {
    choose_from_bottom Ansicht 2
    wait_for 20 "the view's text on the clipboard" clipboard_has_other_view
    view=$(xclip -selection clipboard -o)
}

field() { # NAME: the value of NAME= in $view
    local rest="&${view#mandelbrot-ansicht:}&"
    rest=${rest#*"&$1="}
    printf '%s' "${rest%%&*}"
}

# The command-line renderer's deep picture of view I, in the background one after another, so that
# it uses the time the window waits for keys and clicks.
ref_pid=''
queue_reference() { # I XMIN XMAX YMAX YMIN
    local previous=$ref_pid i=$1
    shift
    (
        while [ -n "$previous" ] && kill -0 "$previous" 2>/dev/null; do sleep 0.1; done
        nice -n 5 "$RENDERER" --precision deep --view "$@" --limit "$limit" --scheme complex --threads 1 \
            --out "$work/reference-$i.png" >"$work/reference-$i.steps" 2>"$work/reference-$i.err" ||
            echo failed >>"$work/reference-$i.err"
    ) &
    ref_pid=$!
}

press komplex
enable "Start!" "scroll bar"
# The start view with the limit, pasted as a view text: an extended view, the switch stays off.
view=$(printf 'mandelbrot-ansicht:xmin=%s&xmax=%s&ymax=%s&ymin=%s&sep=.&limit=%s&scheme=complex' \
    "${start_bounds[@]}" "$limit")
printf '%s' "$view" | xclip -selection clipboard -i >/dev/null 2>&1
wait_for 10 "the start view on the clipboard" clipboard_text_is "$view"
choose_from_bottom Ansicht 1 # "Ansicht einfügen"
expect_bound_fields "${start_bounds[@]}"
choose_from_bottom Ansicht 3 # "Beliebige Genauigkeit" ("Ansicht kopieren" waits for a picture)
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/start.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
menu_bar=$((HEIGHT - $(image_size "$work/start.png" | cut -dx -f2)))

# Down: a notch at the middle pixel halves the view about its centre.
declare -a xmins xmaxs ymaxs ymins
for ((i = 0; ; i++)); do
    wait_for_run_end
    grab_picture "$work/down-$i.png"
    copy_view
    log "view $i: $view"
    [[ "&${view#mandelbrot-ansicht:}&" == *"&precision=deep&"* ]] || fail "view $i is not a deep one: $view"
    [ "$(field limit) $(field scheme)" = "$limit complex" ] ||
        fail "view $i has not the limit $limit in the complex scheme: $view"
    xmins[i]=$(field xmin) xmaxs[i]=$(field xmax) ymaxs[i]=$(field ymax) ymins[i]=$(field ymin)
    steps[i]=$(field steps)
    if [ "$i" = 0 ]; then
        [ "${xmins[0]} ${xmaxs[0]} ${ymaxs[0]} ${ymins[0]}" = "${start_bounds[*]}" ] ||
            fail "the first view is not the start view: $view"
    else
        [ "${xmins[i]}" != "${xmins[i - 1]}" ] && [ "${ymaxs[i]}" != "${ymaxs[i - 1]}" ] ||
            fail "notch $i did not change the view: $view"
    fi
    queue_reference "$i" "${xmins[i]}" "${xmaxs[i]}" "${ymaxs[i]}" "${ymins[i]}"
    [ "$i" -lt "$notches" ] || break
    # The pointer leaves the picture at once, so that no tooltip covers it.
    xdotool mousemove --window "$win" "$(picture_x 250)" "$(picture_y 250)" click 4 \
        mousemove --window "$win" "$away_x" $((menu_bar + 10))
    sleep 0.5 # the wheel rests after a quarter of a second; then the run starts
done
# The last view is 2^-14 of the first one: its y bounds are about +-6.1e-18, far beyond what the
# extended format tells apart at x = -1.749.
awk -v y="${ymaxs[notches]}" 'BEGIN { exit !(y > 6.0e-18 && y < 6.2e-18) }' ||
    fail "the last view's y max is ${ymaxs[notches]}, not about 6.1e-18"

log "down in ${SECONDS}s"
# Back up: each picture is again the one drawn on the way down.
for ((i = notches - 1; i >= 0; i--)); do
    keys alt+Left
    wait_for_run_end
    grab_picture "$work/up-$i.png"
    expect_same_picture "$work/up-$i.png" "$work/down-$i.png" "Alt+Left back to view $i"
done
expect_bound_fields "${start_bounds[@]}"

log "up in ${SECONDS}s"
# Each picture on the way down is the command line's deep picture of its view, with its total.
wait "$ref_pid"
for ((i = 0; i <= notches; i++)); do
    [ ! -s "$work/reference-$i.err" ] || fail "the command-line renderer failed on view $i: $(cat "$work/reference-$i.err")"
    expect_same_picture "$work/down-$i.png" "$work/reference-$i.png" "the picture of view $i"
    [ "$(head -n 1 "$work/reference-$i.steps")" = "steps ${steps[i]}" ] ||
        fail "view $i: the window's total ${steps[i]}, the command line's $(head -n 1 "$work/reference-$i.steps")"
done

log "references checked in ${SECONDS}s"
quit_via_menu
pass
