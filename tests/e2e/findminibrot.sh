#!/usr/bin/env bash
# "Minibrot hier suchen" as a user reaches it: a view of the seahorse valley 1e-30 wide, pasted as a
# view text with "Beliebige Genauigkeit" on and drawn; a right click at the picture's centre, the
# context menu's first entry; the search's caption; the limit dialog, which offers the suggested
# limit and takes the one typed; the found minibrot drawn. Its picture equals the command-line
# renderer's `--find minibrot --out` picture of the same view at that limit, and its view the one
# the command line prints.
#
# The view lies within 1e-33 of the nucleus of a period-858 minibrot 1.6e-10 across, the
# lowest-period nucleus within the 16 pixels the right click searches (and within the half width the
# command line searches), so both find it and frame it in a view 7.2e-10 wide. The limit typed in
# the dialog, 3000 in place of the suggested 85800, keeps the two deep renders of that view to
# seconds (points near the minibrot escape after 858 steps and more).
#
# Usage: findminibrot.sh PROGRAM RENDERER
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/deeplib.sh"

limit=3000
suggested=85800
start_view=(-0.7436439788719175333769749883809768 -0.7436439788719175333769749883799768
            0.1318259410297359947061587497203244 0.1318259410297359947061587497193244)

# The command line's find and picture, in the background while the window works.
"$RENDERER" --find minibrot --view "${start_view[@]}" --precision deep --limit "$limit" --scheme simple \
    --threads 1 --out "$work/reference.png" >"$work/reference.lines" 2>"$work/reference.err" &
ref_pid=$!

start_x
start_app LANG=C
press einfach
enable "Start!" "scroll bar"
view=$(printf 'mandelbrot-ansicht:xmin=%s&xmax=%s&ymax=%s&ymin=%s&sep=.&limit=500&scheme=simple&precision=deep' \
    "${start_view[@]}")
printf '%s' "$view" | xclip -selection clipboard -i >/dev/null 2>&1
wait_for 10 "the start view on the clipboard" clipboard_text_is "$view"
choose_from_bottom Ansicht 1 # "Ansicht einfügen"
press "Start!"
enable Tiefer "^" "<" ">" v Weiter
take_screenshot "$work/start.png"
eval "$(xdotool getwindowgeometry --shell "$win")"
menu_bar=$((HEIGHT - $(image_size "$work/start.png" | cut -dx -f2)))
view=''
copy_view
[[ "&${view#mandelbrot-ansicht:}&" == *"&precision=deep&"* ]] || fail "the pasted view is not a deep one: $view"

# Right click at the centre, "Minibrot hier suchen".
xdotool mousemove --window "$win" "$(picture_x 250)" "$(picture_y 250)" click 3
sleep 0.5
keys Down Return
dialog=''
limit_dialog() { dialog=$(xdotool search --onlyvisible --name '^Iterationsgrenze$' 2>/dev/null | head -n 1) && [ -n "$dialog" ]; }
wait_for "$TIMEOUT_RENDER" "the limit dialog after the search" limit_dialog
# The dialog offers the suggestion; what is typed is taken.
clear_clipboard
keys ctrl+a ctrl+c
WAIT_INTERVAL=0.05 wait_for 10 "the offered limit on the clipboard" clipboard_has_new_text
offered=$(xclip -selection clipboard -o)
[ "$offered" = "$suggested" ] || fail "the limit dialog offers '$offered', not the suggested $suggested"
xdotool type --delay 60 "$limit"
keys Return
pointer_away
sleep 0.5
wait_for_drawn
copy_view
log "found: $view"
[ "$(field limit) $(field scheme) $(field precision)" = "$limit simple deep" ] ||
    fail "the found view has not the limit $limit in the simple scheme, deep: $view"
bounds=("$(field xmin)" "$(field xmax)" "$(field ymax)" "$(field ymin)")

wait "$ref_pid" || fail "the command-line renderer failed: $(cat "$work/reference.err")"
expected=$(sed -n 's/^view //p' "$work/reference.lines")
[ "${bounds[*]}" = "$expected" ] || fail "the window found the view '${bounds[*]}', the command line '$expected'"
grep -qx "period 858" "$work/reference.lines" || fail "the command line found $(head -n 1 "$work/reference.lines")"
grab_picture_equal_to "$work/found.png" "$work/reference.png" "the found minibrot"
[ "$(field steps)" = "$(sed -n 's/^steps //p' "$work/reference.lines")" ] ||
    fail "the window's total $(field steps), the command line's $(grep '^steps' "$work/reference.lines")"

quit_via_menu
pass
