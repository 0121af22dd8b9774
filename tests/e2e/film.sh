#!/usr/bin/env bash
# A zoom film saved as a user saves it: "komplex", a view typed into the bound fields, an export
# size, then "Programm → Zoomfilm speichern …": the file dialog takes a typed name, the two number
# dialogs the length and the frames per second. Saved as a video, ffprobe reads the frames asked
# for at the export size; saved as numbered PNGs ("film.png"), the frames are byte for byte those
# of `mandelbrot-render --film` of the same view.
# Usage: film.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"

for tool in ffmpeg ffprobe cmp; do
    command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is missing"
done

# A failure keeps a picture of the whole screen (the dialogs included) in the work folder.
eval "lib_$(declare -f fail)"
fail() {
    "$IMPORT" -window root "$work/screen.png" 2>/dev/null || true
    lib_fail "$@"
}

start_x
start_app LANG=C

# The view: a shoulder of the period-2 bulb, 1/128 wide; 64 x 36 pixels, one second of 6 frames;
# the limit stays at the 50 the window starts with.
bounds=(-0.75 -0.7421875 0.1015625 0.09765625)
width=64 height=36 seconds=1 fps=6
frames=$((seconds * fps))

press komplex
type_number "x min" "${bounds[0]}"
type_number "x max" "${bounds[1]}"
type_number "y max" "${bounds[2]}"
type_number "y min" "${bounds[3]}"
type_into "export width" "$width"
type_into "export height" "$height"

# A dialog of the program, found by its title, takes the keyboard. The file dialog and the two
# number dialogs share one title, so each is told from the one before by its window.
dialog='' previous=''
find_dialog() { # TITLE
    local id
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
        [ "$id" != "$previous" ] && dialog=$id && return 0
    done
    return 1
}
dialog_closed() { ! xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$2"; }
# The dialog's text field as it reads now (ctrl+a, ctrl+c): keys typed on a busy machine can be lost,
# the copy's keys too, so a copy that does not arrive within a few seconds is asked for again. An
# empty field copies nothing: that reads as "not TEXT".
field_text_is() { # TEXT
    local attempt deadline
    for ((attempt = 0; attempt < 2; attempt++)); do
        clear_clipboard
        keys ctrl+a ctrl+c
        deadline=$((SECONDS + 5))
        until clipboard_has_new_text; do
            [ "$SECONDS" -lt "$deadline" ] || break
            sleep 0.2
        done
        clipboard_has_new_text && { [ "$(xclip -selection clipboard -o)" = "$1" ]; return; }
    done
    return 1
}
answer_dialog() { # TITLE TEXT [KEY]: replaces the dialog's text field (KEY first takes the field, as
    # alt+n does the file dialog's "Dateiname"), presses Return, waits for the dialog to close
    wait_for 30 "the dialog \"$1\"" find_dialog "$1"
    previous=$dialog
    local tries
    for ((tries = 0; ; tries++)); do
        # The focus again each time: a dialog still being laid out on a busy machine may not have
        # given its field the keyboard yet when the first keys come.
        xdotool windowfocus --sync "$dialog"
        sleep 0.5
        [ "$tries" -eq 0 ] || sleep "$tries"
        # The file dialog may hand the keyboard to its list of files while it reads the folder.
        [ -z "${3:-}" ] || keys "$3"
        keys ctrl+a
        xdotool type --delay 40 "$2"
        sleep 0.3
        field_text_is "$2" && break
        [ "$tries" -lt 5 ] || fail "the dialog \"$1\" does not read '$2' after 6 tries"
        log "the dialog \"$1\" does not read '$2' yet, typing it again"
    done
    keys Return
    wait_for 30 "the dialog \"$1\" to take \"$2\" and close" dialog_closed "$1" "$dialog"
}

# "Zoomfilm speichern …" is the last entry of "Programm".
save_film() { # FILE
    previous=''
    xdotool mousemove --window "$win" "$MENU_TITLE_X_Programm" 8 click 1
    sleep 0.3
    keys Up Return
    answer_dialog "Zoomfilm speichern" "$1" alt+n # the file dialog
    answer_dialog "Zoomfilm speichern" "$seconds"
    answer_dialog "Zoomfilm speichern" "$fps"
    xdotool windowfocus --sync "$win"
    wait_for_run_end
}

# The video.
mkdir "$work/out"
save_film "$work/out/film.mp4"
wait_for "$TIMEOUT_RENDER" "the video" test -s "$work/out/film.mp4"
wait_for_run_end
probe=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames,width,height -of csv=p=0 "$work/out/film.mp4")
log "ffprobe: $probe"
[ "$probe" = "$width,$height,$frames" ] ||
    fail "ffprobe reads the video as '$probe' (width, height, frames), expected '$width,$height,$frames'"

# The same film as numbered PNGs, beside the command line's.
save_film "$work/out/film.png"
wait_for "$TIMEOUT_RENDER" "the last frame" test -s "$(printf '%s/out/film-%05d.png' "$work" $((frames - 1)))"
wait_for_run_end
"$RENDERER" --film "$frames" --view "${bounds[@]}" --scheme complex --limit 50 --size "$width" "$height" \
    --out "$work/cli-%05d.png" >"$work/cli.out" || fail "the command-line film failed"
for ((k = 0; k < frames; k++)); do
    name=$(printf 'film-%05d.png' "$k")
    [ -s "$work/out/$name" ] || fail "the window wrote no $name: $(ls "$work/out")"
    cmp -s "$work/out/$name" "$(printf '%s/cli-%05d.png' "$work" "$k")" ||
        fail "$name differs from the command line's frame $k (see $work)"
done
[ "$(find "$work/out" -name 'film-*.png' | wc -l)" = "$frames" ] || fail "not $frames frames: $(ls "$work/out")"

quit_via_menu
pass
