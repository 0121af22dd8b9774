# Helpers of the deep-view tests (deepzoom.sh, deepwheel.sh), sourced after lib.sh: the window
# started under LANG=C in the scheme "komplex" on its start view with a limit pasted as a view
# text and "Beliebige Genauigkeit" on; screen grabs of the picture; the view read back with
# "Ansicht kopieren"; the command-line renderer's deep pictures made in the background and checked
# at the end; exact plane arithmetic in tests/e2e/plane.py.

command -v python3 >/dev/null 2>&1 || unavailable "python3 is missing"
# The interpreter itself, not a wrapper script that may stand for it on PATH (which can cost a
# tenth of a second a call).
python=$(python3 -c 'import sys; print(sys.executable)')
[ -x "$python" ] || python=python3
plane() { "$python" "$(dirname "${BASH_SOURCE[0]}")/plane.py" "$@"; }

# The fields as the program starts (LANG=C).
start_bounds=(-2.0 1 1.6 -1.6)
picture_size=500

menu_bar=''
picture_x() { echo $((40 + $1)); }
picture_y() { echo $((menu_bar + 24 + $1)); }
away_x=720
pointer_away() { xdotool mousemove --window "$win" "$away_x" $((menu_bar + 10)); }

# The menu "Ansicht" after "Programm" and "Beispiele"; its last entries are reached from the bottom
# with Up, whatever "Zurück" and "Vor" allow: "Ansicht einfügen", "Ansicht kopieren" (once a
# picture is drawn), "Ansicht öffnen …", then (past the separator) "Beliebige Genauigkeit".
MENU_TITLE_X_Ansicht=152
choose_from_bottom() { # TITLE N: the Nth entry from the bottom
    local var="MENU_TITLE_X_$1" ups=() i
    for ((i = 0; i < $2; i++)); do ups+=(Up); done
    # The keys reach the menu opened by the click, as the window takes events in order.
    xdotool mousemove --window "$win" "${!var}" 8 click 1
    keys "${ups[@]}" Return
    pointer_away
}

# The picture as the screen shows it, in one grab. A run ends by repainting the whole window at
# once, before its caption turns plain, so once wait_for_drawn has seen the plain caption the
# screen holds the finished picture; a grab that raced it would show in the comparisons that
# follow (with the command line's picture, and with the picture of the same view on the way back).
grab_picture() { # OUT
    "$IMPORT" -window "$win" -crop "${picture_size}x${picture_size}+40+$((menu_bar + 24))" +repage "$1"
}

# Grabs the picture until it equals EXPECTED, up to ten times in three seconds, should the screen
# lag behind the caption after all; fails with WHAT if it never does.
grab_picture_equal_to() { # OUT EXPECTED WHAT
    local tries n
    for ((tries = 0; tries < 10; tries++)); do
        grab_picture "$1"
        n=$(pixels_differing "$1" "$2")
        [ "$n" != 0 ] || return 0
        log "$3: $n pixels differ from $(basename "$2"), grabbing again"
        sleep 0.3
    done
    fail "$3: $n pixels differ from $(basename "$2") (see $work)"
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
    WAIT_INTERVAL=0.05 wait_for 20 "the view's text on the clipboard" clipboard_has_other_view
    view=$(xclip -selection clipboard -o)
}

field() { # NAME: the value of NAME= in $view
    local rest="&${view#mandelbrot-ansicht:}&"
    rest=${rest#*"&$1="}
    printf '%s' "${rest%%&*}"
}

# Copies the view drawn and checks that it is a deep one with the limit in the scheme "komplex";
# sets $view and bounds=(XMIN XMAX YMAX YMIN).
bounds=()
copy_deep_view() { # WHAT
    copy_view
    log "$1: $view"
    [[ "&${view#mandelbrot-ansicht:}&" == *"&precision=deep&"* ]] || fail "$1 is not a deep one: $view"
    [ "$(field limit) $(field scheme)" = "$limit complex" ] ||
        fail "$1 has not the limit $limit in the complex scheme: $view"
    bounds=("$(field xmin)" "$(field xmax)" "$(field ymax)" "$(field ymin)")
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

# Picture NAME-I (grabbed) against the command line's picture of view I, and the step totals.
check_references() { # NAME COUNT: views 0..COUNT-1, their totals in steps[]
    wait "$ref_pid"
    local i
    for ((i = 0; i < $2; i++)); do
        [ ! -s "$work/reference-$i.err" ] ||
            fail "the command-line renderer failed on view $i: $(cat "$work/reference-$i.err")"
        expect_same_picture "$work/$1-$i.png" "$work/reference-$i.png" "the picture of view $i"
        [ "$(head -n 1 "$work/reference-$i.steps")" = "steps ${steps[i]}" ] ||
            fail "view $i: the window's total ${steps[i]}, the command line's $(head -n 1 "$work/reference-$i.steps")"
    done
}

# The program's start view with the limit $limit and "Beliebige Genauigkeit" on, drawn.
start_deep_walk() {
    start_x
    start_app LANG=C
    press komplex
    enable "Start!" "scroll bar"
    expect_bound_fields "${start_bounds[@]}"
    # The limit comes with the start view, pasted as a view text: an extended view, the switch
    # stays off.
    view=$(printf 'mandelbrot-ansicht:xmin=%s&xmax=%s&ymax=%s&ymin=%s&sep=.&limit=%s&scheme=complex' \
        "${start_bounds[@]}" "$limit")
    printf '%s' "$view" | xclip -selection clipboard -i >/dev/null 2>&1
    wait_for 10 "the start view on the clipboard" clipboard_text_is "$view"
    choose_from_bottom Ansicht 1 # "Ansicht einfügen"
    choose_from_bottom Ansicht 3 # "Beliebige Genauigkeit" ("Ansicht kopieren" waits for a picture)
    press "Start!"
    enable Tiefer "^" "<" ">" v Weiter
    take_screenshot "$work/start.png"
    eval "$(xdotool getwindowgeometry --shell "$win")"
    menu_bar=$((HEIGHT - $(image_size "$work/start.png" | cut -dx -f2)))
}

# Turns the wheel forward NOTCHES times at picture pixel (I, J) in quick succession, so that the
# notches add up to one view, then takes the pointer off the picture (no tooltip over it) and
# waits until the wheel has rested (a quarter of a second) and the run has begun.
wheel_at() { # I J NOTCHES
    xdotool mousemove --window "$win" "$(picture_x "$1")" "$(picture_y "$2")" \
        click --repeat "$3" --delay 20 4 \
        mousemove --window "$win" "$away_x" $((menu_bar + 10))
    sleep 0.5
}

# Waits for the end of a run that has begun (after wheel_at, or a key given its moment).
wait_for_drawn() { WAIT_INTERVAL=0.1 wait_for "$TIMEOUT_RENDER" "the run to end (a plain caption)" caption_is_plain; }
